#pragma once
// The physical limits of the relay path on this machine, measured in the run that compares
// against them: the raw two-key triple-DES rate (EVP des-ede-cbc, one call over a large
// buffer, no chunking) and the sign and verify rates of the crypto layer with a given key.

#include <openssl/evp.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/crypto/keys.h"
#include "platform/crypto/sign.h"

namespace tevo::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Bytes per second of des-ede-cbc over `bytes` bytes per call, enciphering or
// deciphering, repeated for at least `atLeast` seconds; the best of three such runs.
// 0 when the cipher fails.
inline double RawDesRate(bool encipher, std::size_t bytes, double atLeast = 1.0) {
  std::vector<unsigned char> in(bytes + 8), out(bytes + 16);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 131 + 7);
  const unsigned char key[16] = {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16};
  const unsigned char iv[8] = {};
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  double best = 0;
  for (int run = 0; run < 3 && cipher != nullptr && ctx != nullptr; ++run) {
    long calls = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    bool ok = true;
    while (ok && elapsed < atLeast) {
      int len = 0;
      ok = EVP_CipherInit_ex2(ctx, cipher, key, iv, encipher ? 1 : 0, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
           EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(bytes)) == 1;
      ++calls;
      elapsed = Seconds(Clock::now() - t0);
    }
    if (!ok) {
      best = 0;
      break;
    }
    const double rate = static_cast<double>(calls) * static_cast<double>(bytes) / elapsed;
    if (rate > best) best = rate;
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return best;
}

// Signatures per second of ASIP_Sign over `len` bytes with key on one thread, for at least
// `atLeast` seconds; 0 when signing fails.
inline double SignRate(const crypto::PrivateKey& key, int len, double atLeast = 1.0) {
  std::vector<unsigned char> data(static_cast<std::size_t>(len), 'x');
  unsigned char sig[crypto::kSignatureLen];
  long n = 0;
  const auto t0 = Clock::now();
  double elapsed = 0;
  while (elapsed < atLeast) {
    int sigLen = sizeof sig;
    if (crypto::ASIP_Sign(crypto::kAlgSign, key, data.data(), len, sig, &sigLen) != 1) return 0;
    ++n;
    elapsed = Seconds(Clock::now() - t0);
  }
  return static_cast<double>(n) / elapsed;
}

// Verifications per second of ASIP_Verify of a valid signature over `len` bytes.
inline double VerifyRate(const crypto::PrivateKey& key, int len, double atLeast = 1.0) {
  std::vector<unsigned char> data(static_cast<std::size_t>(len), 'x');
  unsigned char sig[crypto::kSignatureLen];
  int sigLen = sizeof sig;
  if (crypto::ASIP_Sign(crypto::kAlgSign, key, data.data(), len, sig, &sigLen) != 1) return 0;
  const crypto::PublicKey pub = key.Public();
  long n = 0;
  const auto t0 = Clock::now();
  double elapsed = 0;
  while (elapsed < atLeast) {
    if (crypto::ASIP_Verify(crypto::kAlgVerify, pub, data.data(), len, sig, sigLen) != 1) return 0;
    ++n;
    elapsed = Seconds(Clock::now() - t0);
  }
  return static_cast<double>(n) / elapsed;
}

}  // namespace tevo::bench
