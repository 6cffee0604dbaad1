/*
 * Wraps OpenSSL EVP calls as one-shot operations on caller-owned buffers. ASIP_Encrypt and
 * ASIP_Decrypt meet in Run, which checks the arguments and picks the session or record cipher,
 * while the password cipher has its own pair of functions. Each cipher call builds a fresh
 * context, so no chaining state passes from one message to the next. The fetched ciphers, derived
 * keys and last error text come from crypto_state.h. Lengths and capacities are checked before
 * OpenSSL writes to the caller's buffer, except where deciphering goes through scratch memory
 * first.
 */
#include "platform/crypto/asip.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/crypto/crypto_state.h"

namespace tevo::crypto {
namespace {

constexpr int kDesBlock = 8;
constexpr int kSessionKeyLen = 16;
constexpr int kRecordKeyLen = 8;
constexpr int kXtsMinLen = 16;
constexpr int kSivTagLen = 16;

// Lets unique_ptr release the context on every early return, including a failed init halfway
// through a condition.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A buffer that wipes itself: deciphered bytes pass through it before the capacity check.
struct Scratch {
  // Sized once by the constructor. Growing it later could move the bytes to a new block and free
  // the old one without wiping it.
  std::vector<unsigned char> bytes;
  explicit Scratch(std::size_t n) : bytes(n) {}
  ~Scratch() {
    // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
    // optimised away.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Holds a caller's copy of a derived key and wipes it on every way out of the function. The cache
// keeps its own copy.
struct WipedKey {
  DerivedKey key{};
  ~WipedKey() { OPENSSL_cleanse(key.data(), key.size()); }
};

// A null input is accepted only with length 0; the output pointer must be set even then. The null
// test on outLen has to stay ahead of the read through it.
bool ArgsOk(const unsigned char* in, int inLen, const unsigned char* out, const int* outLen) {
  return (in != nullptr || inLen == 0) && inLen >= 0 && out != nullptr && outLen != nullptr &&
         *outLen >= 0;
}

// Two-key triple DES in CBC mode, IV zero, PKCS#7 padding; one call, one message.
int SessionCipherRun(bool encipher, const KeyBlock& key, const unsigned char* in, int inLen,
                     unsigned char* out, int* outLen) {
  // OpenSSL takes the key as a bare pointer and reads as many bytes as the cipher needs. Without
  // this check a shorter key would be used with the block's zero bytes filling the rest.
  if (key.keyLen != kSessionKeyLen) return Fail("session cipher: key length is not 16");
  if (SessionCipher() == nullptr) return Fail("session cipher: DES-EDE-CBC unavailable");
  // Keeps the inLen + 8 sums below within int.
  if (inLen > INT_MAX - kDesBlock) return Fail("session cipher: input too long");
  // Padding turns even an empty text into one full block, so an empty input can't be a valid
  // message.
  if (!encipher && (inLen == 0 || inLen % kDesBlock != 0))
    return Fail("session cipher: input is not a whole number of blocks");
  // Padding always adds 1 to 8 bytes: 13 becomes 16, 16 becomes 24 and 0 becomes 8. When
  // deciphering, the length is unknown until the padding has been removed, so 0 stands in and the
  // capacity is checked afterwards.
  const int produced = encipher ? inLen + kDesBlock - inLen % kDesBlock : 0;
  if (encipher && *outLen < produced) return Fail("session cipher: output too small");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const unsigned char iv[kDesBlock] = {};
  if (!ctx ||
      EVP_CipherInit_ex2(ctx.get(), SessionCipher(), key.key, iv, encipher ? 1 : 0, nullptr) != 1)
    return Fail("session cipher: init failed");

  // Deciphering goes through scratch space: the clear text is only known after the
  // padding check, and the caller's capacity may be smaller than the input.
  Scratch scratch(encipher ? 0 : static_cast<std::size_t>(inLen) + kDesBlock);
  // Enciphering may write straight to the caller because its exact output size has already been
  // checked.
  unsigned char* dst = encipher ? out : scratch.bytes.data();
  int n1 = 0;
  int n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), dst, &n1, in, inLen) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n1, &n2) != 1)
    return Fail(encipher ? "session cipher: encipher failed" : "session cipher: bad padding");
  // Final can add bytes to those from Update. Enciphering 13 bytes gives 8 from Update and 8 from
  // Final, 16 in total.
  const int total = n1 + n2;
  if (!encipher) {
    if (total > *outLen) return Fail("session cipher: output too small");
    if (total > 0) std::memcpy(out, dst, static_cast<std::size_t>(total));
  }
  *outLen = total;
  return 1;
}

// AES-256-XTS, tweak 0, under the PBKDF2 key of the 8 PIN bytes; output as long as input.
int RecordCipherRun(bool encipher, const KeyBlock& key, const unsigned char* in, int inLen,
                    unsigned char* out, int* outLen) {
  if (key.keyLen != kRecordKeyLen) return Fail("record cipher: key length is not 8");
  if (RecordCipher() == nullptr) return Fail("record cipher: AES-256-XTS unavailable");
  if (inLen < kXtsMinLen) return Fail("record cipher: input shorter than 16 bytes");
  // XTS uses no padding, so the input length is exactly the space needed.
  if (*outLen < inLen) return Fail("record cipher: output too small");
  WipedKey derived;
  // The explicit length keeps all 8 bytes in the derivation, even if one of them is zero.
  const std::string_view pin(reinterpret_cast<const char*>(key.key), kRecordKeyLen);
  if (!DeriveKeyCached(KeyPurpose::kRecordCipher, pin, &derived.key))
    return Fail("record cipher: key derivation failed");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Both directions must use the same tweak; changing it would make records already enciphered
  // unreadable.
  const unsigned char tweak[16] = {};
  int n1 = 0;
  int n2 = 0;
  // The whole record goes through a single Update because OpenSSL treats each XTS update as a
  // separate data unit. Splitting it would change the result.
  if (!ctx ||
      EVP_CipherInit_ex2(ctx.get(), RecordCipher(), derived.key.data(), tweak, encipher ? 1 : 0,
                         nullptr) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n1, in, inLen) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n1, &n2) != 1 || n1 + n2 != inLen)
    return Fail("record cipher: cipher call failed");
  *outLen = inLen;
  return 1;
}

int Run(bool encipher, std::uint32_t alg, const KeyBlock& key, const unsigned char* in, int inLen,
        unsigned char* out, int* outLen) {
  if (!ArgsOk(in, inLen, out, outLen)) return Fail("cipher: bad arguments");
  switch (alg) {
    case kAlgSessionDes:
      return SessionCipherRun(encipher, key, in, inLen, out, outLen);
    case kAlgRecord:
      return RecordCipherRun(encipher, key, in, inLen, out, outLen);
    default:
      return Fail("cipher: unknown algorithm");
  }
}

// Counterpart of Fail for the password cipher, whose failure result is -1 instead of 0.
int PasswordFail(std::string_view why) {
  SetLastErrorText(why);
  return -1;
}

// The password ends at its first NUL. Callers must rule out null first, since a string_view can't
// be built from it.
bool PasswordKey(const char* password, DerivedKey* key) {
  return DeriveKeyCached(KeyPurpose::kPasswordCipher, password, key);
}

}  // namespace

// A key longer than 64 bytes is not cut short: the block keeps length 0, which neither cipher
// accepts.
KeyBlock MakeKeyBlock(const unsigned char* key, std::uint32_t keyLen, std::uint32_t direction) {
  KeyBlock block;
  block.direction = direction;
  if (key == nullptr || keyLen > sizeof(block.key)) return block;  // keyLen 0: refused later
  block.keyLen = keyLen;
  std::memcpy(block.key, key, keyLen);
  return block;
}

void InitCryptoLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }

int ASIP_Encrypt(std::uint32_t alg, const KeyBlock& key, const unsigned char* in, int inLen,
                 unsigned char* out, int* outLen) {
  return Run(true, alg, key, in, inLen, out, outLen);
}

int ASIP_Decrypt(std::uint32_t alg, const KeyBlock& key, const unsigned char* in, int inLen,
                 unsigned char* out, int* outLen) {
  return Run(false, alg, key, in, inLen, out, outLen);
}

// Writes the 16-byte tag first and the enciphered text after it, so 5 clear bytes give 21.
int ASIP_PasswordEncrypt(const char* password, const unsigned char* in, int inLen,
                         unsigned char* out, int* outLen) {
  if (password == nullptr || !ArgsOk(in, inLen, out, outLen))
    return PasswordFail("password cipher: bad arguments");
  // OpenSSL's SIV computes no synthetic IV for an empty message, so none is made.
  if (inLen == 0) return PasswordFail("password cipher: nothing to encipher");
  // Subtracting from the capacity can't overflow, as ArgsOk has ruled out negative values; inLen +
  // 16 could.
  if (inLen > *outLen - kSivTagLen) return PasswordFail("password cipher: output too small");
  if (PasswordCipher() == nullptr) return PasswordFail("password cipher: AES-256-SIV unavailable");
  WipedKey key;
  if (!PasswordKey(password, &key.key))
    return PasswordFail("password cipher: key derivation failed");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n1 = 0;
  int n2 = 0;
  // The tag depends on the whole message, so it is fetched last although it goes at the front of
  // the output.
  if (!ctx ||
      EVP_EncryptInit_ex2(ctx.get(), PasswordCipher(), key.key.data(), nullptr, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kSivTagLen, &n1, in, inLen) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + kSivTagLen + n1, &n2) != 1 || n1 + n2 != inLen ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kSivTagLen, out) != 1) {
    // Wipes the range a failed call may have partly filled; the capacity check has shown that it
    // fits.
    OPENSSL_cleanse(out, static_cast<std::size_t>(inLen) + kSivTagLen);
    return PasswordFail("password cipher: encipher failed");
  }
  *outLen = inLen + kSivTagLen;
  return 1;
}

int ASIP_PasswordDecrypt(const char* password, const unsigned char* in, int inLen,
                         unsigned char* out, int* outLen) {
  if (password == nullptr || !ArgsOk(in, inLen, out, outLen))
    return PasswordFail("password cipher: bad arguments");
  // Exactly 16 bytes would be a tag without text, which ASIP_PasswordEncrypt never produces.
  if (inLen <= kSivTagLen) return PasswordFail("password cipher: input too short");
  const int clearLen = inLen - kSivTagLen;
  if (clearLen > *outLen) return PasswordFail("password cipher: output too small");
  if (PasswordCipher() == nullptr) return PasswordFail("password cipher: AES-256-SIV unavailable");
  WipedKey key;
  if (!PasswordKey(password, &key.key))
    return PasswordFail("password cipher: key derivation failed");

  // The clear text is released to the caller only after the synthetic IV checked out.
  Scratch clear(static_cast<std::size_t>(clearLen) + 1);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n1 = 0;
  int n2 = 0;
  // The tag must be set before Update because SIV deciphering starts from it. A wrong password and
  // altered data fail the same check, so they share one error text.
  if (!ctx ||
      EVP_DecryptInit_ex2(ctx.get(), PasswordCipher(), key.key.data(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kSivTagLen,
                          const_cast<unsigned char*>(in)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), clear.bytes.data(), &n1, in + kSivTagLen, clearLen) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), clear.bytes.data() + n1, &n2) != 1 || n1 + n2 != clearLen)
    return PasswordFail("password cipher: wrong password or damaged data");
  if (clearLen > 0) std::memcpy(out, clear.bytes.data(), static_cast<std::size_t>(clearLen));
  *outLen = clearLen;
  return 1;
}

int ASIP_HASH(std::uint32_t alg, const unsigned char* in, int inLen, unsigned char* out,
              int* outLen) {
  if (alg != kAlgHash1) return Fail("hash: unknown algorithm");
  if (!ArgsOk(in, inLen, out, outLen)) return Fail("hash: bad arguments");
  if (*outLen < kHash1Len) return Fail("hash: output too small");
  // Takes the full 32-byte digest, so the caller needs room only for the 16 bytes that are kept.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(in, static_cast<std::size_t>(inLen), digest, &len, EVP_sha256(), nullptr) != 1)
    return Fail("hash: digest failed");
  std::memcpy(out, digest, kHash1Len);
  *outLen = kHash1Len;
  return 1;
}

int ASIP_GenRandData(unsigned char* out, int len) {
  if (out == nullptr || len < 0) return Fail("random: bad arguments");
  // A zero length succeeds without calling the generator, but a null buffer has already been
  // refused.
  if (len == 0) return 1;
  if (RAND_bytes(out, len) != 1) return Fail("random: generator failed");
  return 1;
}

}  // namespace tevo::crypto
