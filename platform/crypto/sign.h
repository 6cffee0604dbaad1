#pragma once
// Data signatures of the crypto support library: ECDSA P-256 over SHA-256. The 128-byte
// signature field holds r and s (32 bytes each, big-endian) followed by 64 zero bytes;
// verification refuses any other form. Results: 1 success (a valid signature), 0 failure.

#include <cstdint>

#include "platform/crypto/asip.h"  // kAlgSign (0x100), kAlgVerify (0x400), kSignatureLen
#include "platform/crypto/keys.h"

namespace tevo::crypto {

// Signs len bytes of data. *sigLen: capacity in (at least 128), 128 out.
int ASIP_Sign(std::uint32_t alg, const PrivateKey& key, const unsigned char* data, int len,
              unsigned char* sig, int* sigLen);

// 1 when sig (sigLen must be 128) is a valid signature of data under key.
int ASIP_Verify(std::uint32_t alg, const PublicKey& key, const unsigned char* data, int len,
                const unsigned char* sig, int sigLen);

// The same over the whole content of a file (Windows-form or native path), read in pieces.
int ASIP_SignFile(std::uint32_t alg, const PrivateKey& key, const char* file, unsigned char* sig,
                  int* sigLen);
int ASIP_VerifyFile(std::uint32_t alg, const PublicKey& key, const char* file,
                    const unsigned char* sig, int sigLen);

}  // namespace tevo::crypto
