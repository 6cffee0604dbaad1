#include "protocol/packet_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/logsink.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"
#include "protocol/scratch_area.h"
#include "protocol/texts.h"

namespace tevo::protocol {
namespace {

using platform::LogText;
using platform::net::kWsaWouldBlock;

// kWait covers both "stream dry" and "step finished", so ReadStepOf has to look at headRecv as
// well to tell them apart.
enum class ReadStep { kWait, kEnd, kHandlerEnd };

void StampActivity(PacketLink& link) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, text::kTimeStampFormat, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // The stamp is 4 + 5 * 2 = 14 characters, which with the terminator fills the 15-byte field
  // exactly.
  std::memcpy(link.lastActivity, stamp, sizeof link.lastActivity - 1);
  link.lastActivity[sizeof link.lastActivity - 1] = '\0';
}

// Step 1: the header, in one receive of exactly TXB_LEN bytes.
ReadStep ReadHeader(ByteStream& stream, PacketLink& link) {
  unsigned char raw[TXB_LEN];
  const int n = stream.Recv(raw, TXB_LEN);
  if (n < 0 && stream.LastError() == kWsaWouldBlock) return ReadStep::kWait;  // nothing taken
  if (n != TXB_LEN) {
    LogText(text::kLogRecvShortHead, n);
    return ReadStep::kEnd;
  }
  const PacketHeader head = DecodePacketHeader(raw);
  const int total = PacketTotal(TXB_LEN, head.PkgSize);
  if (total < 0) {
    LogText(text::kLogRecvBadSize, head.PkgSize);
    return ReadStep::kEnd;
  }
  if (link.fromClient.SetSize(total) != total ||
      link.fromClient.MemcpyToDiri(0, raw, TXB_LEN) != TXB_LEN)
    return ReadStep::kEnd;
  if (!link.clearLink && !link.decipher.Begin(link.fromClient, link.key)) {
    LogText("%s", text::kLogDecipherFailed);
    return ReadStep::kEnd;
  }
  link.headRecv = 1;
  link.recvCount = TXB_LEN;
  return ReadStep::kWait;
}

// Deciphers what has arrived of the body once a piece's worth is at hand (or all of it),
// so the peer enciphers the next piece meanwhile. False when deciphering failed (logged).
bool DecipherArrived(PacketLink& link, int total) {
  if (link.clearLink) return true;
  const int have = link.recvCount - TXB_LEN;
  if (link.recvCount < total) {
    const int pending = link.decipher.Pending(have);
    if (pending < kMinPieceChunks * kCipherChunk || pending < StreamPieceChunks() * kCipherChunk) return true;
  }
  if (link.decipher.Feed(link.fromClient, have)) return true;
  LogText("%s", text::kLogDecipherFailed);
  return false;
}

// Step 2: as much of the body as has arrived. kWait with headRecv still 1 means "more
// to come"; headRecv 0 means the packet is complete.
ReadStep ReadBody(ByteStream& stream, PacketLink& link) {
  DiriBuf& buf = link.fromClient;
  const int total = buf.GetSize();
  // A body bound for its file arrives through a work area: the decipher's own, which
  // it reads the file back through, or one of its own on a clear link.
  ScratchArea own;
  unsigned char* area = nullptr;
  if (!buf.GetData() && link.recvCount < total) {
    if (link.clearLink) own = AllocScratch();
    area = link.clearLink ? own.get() : link.decipher.WorkArea();
    if (!area) {
      LogText("%s", text::kLogNoMemory);
      return ReadStep::kEnd;
    }
  }
  while (link.recvCount < total) {
    const int want = std::min(total - link.recvCount, kScratchSize);
    unsigned char* into = area ? area : buf.GetData() + link.recvCount;
    const int n = stream.Recv(into, want);
    if (n < 0) {
      const int err = stream.LastError();
      if (err == kWsaWouldBlock) return ReadStep::kWait;  // the next readable event goes on
      LogText(text::kLogRecvError, err);
      return ReadStep::kEnd;
    }
    if (n == 0) {
      LogText("%s", text::kLogRecvClosed);
      return ReadStep::kEnd;
    }
    if (area && buf.MemcpyToDiri(link.recvCount, into, n) != n) return ReadStep::kEnd;
    link.recvCount += n;
    if (!DecipherArrived(link, total)) return ReadStep::kEnd;
  }
  link.headRecv = 0;
  link.recvCount = 0;
  return ReadStep::kWait;
}

ReadStep ReadStepOf(ByteStream& stream, PacketLink& link, const PacketHandler& handler) {
  if (!link.headRecv) {
    const ReadStep got = ReadHeader(stream, link);
    if (got != ReadStep::kWait || !link.headRecv) return got;
  }
  const ReadStep got = ReadBody(stream, link);
  if (got != ReadStep::kWait || link.headRecv) return got;
  if (!link.clearLink && !link.decipher.Finish(link.fromClient)) {
    LogText("%s", text::kLogDecipherFailed);
    return ReadStep::kEnd;
  }
  StampActivity(link);
  return handler(link) == 0 ? ReadStep::kHandlerEnd : ReadStep::kWait;
}

}  // namespace

int ReadClientPacket(ByteStream& stream, PacketLink& link, const PacketHandler& handler) {
  switch (ReadStepOf(stream, link, handler)) {
    case ReadStep::kWait:
      return 0;
    case ReadStep::kEnd:
      return -1;
    case ReadStep::kHandlerEnd:
      return -2;
  }
  return -1;
}

// Here 1 means go on, whereas ReadClientPacket uses 0 for that, so the two results cannot be
// tested alike.
int ReadClientPacketTwin(ByteStream& stream, PacketLink& link, const PacketHandler& handler) {
  return ReadStepOf(stream, link, handler) == ReadStep::kWait ? 1 : 0;
}

}  // namespace tevo::protocol
