#include "gateway/admin/gate_service_reply.h"

#include <limits>

#include "gateway/admin/gate_info_texts.h"
#include "platform/logsink.h"
#include "protocol/packet_header.h"
#include "protocol/reply_builder.h"

namespace tevo::gateway::admin {

namespace {
// DataSize is nine digits; the packet's whole size must fit the buffer's int size.
constexpr std::size_t kMaxDataSize = 999999999;
// Bytes in front of the data; the size limit and the total both rest on it.
constexpr std::size_t kPacketOverhead = protocol::TXB_LEN + protocol::MSGHEAD_LEN;
}  // namespace

// Code and note are copied into strings, so the reply does not depend on the table row; data stays
// empty.
ServiceReply RefusedReply(protocol::Reply reply) {
  const protocol::ReplyText& row = protocol::ReplyOf(reply);
  ServiceReply r;
  r.retCode = std::string(row.code);
  r.note = std::string(row.note);
  return r;
}

// Code and note keep the defaults of ServiceReply; the bytes are moved, not copied.
ServiceReply ListReply(std::vector<unsigned char> data) {
  ServiceReply r;
  r.data = std::move(data);
  return r;
}

int BuildServiceReply(protocol::DiriBuf& out, const protocol::RequestHead& request,
                      const ServiceReply& reply) {
  const std::size_t n = reply.data.size();
  if (n > kMaxDataSize ||
      n > static_cast<std::size_t>(std::numeric_limits<int>::max()) - kPacketOverhead) {
    platform::LogText(text::kLogReplyTooLarge, n);
    return 0;
  }
  protocol::ReplyHead head = protocol::MakeReplyHead(request, reply.retCode, reply.note);
  protocol::SetDataSize(head.DataSize, static_cast<int>(n));
  if (reply.blankTransId) protocol::SetField(head.TransId, "");
  if (reply.blankClientTransId) protocol::SetField(head.ClientTransId, "");
  auto packet = protocol::BuildReplyPacket(reply.type, head);
  // The header announces the body that follows: MSGTYPE, head and data.
  const auto bodyLen = static_cast<std::uint32_t>(protocol::MSGHEAD_LEN + n);
  protocol::EncodePacketHeader(protocol::ClearHeader(bodyLen), packet.data());

  const int total = static_cast<int>(kPacketOverhead + n);
  if (out.SetSize(total) != total) return 0;
  if (out.MemcpyToDiri(0, packet.data(), static_cast<int>(packet.size())) !=
      static_cast<int>(packet.size()))
    return 0;
  if (n > 0 && out.MemcpyToDiri(static_cast<int>(packet.size()), reply.data.data(),
                                static_cast<int>(n)) != static_cast<int>(n))
    return 0;
  return 1;
}

}  // namespace tevo::gateway::admin
