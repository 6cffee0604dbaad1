#include "protocol/chunk_cipher.h"

#include "protocol/chunk_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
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

namespace {

// Chunks one pool task converts: enough to outweigh the hand-over.
constexpr int kChunksPerTask = 4;
// Chunks deciphered side by side at a time, into a work area of their own (2 MiB).
constexpr int kDecipherBatch = 128;

bool Overlap(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  const auto* a0 = a.data();
  const auto* b0 = b.data();
  return a0 < b0 + b.size() && b0 < a0 + a.size();
}

// Threads for `chunks` chunks, or 1 when they are too few to share.
int WidthFor(int chunks) {
  if (chunks < kParallelMinChunks) return 1;
  return ChunkThreads();
}

int TasksFor(int chunks) { return (chunks + kChunksPerTask - 1) / kChunksPerTask; }

}  // namespace

int StreamPieceChunks() {
  constexpr int kMostChunks = 63;  // a piece and its cipher fit the 2 MiB work area
  return std::clamp(ChunkThreads() * kChunksPerTask * 2, kMinPieceChunks, kMostChunks);
}

int EncipherSpan(const SessionCipher& cipher, std::span<const unsigned char> clear,
                 std::span<unsigned char> out) {
  const auto clearLen = static_cast<int>(clear.size());
  const int need = CipherLength(clearLen);
  if (need < 0 || static_cast<std::size_t>(need) > out.size()) return -1;
  const int chunks = clearLen / kPlainChunk + (clearLen % kPlainChunk != 0 ? 1 : 0);
  const int width = WidthFor(chunks);
  if (width > 1 && !Overlap(clear, out)) {
    // Chunk c lies at c * kPlainChunk in the clear bytes and c * kCipherChunk in out,
    // whoever converts it: the same bytes as one after the other.
    std::atomic<bool> failed{false};
    SharedChunkPool().Run(TasksFor(chunks), width, [&](int task) {
      const int last = std::min(chunks, (task + 1) * kChunksPerTask);
      for (int c = task * kChunksPerTask; c < last && !failed; ++c) {
        const int at = c * kPlainChunk;
        const int n = std::min(kPlainChunk, clearLen - at);
        if (cipher.EncipherChunk(clear.data() + at, n, out.data() + c * kCipherChunk) < 0) failed = true;
      }
    });
    return failed ? -1 : need;
  }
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

namespace {

// Deciphers, side by side, the chunks of the walk that lie wholly in cipherBytes from
// *read on, as long as each is a full chunk before the body's last: those yield
// kPlainChunk bytes each, so every chunk's place in out is known before it is deciphered.
// When out shares the cipher bytes' memory the chunks go through a work area of their own
// first (only the client library's in-place payloads do that). A chunk that yields less
// ends the batch there: what follows it is left to the one-by-one walk, which writes its
// bytes over. False on a failed chunk or too little room.
bool DecipherBatches(const SessionCipher& cipher, DecipherWalk& walk,
                     std::span<const unsigned char> cipherBytes, std::span<unsigned char> out,
                     std::size_t* read, std::size_t* written) {
  const bool overlap = Overlap(cipherBytes, out);
  std::unique_ptr<unsigned char[]> area;
  for (;;) {
    std::size_t at[kDecipherBatch];  // each chunk's offset in cipherBytes
    int len[kDecipherBatch];
    int got[kDecipherBatch];
    int count = 0;
    bool final = false;
    DecipherWalk plan = walk;
    std::size_t pos = *read;
    while (count < kDecipherBatch && !final) {
      const int n = plan.NextChunk();
      if (n <= 0 || n > kCipherChunk || static_cast<std::size_t>(n) > cipherBytes.size() - pos) break;
      // Each chunk needs kPlainChunk bytes of room at its place, whatever it yields.
      if (!overlap && (static_cast<std::size_t>(count) + 1) * kPlainChunk > out.size() - *written) break;
      final = plan.plainDone() + kPlainChunk >= plan.plainTotal();
      if (!final && n != kCipherChunk) break;
      at[count] = pos;
      len[count] = n;
      ++count;
      pos += static_cast<std::size_t>(n);
      plan.Advance(n, kPlainChunk);
    }
    const int width = WidthFor(count);
    if (width <= 1) return true;
    unsigned char* base = out.data() + *written;
    if (overlap) {
      if (!area) area.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(kDecipherBatch) * kPlainChunk]);
      if (!area) return true;  // one by one instead
      base = area.get();
    }
    std::atomic<bool> failed{false};
    SharedChunkPool().Run(TasksFor(count), width, [&](int task) {
      const int last = std::min(count, (task + 1) * kChunksPerTask);
      for (int k = task * kChunksPerTask; k < last; ++k) {
        got[k] = cipher.DecipherChunk(cipherBytes.data() + at[k], len[k],
                                      base + static_cast<std::size_t>(k) * kPlainChunk);
        if (got[k] < 0) failed = true;
      }
    });
    // The chunks up to the first that yields less than a full chunk are in their places.
    int placed = 0;
    std::size_t yield = 0;
    while (placed < count) {
      if (got[placed] < 0) return false;
      yield += static_cast<std::size_t>(got[placed]);
      if (got[placed++] != kPlainChunk) break;
    }
    if (failed && placed == count) return false;
    if (yield > out.size() - *written) return false;
    for (int k = 0; k < placed; ++k) {
      if (overlap)
        std::memmove(out.data() + *written, area.get() + static_cast<std::size_t>(k) * kPlainChunk,
                     static_cast<std::size_t>(got[k]));
      *written += static_cast<std::size_t>(got[k]);
      *read += static_cast<std::size_t>(len[k]);
      walk.Advance(len[k], got[k]);
    }
    if (placed < count || final) return true;
  }
}

}  // namespace

int DecipherSpan(const SessionCipher& cipher, DecipherWalk& walk,
                 std::span<const unsigned char> cipherBytes, std::span<unsigned char> out) {
  unsigned char chunk[kPlainChunk];
  std::size_t read = 0;
  std::size_t written = 0;
  if (!DecipherBatches(cipher, walk, cipherBytes, out, &read, &written)) return -1;
  for (int n = walk.NextChunk(); n > 0; n = walk.NextChunk()) {
    if (n > kCipherChunk) return -1;                      // cannot yield <= 16384 bytes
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
