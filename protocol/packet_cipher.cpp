#include "protocol/packet_cipher.h"

#include <algorithm>
#include <limits>
#include <span>

#include "protocol/packet_buffer.h"

namespace tevo::protocol {
namespace {

// Whole chunks moved per piece: a piece of cipher bytes and a piece of clear bytes fit
// side by side in the one 2 MiB work area.
constexpr int kBatchChunks = 63;
constexpr int kBatchClear = kBatchChunks * kPlainChunk;    // 1032192
constexpr int kBatchCipher = kBatchChunks * kCipherChunk;  // 1032696
static_assert(2 * kBatchCipher <= kScratchSize);

// Where one side of a conversion reads or writes a piece: straight in the memory block,
// or in its half of the work area when the buffer lives in its file.
struct Side {
  unsigned char* memory;  // body start in memory, or null
  unsigned char* area;    // this side's half of the work area
};

}  // namespace

int EncipherPacket(DiriBuf& slot, const SessionKey& key) {
  PacketHeader head;
  if (ReadHeaderOf(slot, TXB_LEN, head) < 0) return 0;
  const auto clearLen = static_cast<int>(head.PkgSize);  // fits: checked by ReadHeaderOf
  const int cipherLen = CipherLength(clearLen);
  const int total = cipherLen < 0 ? -1 : PacketTotal(TXB_LEN, static_cast<std::uint32_t>(cipherLen));
  if (total < 0) return 0;

  DiriBuf out;
  if (out.SetSize(total) != total) return 0;
  PacketHeader outHead = head;
  outHead.PkgSize = static_cast<std::uint32_t>(cipherLen);
  outHead.PlainSize = head.PkgSize;
  if (!WriteHeaderTo(out, TXB_LEN, outHead)) return 0;

  ScratchArea area;
  if (!slot.GetData() || !out.GetData()) {
    area = AllocScratch();
    if (!area) return 0;
  }
  unsigned char* srcMem = slot.GetData() ? slot.GetData() + TXB_LEN : nullptr;
  unsigned char* dstMem = out.GetData() ? out.GetData() + TXB_LEN : nullptr;
  const SessionCipher cipher(key);
  int read = 0;
  int written = 0;
  do {  // an empty body is still one (empty) chunk
    const int n = std::min(clearLen - read, kBatchClear);
    const unsigned char* clear = srcMem ? srcMem + read : area.get();
    if (!srcMem && slot.DiriToMemcpy(area.get(), TXB_LEN + read, n) != n) return 0;
    unsigned char* dst = dstMem ? dstMem + written : area.get() + kBatchCipher;
    const std::size_t room = dstMem ? static_cast<std::size_t>(cipherLen - written)
                                    : static_cast<std::size_t>(kBatchCipher);
    const int got = EncipherSpan(cipher, {clear, static_cast<std::size_t>(n)}, {dst, room});
    if (got < 0) return 0;
    if (!dstMem && out.MemcpyToDiri(TXB_LEN + written, dst, got) != got) return 0;
    read += n;
    written += got;
  } while (read < clearLen);
  if (written != cipherLen) return 0;
  slot.swap(out);  // the old packet is released with out
  return 1;
}

int DecipherPacket(DiriBuf& slot, const SessionKey& key) {
  PacketHeader head;
  const int total = ReadHeaderOf(slot, TXB_LEN, head);
  if (total < 0) return 0;
  if (head.PlainSize > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return 0;
  const auto cipherLen = static_cast<int>(head.PkgSize);
  const auto clearLen = static_cast<int>(head.PlainSize);

  DiriBuf out;
  if (out.SetSize(total) != total) return 0;
  PacketHeader outHead = head;
  outHead.PkgSize = head.PlainSize;
  if (!WriteHeaderTo(out, TXB_LEN, outHead)) return 0;

  ScratchArea area;
  if (!slot.GetData() || !out.GetData()) {
    area = AllocScratch();
    if (!area) return 0;
  }
  const unsigned char* srcMem = slot.GetData() ? slot.GetData() + TXB_LEN : nullptr;
  unsigned char* dstMem = out.GetData() ? out.GetData() + TXB_LEN : nullptr;
  const SessionCipher cipher(key);
  DecipherWalk walk(clearLen, cipherLen);
  while (walk.NextChunk() > 0) {
    const int from = walk.cipherDone();
    const int n = std::min(cipherLen - from, kBatchCipher);
    const unsigned char* src = srcMem ? srcMem + from : area.get();
    if (!srcMem && slot.DiriToMemcpy(area.get(), TXB_LEN + from, n) != n) return 0;
    const int at = walk.plainDone();
    unsigned char* dst = dstMem ? dstMem + at : area.get() + kBatchCipher;
    const std::size_t room = dstMem ? static_cast<std::size_t>(cipherLen - at)
                                    : static_cast<std::size_t>(kBatchCipher);
    const int got = DecipherSpan(cipher, walk, {src, static_cast<std::size_t>(n)}, {dst, room});
    if (got < 0 || walk.cipherDone() == from) return 0;
    if (!dstMem && out.MemcpyToDiri(TXB_LEN + at, dst, got) != got) return 0;
  }
  if (!walk.Complete()) return 0;
  slot.swap(out);
  return 1;
}

}  // namespace tevo::protocol
