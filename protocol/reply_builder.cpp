/*
 * Builds the fixed-size reply to a request and sends it to the client. The reply head echoes the
 * request's identifying fields and adds a return code and a note shortened to fit. It is packed
 * behind a clear packet header and a two-byte message type, then stored in a spill buffer.
 * SendReply uses link.toClient for that buffer, replacing its former content, and leaves
 * enciphering to SendClientPacket.
 */
#include "protocol/reply_builder.h"

#include <cstring>

#include "platform/gbk.h"
#include "protocol/packet_sender.h"

namespace tevo::protocol {
namespace {

constexpr std::size_t kCutNoteLen = 48;
constexpr std::string_view kEllipsis = "...";

}  // namespace

std::string ReplyNote(std::string_view note) {
  if (note.size() <= static_cast<std::size_t>(kReplyNoteLen)) return std::string(note);
  // Cut at a character boundary at or before byte 48.
  std::size_t cut = 0;
  // Walks from the start because a GBK trail byte cannot be recognised on its own; only stepping
  // over whole characters shows where one begins.
  while (cut < kCutNoteLen) {
    const std::size_t step =
        platform::IsGbkLeadByte(static_cast<unsigned char>(note[cut])) ? 2 : 1;
    // A two-byte character starting at byte 47 would end at 49, so the cut stays at 47 and the
    // note becomes 50 bytes with the dots; otherwise it becomes 51.
    if (cut + step > kCutNoteLen) break;
    cut += step;
  }
  std::string sent(note.substr(0, cut));
  sent += kEllipsis;
  return sent;
}

ReplyHead MakeReplyHead(const RequestHead& request, std::string_view retCode,
                        std::string_view note) {
  // Zeroed first, so a field not set below goes out as zeros. Each copy takes the reply field's
  // size, so the request's field must be at least as wide.
  ReplyHead head{};
  std::memcpy(head.TransId, request.TransId, sizeof head.TransId);
  std::memcpy(head.ClientTransId, request.ClientTransId, sizeof head.ClientTransId);
  std::memcpy(head.ServiceDomain, request.ServiceDomain, sizeof head.ServiceDomain);
  std::memcpy(head.ServiceName, request.ServiceName, sizeof head.ServiceName);
  std::memcpy(head.ServiceType, request.ServiceType, sizeof head.ServiceType);
  SetField(head.RETCODE, retCode);
  SetDataSize(head.DataSize, 0);
  head.SigFlag = '0';
  SetField(head.Note, ReplyNote(note));
  return head;
}

std::array<unsigned char, kReplyPacketLen> BuildReplyPacket(const MsgType& type,
                                                            const ReplyHead& head) {
  std::array<unsigned char, kReplyPacketLen> packet{};
  // The announced body length covers the message type and the packed reply head that follow.
  EncodePacketHeader(ClearHeader(MSGHEAD_LEN), packet.data());
  packet[TXB_LEN] = static_cast<unsigned char>(type.code[0]);
  packet[TXB_LEN + 1] = static_cast<unsigned char>(type.code[1]);
  PackReplyHead(head, packet.data() + TXB_LEN + kMsgTypeLen);
  return packet;
}

int BuildReply(DiriBuf& out, const MsgType& type, const RequestHead& request,
               std::string_view retCode, std::string_view note) {
  const auto packet = BuildReplyPacket(type, MakeReplyHead(request, retCode, note));
  // The size must be set before the copy, which writes the whole packet from offset 0.
  if (out.SetSize(kReplyPacketLen) != kReplyPacketLen) return 0;
  return out.MemcpyToDiri(0, packet.data(), kReplyPacketLen) == kReplyPacketLen ? 1 : 0;
}

int SendReply(ByteStream& stream, PacketLink& link, const MsgType& type,
              const RequestHead& request, std::string_view retCode, std::string_view note) {
  if (!BuildReply(link.toClient, type, request, retCode, note)) return 0;
  return SendClientPacket(stream, link);
}

}  // namespace tevo::protocol
