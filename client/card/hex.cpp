/*
 * Turns card bytes into hexadecimal text and back, so that commands and responses can pass between
 * layers as plain strings. Text or buffers that do not fit are reported only through the return
 * value: -1, nullopt or false. The functions keep no state.
 */
#include "client/card/hex.h"

#include <cstring>

namespace tevo::client::card {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view text, std::size_t length) {
  if (text.size() != 2 * length) return std::nullopt;
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string BytesToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half goes first: 0x6F gives '6' and then 'F'.
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

bool PutResponse(const std::string& hex, int& responseLength, char* response, std::size_t capacity) {
  // The extra 1 is the terminator, so four digits need a capacity of five. On refusal neither
  // output is touched.
  if (response == nullptr || hex.size() + 1 > capacity) return false;
  std::memcpy(response, hex.data(), hex.size());
  response[hex.size()] = '\0';
  responseLength = static_cast<int>(hex.size());
  return true;
}

}  // namespace tevo::client::card
