/*
 * Reads and writes numbers and strings in the registry and turns the platform layer's results into
 * plain values. Readers create the key first and go on to the value only when that returned 1.
 * Strings are cut to 255 bytes on a GBK character boundary in both directions, so a longer value
 * stored by other means is still cut when read.
 */
#include "client/services/registry_values.h"

#include <cstdint>
#include <cstdio>

#include "client/services/texts.h"
#include "platform/gbk.h"
#include "platform/registry.h"

namespace tevo::client::regvalues {

namespace reg = platform::registry;

namespace {

// Length of the longest prefix of s of at most max bytes that does not split a GBK
// double-byte character.
std::size_t GbkPrefix(std::string_view s, std::size_t max) {
  std::size_t i = 0;
  while (i < s.size()) {
    // A pair that would straddle max is left out whole: with max 255 and a lead byte at index 254
    // the result is 254.
    const std::size_t step = platform::IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return i;
}

}  // namespace

std::string PrivateKey(std::string_view productId) {
  std::string key(services::text::kPublicKey);
  // An empty id leaves the public key itself, without a trailing backslash.
  if (!productId.empty()) {
    key += '\\';
    key += productId;
  }
  return key;
}

int ReadNumber(std::string_view key, std::string_view name) {
  if (reg::CreateKey(key) != 1) return 0;
  std::uint32_t value = 0;
  if (reg::ReadDword(key, name, value) != 1) return 0;
  // Patterns above 0x7fffffff come back negative, so a stored -1 reads as -1 again.
  return static_cast<int>(value);
}

void WriteNumber(std::string_view key, std::string_view name, int value) {
  reg::WriteDword(key, name, static_cast<std::uint32_t>(value));
}

int ReadRegString(std::string_view name, std::string& text, int& length) {
  const std::string_view key = services::text::kPublicKey;
  if (reg::CreateKey(key) != 1) return 0;
  std::string value;
  if (reg::ReadString(key, name, value) != 1) return 0;
  value.resize(GbkPrefix(value, kMaxString));
  // The outputs are set only after both registry calls succeeded; length counts the bytes left
  // after the cut.
  text = std::move(value);
  length = static_cast<int>(text.size());
  return 1;
}

int WriteRegString(std::string_view name, std::string_view text) {
  reg::WriteString(services::text::kPublicKey, name, text.substr(0, GbkPrefix(text, kMaxString)));
  return 1;
}

}  // namespace tevo::client::regvalues
