/*
 * Cuts a body into chunks and runs each through the session cipher, in one go when enciphering and
 * in resumable steps when deciphering. CipherLength gives the room EncipherSpan needs before it
 * writes anything. DecipherSpan asks the caller's DecipherWalk for each chunk length and advances
 * it after each success, so the position in the body outlives the call.
 */
#include "protocol/chunk_cipher.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tevo::protocol {

int CipherLength(int plainLen) {
  if (plainLen < 0) return -1;
  const std::int64_t full = plainLen / kPlainChunk;
  const std::int64_t rest = plainLen % kPlainChunk;
  std::int64_t total = full * kCipherChunk;
  // A rest that is a multiple of 8 still gains 8 bytes, and so does an empty body. For 20000 clear
  // bytes: one full chunk gives 16392, the rest of 3616 gives 3624, together 20016.
  if (rest > 0 || plainLen == 0) total += rest + 8 - rest % 8;
  if (total > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(total);
}

SessionCipher::SessionCipher(const SessionKey& key)
    : encipher_(crypto::MakeKeyBlock(key.data(), kSessionKeyLen, crypto::kEncipher)),
      decipher_(crypto::MakeKeyBlock(key.data(), kSessionKeyLen, crypto::kDecipher)) {}

int SessionCipher::EncipherChunk(const unsigned char* in, int n, unsigned char* out) const {
  if (n < 0 || n > kPlainChunk) return -1;
  int outLen = kCipherChunk;
  if (crypto::ASIP_Encrypt(crypto::kAlgSessionDes, encipher_, in, n, out, &outLen) != 1)
    return -1;
  // CipherLength sizes the output by this same formula, so any other length would break the
  // layout.
  if (outLen != n + 8 - n % 8) return -1;
  return outLen;
}

int SessionCipher::DecipherChunk(const unsigned char* in, int n, unsigned char* out) const {
  if (n < 0 || n > kCipherChunk) return -1;
  int outLen = kPlainChunk;
  if (crypto::ASIP_Decrypt(crypto::kAlgSessionDes, decipher_, in, n, out, &outLen) != 1)
    return -1;
  if (outLen < 0 || outLen > kPlainChunk) return -1;
  return outLen;
}

int EncipherSpan(const SessionCipher& cipher, std::span<const unsigned char> clear,
                 std::span<unsigned char> out) {
  const auto clearLen = static_cast<int>(clear.size());
  const int need = CipherLength(clearLen);
  if (need < 0 || static_cast<std::size_t>(need) > out.size()) return -1;
  int read = 0;
  int written = 0;
  do {  // an empty span is one empty chunk
    const int n = std::min(kPlainChunk, clearLen - read);
    const int got = cipher.EncipherChunk(clear.data() + read, n, out.data() + written);
    if (got < 0) return -1;
    read += n;
    written += got;
  } while (read < clearLen);
  return written;
}

int DecipherWalk::NextChunk() const {
  // With plainTotal 0 the walk is over at once, so the 8 cipher bytes of an empty body are not
  // deciphered.
  if (plainDone_ >= plainTotal_) return 0;
  const int left = cipherTotal_ - cipherDone_;
  if (left <= 0) return 0;
  // For 20000 clear and 20016 cipher bytes the first chunk is 16392; then 3616 clear bytes remain
  // and the last chunk is the 3624 left.
  return plainTotal_ - plainDone_ > kPlainChunk ? std::min(left, kCipherChunk) : left;
}

int DecipherSpan(const SessionCipher& cipher, DecipherWalk& walk,
                 std::span<const unsigned char> cipherBytes, std::span<unsigned char> out) {
  unsigned char chunk[kPlainChunk];
  std::size_t read = 0;
  std::size_t written = 0;
  for (int n = walk.NextChunk(); n > 0; n = walk.NextChunk()) {
    if (n > kCipherChunk) return -1;                      // cannot yield <= 16384 bytes
    // The walk has not advanced past this chunk, so a later call can resume with bytes starting at
    // walk.cipherDone().
    if (static_cast<std::size_t>(n) > cipherBytes.size() - read) break;  // not at hand yet
    const int got = cipher.DecipherChunk(cipherBytes.data() + read, n, chunk);
    if (got < 0 || static_cast<std::size_t>(got) > out.size() - written) return -1;
    // Through a chunk of our own, so out may overlap the cipher bytes.
    std::memmove(out.data() + written, chunk, static_cast<std::size_t>(got));
    read += static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(got);
    walk.Advance(n, got);
  }
  return static_cast<int>(written);
}

}  // namespace tevo::protocol
