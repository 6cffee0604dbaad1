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

int EncipherPacket(DiriBuf& slot, const SessionKey& key) { return EncipherPacket(slot, key, nullptr); }

int EncipherPacket(DiriBuf& slot, const SessionKey& key, const PieceSink& sink) {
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
  // A packet in memory goes to the sink straight from it, its header with the first
  // piece; one in its file through the work area, its header first.
  int handed = 0;
  if (sink && !dstMem) {
    unsigned char raw[TXB_LEN];
    EncodePacketHeader(outHead, raw);
    if (!sink({raw, sizeof raw})) return 0;
  }
  const int piece = sink && clearLen > kMinPieceChunks * kPlainChunk ? StreamPieceChunks() * kPlainChunk
                                                                       : kBatchClear;
  const SessionCipher cipher(key);
  int read = 0;
  int written = 0;
  do {  // an empty body is still one (empty) chunk
    const int n = std::min(clearLen - read, piece);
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
    if (sink) {
      const unsigned char* from = dstMem ? out.GetData() + handed : dst;
      const int count = dstMem ? TXB_LEN + written - handed : got;
      if (!sink({from, static_cast<std::size_t>(count)})) return 0;
      handed += count;
    }
  } while (read < clearLen);
  if (written != cipherLen) return 0;
  slot.swap(out);  // the old packet is released with out
  return 1;
}

int DecipherPacket(DiriBuf& slot, const SessionKey& key) {
  PacketDecipher decipher;
  if (!decipher.Begin(slot, key)) return 0;
  const int body = slot.GetSize() - TXB_LEN;
  return decipher.Feed(slot, body) && decipher.Finish(slot) ? 1 : 0;
}

int PacketDecipher::Begin(const DiriBuf& slot, const SessionKey& key) {
  cipher_.reset();
  area_.reset();
  PacketHeader head;
  const int total = ReadHeaderOf(slot, TXB_LEN, head);
  if (total < 0) return 0;
  if (head.PlainSize > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return 0;
  cipherLen_ = static_cast<int>(head.PkgSize);
  walk_ = DecipherWalk(static_cast<int>(head.PlainSize), cipherLen_);
  if (out_.Init() != 1 || out_.SetSize(total) != total) return 0;
  PacketHeader outHead = head;
  outHead.PkgSize = head.PlainSize;
  if (!WriteHeaderTo(out_, TXB_LEN, outHead)) return 0;
  cipher_.emplace(key);
  return 1;
}

int PacketDecipher::Feed(const DiriBuf& slot, int have) {
  if (!cipher_) return 0;
  have = std::min(have, cipherLen_);
  const unsigned char* srcMem = slot.GetData() ? slot.GetData() + TXB_LEN : nullptr;
  unsigned char* dstMem = out_.GetData() ? out_.GetData() + TXB_LEN : nullptr;
  if ((!srcMem || !dstMem) && !area_) {
    area_ = AllocScratch();
    if (!area_) return 0;
  }
  while (walk_.NextChunk() > 0 && walk_.cipherDone() < have) {
    const int from = walk_.cipherDone();
    const int n = std::min(have - from, kBatchCipher);
    const unsigned char* src = srcMem ? srcMem + from : area_.get();
    if (!srcMem && slot.DiriToMemcpy(area_.get(), TXB_LEN + from, n) != n) return 0;
    const int at = walk_.plainDone();
    unsigned char* dst = dstMem ? dstMem + at : area_.get() + kBatchCipher;
    const std::size_t room = dstMem ? static_cast<std::size_t>(cipherLen_ - at)
                                    : static_cast<std::size_t>(kBatchCipher);
    const int got = DecipherSpan(*cipher_, walk_, {src, static_cast<std::size_t>(n)}, {dst, room});
    if (got < 0) return 0;
    if (walk_.cipherDone() == from) return have < cipherLen_ ? 1 : 0;  // a chunk's rest is to come
    if (!dstMem && out_.MemcpyToDiri(TXB_LEN + at, dst, got) != got) return 0;
  }
  return 1;
}

unsigned char* PacketDecipher::WorkArea() {
  if (!area_) area_ = AllocScratch();
  return area_.get();
}

int PacketDecipher::Finish(DiriBuf& slot) {
  if (!cipher_ || walk_.NextChunk() > 0 || !walk_.Complete()) return 0;
  slot.swap(out_);
  out_.Release();  // the cipher packet goes now, not with the next Begin
  cipher_.reset();
  area_.reset();
  return 1;
}

}  // namespace tevo::protocol
