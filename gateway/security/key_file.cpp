/*
 * Deciphers a private key file in one pass: at most kKeyFileMax bytes go through a stack buffer
 * and are deciphered under the PIN into the caller's KeyBytes, whose destructor wipes the bytes it
 * then holds.
 */
#include "gateway/security/key_file.h"

#include <openssl/crypto.h>

#include <cstdio>

#include "gateway/security/security_texts.h"
#include "platform/crypto/asip.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::security {
using platform::LogText;

KeyBytes::~KeyBytes() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

int DecipherKeyFile(const std::string& path, const char* pin, KeyBytes* out,
                    const StartErrorReport& report) {
  std::FILE* f = std::fopen(platform::NativePathString(path).c_str(), "rb");
  if (f == nullptr) {
    LogText("%s", texts::kLogKeyFileOpen);
    Report(report, texts::kReasonKeyFileOpen);
    return -1;
  }
  unsigned char sealed[kKeyFileMax];
  const std::size_t n = std::fread(sealed, 1, sizeof sealed, f);
  std::fclose(f);

  std::vector<unsigned char>& plain = out->bytes();
  plain.assign(kKeyFileMax, 0);
  int len = static_cast<int>(plain.size());
  // len goes in as the buffer's capacity and comes back as the plain length.
  if (crypto::ASIP_PasswordDecrypt(pin, sealed, static_cast<int>(n), plain.data(), &len) != 1 ||
      len <= 0) {
    // Wiped before clear(), because ~KeyBytes skips an empty vector and would leave these bytes in
    // memory.
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
    LogText("%s", texts::kLogKeyDecrypt);
    Report(report, texts::kReasonKeyDecrypt);
    return -1;
  }
  plain.resize(static_cast<std::size_t>(len));
  return 0;
}

}  // namespace tevo::gateway::security
