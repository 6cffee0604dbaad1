#pragma once
// The crypto support library (AsipExt): symmetric ciphers of the session link and the
// record tables, the password cipher, digest, random bytes, data signatures and
// certificate information, over OpenSSL 3 EVP. Every function reports success with 1 and
// failure with 0, except the password cipher, whose callers test for -1. Buffers are raw
// bytes; lengths are in and out parameters where the caller passes a capacity and receives
// the produced length. A failure sets the thread's LastErrorText() (crypto_state.h).
// Signatures are in sign.h, certificate information in cert_info.h.

#include <cstddef>
#include <cstdint>

namespace tevo::crypto {

// Algorithm identifiers.
inline constexpr std::uint32_t kAlgSessionDes = 0x10000;  // two-key 3DES-CBC, IV 0, PKCS#7
inline constexpr std::uint32_t kAlgRecord = 0x4000;       // AES-256-XTS under PBKDF2(PIN)
inline constexpr std::uint32_t kAlgHash1 = 1;             // SHA-256 cut to 16 bytes
inline constexpr std::uint32_t kAlgSign = 0x100;          // ECDSA P-256 / SHA-256
inline constexpr std::uint32_t kAlgVerify = 0x400;

// Direction words of the key parameter block.
inline constexpr std::uint32_t kEncipher = 1;
inline constexpr std::uint32_t kDecipher = 0x10000;

inline constexpr int kSignatureLen = 128;  // r (32) | s (32) | 64 zero bytes
inline constexpr int kHash1Len = 16;

// The key parameter block {key length, direction word, key bytes}.
struct KeyBlock {
  std::uint32_t keyLen = 0;
  std::uint32_t direction = kEncipher;
  unsigned char key[64] = {};
};

// Builds a key block from keyLen bytes (at most 64).
KeyBlock MakeKeyBlock(const unsigned char* key, std::uint32_t keyLen, std::uint32_t direction);

// Initialises the crypto library now. Threads that use it and live until the process ends
// are started after this call, so the library's clean-up at exit runs after they have been
// joined and their per-thread state is freed with them.
void InitCryptoLibrary();

// Session cipher (kAlgSessionDes, key length 16): n clear bytes become n + 8 - n % 8
// bytes, each call standing alone; deciphering checks the padding.
// Record cipher (kAlgRecord, key length 8, the PIN): output as long as the input; inputs
// shorter than 16 bytes fail.
// The function decides the direction; the key block's direction word is not consulted.
// *outLen holds the output capacity on entry and the produced length on return; a
// capacity too small fails without writing.
int ASIP_Encrypt(std::uint32_t alg, const KeyBlock& key, const unsigned char* in, int inLen,
                 unsigned char* out, int* outLen);
int ASIP_Decrypt(std::uint32_t alg, const KeyBlock& key, const unsigned char* in, int inLen,
                 unsigned char* out, int* outLen);

// Password cipher (AES-256-SIV under PBKDF2(password)): output is 16 bytes longer than the
// input (the synthetic IV first). Result 1 on success, -1 on any failure: a wrong
// password, a damaged or short input, a capacity too small, an empty clear text (refused:
// there is nothing to protect). Nothing is written on failure.
int ASIP_PasswordEncrypt(const char* password, const unsigned char* in, int inLen,
                         unsigned char* out, int* outLen);
int ASIP_PasswordDecrypt(const char* password, const unsigned char* in, int inLen,
                         unsigned char* out, int* outLen);

// Digest of algorithm 1: the first 16 bytes of SHA-256. *outLen: capacity in, 16 out.
int ASIP_HASH(std::uint32_t alg, const unsigned char* in, int inLen, unsigned char* out,
              int* outLen);

// len random bytes from the OpenSSL CSPRNG; 0 when the generator fails.
int ASIP_GenRandData(unsigned char* out, int len);

}  // namespace tevo::crypto
