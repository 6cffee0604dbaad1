#include "manager/tarnel/stored_password.h"

#include <fstream>
#include <vector>

#include "platform/crypto/asip.h"
#include "platform/path.h"

namespace tevo::manager {
namespace {

constexpr const char* kKeyFile = "c:\\tevo2000\\passkey.conf";
constexpr const char* kDefaultKey = "{kta}+=?;^8|~";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StoredPasswordKey() {
  std::ifstream in(platform::NativePath(kKeyFile), std::ios::binary);
  std::string line;
  if (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) return line;
  }
  return kDefaultKey;
}

std::optional<std::string> EncipherStoredPassword(std::string_view plain) {
  std::vector<unsigned char> out(plain.size() + 64);
  int outLen = static_cast<int>(out.size());
  const std::string key = StoredPasswordKey();
  if (crypto::ASIP_PasswordEncrypt(key.c_str(), reinterpret_cast<const unsigned char*>(plain.data()),
                                   static_cast<int>(plain.size()), out.data(), &outLen) != 1)
    return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < outLen; ++i) {
    hex += kDigits[out[static_cast<std::size_t>(i)] >> 4];
    hex += kDigits[out[static_cast<std::size_t>(i)] & 15];
  }
  return hex;
}

std::optional<std::string> DecipherStoredPassword(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = Hex(hex[2 * i]), lo = Hex(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  std::vector<unsigned char> plain(bytes.size() + 16);
  int plainLen = static_cast<int>(plain.size());
  const std::string key = StoredPasswordKey();
  if (crypto::ASIP_PasswordDecrypt(key.c_str(), bytes.data(), static_cast<int>(bytes.size()), plain.data(),
                                   &plainLen) != 1)
    return std::nullopt;
  std::string text(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(plainLen));
  return text.substr(0, text.find('\0'));
}

}  // namespace tevo::manager
