#pragma once
// The private key file "signkey.der": PKCS#8 DER enciphered with the password cipher
// under the PIN.

#include <string>
#include <vector>

#include "gateway/security/start_report.h"

namespace tevo::gateway::security {

inline constexpr std::size_t kKeyFileMax = 2048;

// A deciphered key: wiped when it goes.
class KeyBytes {
 public:
  KeyBytes() = default;
  ~KeyBytes();
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  std::vector<unsigned char>& bytes() { return bytes_; }
  const unsigned char* data() const { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
};

// Reads at most kKeyFileMax bytes of the file at path (Windows-form or native) and
// deciphers them under pin into *out. 0 on success, -1 on failure with its log line and
// its reason reported.
int DecipherKeyFile(const std::string& path, const char* pin, KeyBytes* out,
                    const StartErrorReport& report);

}  // namespace tevo::gateway::security
