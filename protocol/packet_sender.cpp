#include "protocol/packet_sender.h"

#include <algorithm>

#include "platform/logsink.h"
#include "protocol/packet_buffer.h"
#include "protocol/packet_cipher.h"
#include "protocol/texts.h"

namespace tevo::protocol {
namespace {

using platform::LogText;

constexpr int kWouldBlockWaitMs = 10;

}  // namespace

int WriteBytes(ByteStream& stream, const unsigned char* bytes, int n) {
  int sent = 0;
  while (sent < n) {
    const int got = stream.Send(bytes + sent, n - sent);
    if (got > 0) {
      sent += got;
      continue;
    }
    if (got < 0 && stream.LastError() != platform::net::kWsaWouldBlock) {
      LogText("%s", text::kLogSendError);
      return 0;
    }
    stream.WaitWritable(kWouldBlockWaitMs);  // at most 10 ms, then the same bytes again
  }
  return 1;
}

int WritePacket(ByteStream& stream, const DiriBuf& buf, int total) {
  if (total < 0 || total > buf.GetSize()) return 0;
  if (const unsigned char* data = buf.GetData()) return WriteBytes(stream, data, total);
  ScratchArea area = AllocScratch();
  if (!area) {
    LogText("%s", text::kLogNoMemory);
    return 0;
  }
  for (int sent = 0; sent < total;) {
    const int piece = std::min(total - sent, kScratchSize);
    if (buf.DiriToMemcpy(area.get(), sent, piece) != piece) return 0;
    if (!WriteBytes(stream, area.get(), piece)) return 0;
    sent += piece;
  }
  return 1;
}

int SendClientPacket(ByteStream& stream, PacketLink& link) {
  if (link.clearLink) {
    PacketHeader head;
    const int total = ReadHeaderOf(link.toClient, TXB_LEN, head);
    return total < 0 ? 0 : WritePacket(stream, link.toClient, total);
  }
  // Each enciphered piece goes out at once: the client deciphers it while the next one
  // is enciphered.
  bool sendFailed = false;
  const PieceSink send = [&](std::span<const unsigned char> piece) {
    sendFailed = !WriteBytes(stream, piece.data(), static_cast<int>(piece.size()));
    return !sendFailed;
  };
  if (EncipherPacket(link.toClient, link.key, send)) return 1;
  if (!sendFailed) LogText("%s", text::kLogEncipherFailed);
  return 0;
}

}  // namespace tevo::protocol
