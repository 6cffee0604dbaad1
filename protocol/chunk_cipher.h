#pragma once
// The chunk rule of the session cipher, shared by the gateway's spill-buffer packets and
// the client library's contiguous payloads: a body is cut into 16384-byte chunks (the
// last one shorter), each enciphered by itself with the 16-byte session key, so a chunk
// of n bytes becomes n + 8 - n % 8 bytes and a full chunk 16392. An empty body is one
// empty chunk of 8 cipher bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/crypto/asip.h"

namespace tevo::protocol {

inline constexpr int kPlainChunk = 16384;
inline constexpr int kCipherChunk = 16392;
inline constexpr int kSessionKeyLen = 16;

using SessionKey = std::array<unsigned char, kSessionKeyLen>;

// Where a conversion hands on each piece of a packet as soon as it is ready (the header
// with the first piece, then whole chunks), so that the peer converts one piece while the
// next is being converted here. False stops the conversion.
using PieceSink = std::function<bool(std::span<const unsigned char> piece)>;

// Chunks of one such piece: a few on one thread, so both ends of a link overlap even on
// a packet of 1 MiB; enough for every thread of the pool otherwise. A body of at most
// kMinPieceChunks chunks always goes as one piece (asking for the width starts the pool).
inline constexpr int kMinPieceChunks = 8;
int StreamPieceChunks();

// Enciphered length of a body of plainLen clear bytes, or -1 when plainLen is negative or
// the result does not fit a 32-bit signed size.
int CipherLength(int plainLen);

// The session key in both directions (key parameter blocks built once).
class SessionCipher {
 public:
  explicit SessionCipher(const SessionKey& key);

  // Enciphers one chunk of at most kPlainChunk bytes into out (kCipherChunk bytes of
  // room): the cipher length, or -1.
  int EncipherChunk(const unsigned char* in, int n, unsigned char* out) const;
  // Deciphers one chunk of at most kCipherChunk bytes into out (kPlainChunk bytes of
  // room): 0..kPlainChunk clear bytes, or -1 when the call fails or yields more.
  int DecipherChunk(const unsigned char* in, int n, unsigned char* out) const;

 private:
  crypto::KeyBlock encipher_;
  crypto::KeyBlock decipher_;
};

// Enciphers the clear bytes chunk by chunk into out: the cipher bytes written, or -1.
// A span that is not the end of a body must hold whole chunks.
int EncipherSpan(const SessionCipher& cipher, std::span<const unsigned char> clear,
                 std::span<unsigned char> out);

// The walk of a deciphering pass over a body of cipherTotal bytes that must give
// plainTotal clear bytes: each chunk is kCipherChunk bytes while more than kPlainChunk
// clear bytes remain, else all cipher bytes that remain.
class DecipherWalk {
 public:
  DecipherWalk(int plainTotal, int cipherTotal)
      : plainTotal_(plainTotal), cipherTotal_(cipherTotal) {}

  // Length of the next chunk, 0 when the walk is over.
  int NextChunk() const;
  void Advance(int cipherLen, int plainLen) {
    cipherDone_ += cipherLen;
    plainDone_ += plainLen;
  }
  // True when exactly plainTotal clear bytes came out.
  bool Complete() const { return plainDone_ == plainTotal_; }
  int plainDone() const { return plainDone_; }
  int plainTotal() const { return plainTotal_; }
  int cipherDone() const { return cipherDone_; }

 private:
  int plainTotal_;
  int cipherTotal_;
  int plainDone_ = 0;
  int cipherDone_ = 0;
};

// Deciphers the chunks of the walk that lie wholly in `cipher` (the body bytes from
// walk.cipherDone() on that are at hand) into out; out may be the same memory as cipher.
// The clear bytes written, or -1 (a failed chunk, a chunk longer than kCipherChunk, more
// clear bytes than out holds). The caller checks walk.Complete() at the end of the body.
int DecipherSpan(const SessionCipher& cipher, DecipherWalk& walk,
                 std::span<const unsigned char> cipherBytes, std::span<unsigned char> out);

}  // namespace tevo::protocol
