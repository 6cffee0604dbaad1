/*
 * Enciphers and deciphers single table records through the crypto library. Both directions go
 * through Run, which builds the key block anew from the PIN on each call, so the object keeps no
 * state and one shared instance is enough.
 */
#include "gateway/store/record_cipher.h"

#include "gateway/security/pin_file.h"
#include "platform/crypto/asip.h"

namespace tevo::gateway::store {
namespace {

constexpr std::uint32_t kRecordKeyLen = 8;
constexpr std::uint32_t kRecordModeWord = 0x4000;

class AsipCipher final : public RecordCipher {
 public:
  bool Encipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                int len) const override {
    return Run(true, pin, in, out, len);
  }
  bool Decipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                int len) const override {
    return Run(false, pin, in, out, len);
  }

 private:
  static bool Run(bool encipher, std::string_view pin, const unsigned char* in, unsigned char* out,
                  int len) {
    const std::string key = security::MakeRunningPin(pin);
    const crypto::KeyBlock block = crypto::MakeKeyBlock(
        reinterpret_cast<const unsigned char*>(key.data()), kRecordKeyLen, kRecordModeWord);
    int produced = len;
    const int rc = encipher
                       ? crypto::ASIP_Encrypt(crypto::kAlgRecord, block, in, len, out, &produced)
                       : crypto::ASIP_Decrypt(crypto::kAlgRecord, block, in, len, out, &produced);
    // Success needs both return code 1 and an output as long as the input; records are found in
    // the file by fixed offsets, so their length must not change.
    return rc == 1 && produced == len;
  }
};

}  // namespace

const RecordCipher& AsipRecordCipher() {
  static const AsipCipher cipher;
  return cipher;
}

}  // namespace tevo::gateway::store
