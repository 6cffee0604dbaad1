/*
 * Reads and writes the header at the start of a DiriBuf and copies byte ranges between two such
 * buffers. A headLen of TXB_LEN selects the packet header form, any other value the central one. A
 * null GetData marks a buffer held in a file, which decides how CopyRange moves the bytes.
 */
#include "protocol/packet_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/logsink.h"
#include "protocol/texts.h"

namespace tevo::protocol {

int ReadHeaderOf(const DiriBuf& buf, int headLen, PacketHeader& head) {
  unsigned char raw[TXB_LEN];
  const int size = buf.GetSize();
  if (size < headLen || buf.DiriToMemcpy(raw, 0, headLen) != headLen) {
    platform::LogText(text::kLogBadPacket, 0u, size);
    return -1;
  }
  head = headLen == TXB_LEN ? DecodePacketHeader(raw) : DecodeCentralHeader(raw);
  const int total = PacketTotal(headLen, head.PkgSize);
  // A returned total is thus never more than the bytes the buffer holds.
  if (total < 0 || total > size) {
    platform::LogText(text::kLogBadPacket, head.PkgSize, size);
    return -1;
  }
  return total;
}

int WriteHeaderTo(DiriBuf& buf, int headLen, const PacketHeader& head) {
  unsigned char raw[TXB_LEN];
  if (headLen == TXB_LEN)
    EncodePacketHeader(head, raw);
  else
    EncodeCentralHeader(head, raw);
  return buf.MemcpyToDiri(0, raw, headLen) == headLen ? 1 : 0;
}

int CopyRange(const DiriBuf& src, int srcPos, DiriBuf& dst, int dstPos, int n,
              ScratchArea& scratch) {
  if (n <= 0) return n == 0 ? 1 : 0;
  const unsigned char* from = src.GetData();
  unsigned char* to = dst.GetData();
  if (from && to) {
    // Subtracting n from the size avoids the overflow that adding it to a position could cause.
    if (srcPos < 0 || dstPos < 0 || srcPos > src.GetSize() - n || dstPos > dst.GetSize() - n)
      return 0;
    std::memcpy(to + dstPos, from + srcPos, static_cast<std::size_t>(n));
    return 1;
  }
  // Only a file-to-file copy needs scratch memory; it stays in the caller's variable, so the next
  // call can reuse it.
  if (!from && !to && !scratch) {
    scratch = AllocScratch();
    if (!scratch) {
      platform::LogText("%s", text::kLogNoMemory);
      return 0;
    }
  }
  // A failure partway leaves the pieces already copied in dst.
  for (int done = 0; done < n;) {
    const int piece = std::min(n - done, kScratchSize);
    if (from) {  // memory to file
      if (dst.MemcpyToDiri(dstPos + done, from + srcPos + done, piece) != piece) return 0;
    } else if (to) {  // file to memory
      if (dstPos < 0 || dstPos + done > dst.GetSize() - piece) return 0;
      if (src.DiriToMemcpy(to + dstPos + done, srcPos + done, piece) != piece) return 0;
    } else {
      if (src.DiriToMemcpy(scratch.get(), srcPos + done, piece) != piece) return 0;
      if (dst.MemcpyToDiri(dstPos + done, scratch.get(), piece) != piece) return 0;
    }
    done += piece;
  }
  return 1;
}

}  // namespace tevo::protocol
