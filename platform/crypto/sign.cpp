/*
 * Signs and verifies with ECDSA, converting between OpenSSL's DER signatures and the fixed
 * 128-byte field that callers exchange. The four public functions wrap their input, a buffer or a
 * file, in a Message and pass it to SignMessage or VerifyMessage, so both kinds of input share one
 * path. Message pushes its bytes through a callback into the digest context, which means a file is
 * never held in memory whole. Signing unpacks DER into the field; verification rebuilds DER from
 * the field before it reads the message.
 */
#include "platform/crypto/sign.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/crypto/crypto_state.h"
#include "platform/path.h"

namespace tevo::crypto {
namespace {

// Bytes per P-256 scalar: r takes field bytes 0 to 31, s takes 32 to 63.
constexpr int kScalarLen = 32;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, SigFree>;

// Feeds the message to ctx: either a memory range or a file read in pieces.
class Message {
 public:
  // Only the pointer is kept, here and in the file form, so the data or path must outlive the
  // Message.
  Message(const unsigned char* data, int len) : data_(data), len_(len) {}
  explicit Message(const char* file) : file_(file) {}

  template <typename Update>
  bool Feed(Update update) const {
    if (file_ == nullptr) {
      // Null data with length 0 is accepted as the empty message; a negative length must stop
      // here, before the cast would turn it into a huge size.
      if (len_ < 0 || (data_ == nullptr && len_ > 0)) return false;
      return update(data_, static_cast<std::size_t>(len_));
    }
    std::ifstream in(platform::NativePath(file_), std::ios::binary);
    if (!in) return false;
    char buf[65536];
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount
    // decides whether to go on. A file of 70000 bytes gives updates of 65536 and 4464; an empty
    // file gives none and counts as the empty message.
    while (in.read(buf, sizeof(buf)) || in.gcount() > 0) {
      if (!update(reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(in.gcount())))
        return false;
    }
    // Reaching the end also leaves the stream failed; only bad() tells a real read error from
    // that.
    return !in.bad();
  }

 private:
  const unsigned char* data_ = nullptr;
  int len_ = 0;
  const char* file_ = nullptr;
};

int SignMessage(std::uint32_t alg, const PrivateKey& key, const Message& msg, unsigned char* sig,
                int* sigLen) {
  if (alg != kAlgSign) return Fail("sign: unknown algorithm");
  if (sig == nullptr || sigLen == nullptr || *sigLen < kSignatureLen)
    return Fail("sign: signature buffer too small");
  if (!key.valid() || !IsP256(key.get())) return Fail("sign: no P-256 private key");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return Fail("sign: init failed");
  if (!msg.Feed([&](const unsigned char* p, std::size_t n) {
        return EVP_DigestSignUpdate(ctx.get(), p, n) == 1;
      }))
    return Fail("sign: message could not be read");
  // DER length varies with the values. For P-256 it is at most 72 bytes: a 2-byte header and two
  // integers of up to 35 bytes each, so 128 is ample.
  unsigned char der[128];
  std::size_t derLen = sizeof(der);
  if (EVP_DigestSignFinal(ctx.get(), der, &derLen) != 1) return Fail("sign: signing failed");
  const unsigned char* p = der;
  EcdsaSig parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen)));
  if (!parsed) return Fail("sign: bad signature encoding");
  unsigned char field[kSignatureLen] = {};
  // DER drops leading zero bytes, so each value is padded on the left back to 32. A 31-byte r, for
  // example, is stored as one zero byte and then its 31 bytes.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), field, kScalarLen) != kScalarLen ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), field + kScalarLen, kScalarLen) != kScalarLen)
    return Fail("sign: bad signature values");
  // The caller's buffer and length are written only here, after every step has succeeded, so a
  // failure leaves both as they were.
  std::memcpy(sig, field, sizeof(field));
  *sigLen = kSignatureLen;
  return 1;
}

int VerifyMessage(std::uint32_t alg, const PublicKey& key, const Message& msg,
                  const unsigned char* sig, int sigLen) {
  if (alg != kAlgVerify) return Fail("verify: unknown algorithm");
  if (sig == nullptr || sigLen != kSignatureLen) return Fail("verify: signature is not 128 bytes");
  // Bytes 64 to 127 take no part in the mathematics. Without this test, many different fields
  // would pass as the same signature.
  for (int i = 2 * kScalarLen; i < kSignatureLen; ++i)
    if (sig[i] != 0) return Fail("verify: signature padding is not zero");
  if (!key.valid() || !IsP256(key.get())) return Fail("verify: no P-256 public key");

  EcdsaSig value(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(sig, kScalarLen, nullptr);
  BIGNUM* s = BN_bin2bn(sig + kScalarLen, kScalarLen, nullptr);
  // A successful ECDSA_SIG_set0 hands r and s to value, which then frees them. In the failure
  // branch they still belong to this function; BN_free accepts null.
  if (!value || r == nullptr || s == nullptr || ECDSA_SIG_set0(value.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return Fail("verify: out of memory");
  }
  unsigned char* der = nullptr;
  // With a null output pointer OpenSSL allocates the DER buffer itself, so derOwner has to release
  // it with OPENSSL_free.
  const int derLen = i2d_ECDSA_SIG(value.get(), &der);
  if (derLen <= 0) return Fail("verify: bad signature values");
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
      der, [](unsigned char* q) { OPENSSL_free(q); });

  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return Fail("verify: init failed");
  if (!msg.Feed([&](const unsigned char* p, std::size_t n) {
        return EVP_DigestVerifyUpdate(ctx.get(), p, n) == 1;
      }))
    return Fail("verify: message could not be read");
  // The result is 0 for a mismatch and can be negative for other errors, so only exactly 1 may
  // count as valid.
  if (EVP_DigestVerifyFinal(ctx.get(), der, static_cast<std::size_t>(derLen)) != 1)
    return Fail("verify: signature does not match");
  return 1;
}

}  // namespace

int ASIP_Sign(std::uint32_t alg, const PrivateKey& key, const unsigned char* data, int len,
              unsigned char* sig, int* sigLen) {
  return SignMessage(alg, key, Message(data, len), sig, sigLen);
}

int ASIP_Verify(std::uint32_t alg, const PublicKey& key, const unsigned char* data, int len,
                const unsigned char* sig, int sigLen) {
  return VerifyMessage(alg, key, Message(data, len), sig, sigLen);
}

int ASIP_SignFile(std::uint32_t alg, const PrivateKey& key, const char* file, unsigned char* sig,
                  int* sigLen) {
  if (file == nullptr) return Fail("sign: no file");
  return SignMessage(alg, key, Message(file), sig, sigLen);
}

int ASIP_VerifyFile(std::uint32_t alg, const PublicKey& key, const char* file,
                    const unsigned char* sig, int sigLen) {
  if (file == nullptr) return Fail("verify: no file");
  return VerifyMessage(alg, key, Message(file), sig, sigLen);
}

}  // namespace tevo::crypto
