#pragma once
// The replies the gateway makes itself (local answers and refusals): the request's head
// copied, a reply code and a note, no data; MSGHEAD_LEN bytes of body in a 145-byte clear
// packet, which the session then sends enciphered.

#include <array>
#include <string>
#include <string_view>

#include "protocol/byte_stream.h"
#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/packet_link.h"
#include "protocol/reply_codes.h"

namespace tevo::protocol {

inline constexpr int kReplyNoteLen = 52;
inline constexpr int kReplyPacketLen = TXB_LEN + MSGHEAD_LEN;  // 145

// The note as it is sent: a note longer than 52 bytes becomes its first 48 bytes and
// "..." (47 when byte 48 would split a GBK double-byte character).
std::string ReplyNote(std::string_view note);

// Reply head: TransId, ClientTransId, ServiceDomain, ServiceName and ServiceType of the
// request, the code, DataSize "000000000", SigFlag '0' and the note by ReplyNote.
ReplyHead MakeReplyHead(const RequestHead& request, std::string_view retCode,
                        std::string_view note);

// The clear reply packet: header PkgSize = PlainSize = 128, ZipFlag '0', PkgTag spaces;
// then MSGTYPE and the packed reply head.
std::array<unsigned char, kReplyPacketLen> BuildReplyPacket(const MsgType& type,
                                                            const ReplyHead& head);

// The reply packet put in out (the session's buffer to the client). 1, or 0.
int BuildReply(DiriBuf& out, const MsgType& type, const RequestHead& request,
               std::string_view retCode, std::string_view note);
inline int BuildReply(DiriBuf& out, const MsgType& type, const RequestHead& request,
                      Reply reply) {
  const ReplyText& row = ReplyOf(reply);
  return BuildReply(out, type, request, row.code, row.note);
}

// Builds the reply in link.toClient and sends it (enciphered unless the link is clear).
// 1 sent, 0 failed.
int SendReply(ByteStream& stream, PacketLink& link, const MsgType& type,
              const RequestHead& request, std::string_view retCode, std::string_view note);
inline int SendReply(ByteStream& stream, PacketLink& link, const MsgType& type,
                     const RequestHead& request, Reply reply) {
  const ReplyText& row = ReplyOf(reply);
  return SendReply(stream, link, type, request, row.code, row.note);
}

}  // namespace tevo::protocol
