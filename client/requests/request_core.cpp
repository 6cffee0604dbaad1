// Common steps of the request functions.
#include "client/requests/request_core.h"

#include <cstring>

#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "protocol/packet_header.h"

namespace tevo::client::requests {

namespace text = session::text;
using session::Fail;
using session::Format;

// Carries a request from record to reply on one ShareClass object. Wire turns a record into body
// bytes, PutRequest lays type, head and body into the out buffer, and LocalRequest or
// ApplicationRequest sends them and reads the reply head from m_InBuf. The list functions later
// read that same buffer in place, so the records behind a handle last only as long as their reply
// stays there. Callers therefore make the handle right after a successful request, then count and
// fetch.
std::string Wire(const void* record, const protocol::struct_comfmt* table, std::size_t wireLen) {
  std::string out(wireLen, ' ');
  // Convert is given no length, so wireLen must cover all the widths in the table.
  protocol::Convert(out.data(), record, table);
  return out;
}

namespace {

// Header, type, head and body into m_OutBuf; false when it cannot be sized.
bool PutRequest(ShareClass& s, const protocol::MsgType& type, protocol::RequestHead& head, std::string_view body) {
  // The size has to be in the head before PackRequestHead copies it out.
  protocol::SetDataSize(head.DataSize, static_cast<int>(body.size()));
  // MSGHEAD_LEN already counts the two type bytes: 2 + 126 = 128, so a 26-byte body makes a
  // payload of 154.
  unsigned char* payload = session::StartPacket(s, protocol::MSGHEAD_LEN + static_cast<int>(body.size()));
  if (payload == nullptr) return false;
  std::memcpy(payload, type.code, 2);
  protocol::PackRequestHead(head, payload + 2);
  if (!body.empty()) std::memcpy(payload + protocol::MSGHEAD_LEN, body.data(), body.size());
  return true;
}

}  // namespace

bool CurrentReplyHead(ShareClass& s, protocol::ReplyHead& head) {
  head = protocol::ReplyHead{};
  // The buffer is measured before its header is decoded. After that the packet's own size must
  // cover the head too.
  if (s.m_InBuf.Data() == nullptr || s.m_InBuf.Size() < protocol::TXB_LEN + protocol::MSGHEAD_LEN) return false;
  if (protocol::DecodePacketHeader(s.m_InBuf.Data()).PkgSize < static_cast<std::uint32_t>(protocol::MSGHEAD_LEN))
    return false;
  head = protocol::UnpackReplyHead(s.m_InBuf.Data() + protocol::TXB_LEN + 2);
  return true;
}

ReplyData CurrentReplyData(ShareClass& s) {
  ReplyData data;
  protocol::ReplyHead head;
  // Without a head the result keeps its defaults, so it looks like an empty reply with null bytes.
  if (!CurrentReplyHead(s, head)) return data;
  data.declared = protocol::DataSizeOf(head.DataSize);
  const std::uint32_t payload = protocol::DecodePacketHeader(s.m_InBuf.Data()).PkgSize;
  // Takes the smaller of what the packet claims and what the buffer holds. With DataSize 100 and a
  // payload of 198, held is 198 - 128 = 70, and length becomes 70.
  const int held = static_cast<int>(std::min<std::uint32_t>(payload, static_cast<std::uint32_t>(s.m_InBuf.Size() - protocol::TXB_LEN))) -
                   protocol::MSGHEAD_LEN;
  data.bytes = s.m_InBuf.Data() + protocol::TXB_LEN + protocol::MSGHEAD_LEN;
  data.length = data.declared < 0 ? 0 : std::min(data.declared, std::max(held, 0));
  return data;
}

int LocalRequest(ShareClass& s, std::string_view name, std::string_view type, std::string_view body, NoteStyle style) {
  protocol::RequestHead head{};
  protocol::SetField(head.ServiceDomain, protocol::service::kGateManager);
  protocol::SetField(head.ServiceName, name);
  protocol::SetField(head.ServiceType, type);
  protocol::SetField(head.UserId, s.m_strUserId);
  protocol::SetField(head.OperatorId, s.m_strLoginName);
  head.SigFlag = '0';
  if (!PutRequest(s, protocol::msgtype::kLocalRequest, head, body)) return Fail(s, text::kFail, text::kOutBufEmpty);
  if (s.Send(1) != 1) return 0;
  // This head has no TransId set, so no filter is passed, unlike in ApplicationRequest.
  if (s.Receive(nullptr, 600) != 1) return 0;
  protocol::ReplyHead reply;
  if (!CurrentReplyHead(s, reply)) return Fail(s, text::kFail, text::kBadReplyData);
  s.m_strResultCode = protocol::FieldText(reply.RETCODE);
  if (s.m_strResultCode == text::kOk) return 1;
  const std::string note = session::TrimRight(protocol::FieldText(reply.Note));
  s.m_strErrMsg = style == NoteStyle::kAppFailed ? Format(text::kAppFailed, note.c_str()) : note;
  return 0;
}

int ApplicationRequest(ShareClass& s, const char* service, const char* type, std::string_view body) {
  for (;;) {
    tagHalvikApplicationRequest head{};
    // Fetching the id is a round trip of its own through m_OutBuf and m_InBuf. It must come before
    // PutRequest, and body must not point into either buffer.
    if (s.BuildApplicationRequest(service, type, &head) != 1) {
      s.m_strErrMsg = text::kNoTransId;
      return 0;
    }
    protocol::RequestHead wireHead{};
    static_assert(sizeof wireHead == sizeof head);
    std::memcpy(&wireHead, &head, sizeof head);
    // PutRequest replaces the zero DataSize that BuildApplicationRequest left in the head.
    if (!PutRequest(s, protocol::msgtype::kRequest40, wireHead, body)) return Fail(s, text::kFail, text::kOutBufEmpty);
    if (s.Send(1) != 1) return 0;
    if (s.Receive(wireHead.TransId, 600) != 1) return 0;
    protocol::ReplyHead reply;
    if (!CurrentReplyHead(s, reply)) return Fail(s, text::kFail, text::kBadReplyData);
    s.m_strResultCode = protocol::FieldText(reply.RETCODE);
    if (s.m_strResultCode == text::kFail) {
      s.m_TransIdList.RemoveAllTransId();
      continue;
    }
    // This code drops the stored ids too, but the request is not repeated; it ends below as a
    // failure with the reply's note.
    if (s.m_strResultCode == text::kGone) s.m_TransIdList.RemoveAllTransId();
    if (s.m_strResultCode == text::kOk) return 1;
    s.m_strErrMsg = session::Trim(protocol::FieldText(reply.Note));
    return 0;
  }
}

ListHandle MakeHandle(ShareClass& s, int family) {
  // Replies can sit at the same address, so the family is what tells one kind of list from
  // another.
  s.SetCurrentList(family);
  return reinterpret_cast<ListHandle>(s.m_InBuf.Data());
}

bool HandleValid(const ShareClass& s, ListHandle handle, int family) {
  return handle != 0 && s.CurrentListFamily() == family && handle == reinterpret_cast<ListHandle>(s.m_InBuf.Data());
}

int ListCount(ShareClass& s, ListHandle handle, const ListRules& rules) {
  if (rules.siteUser && !s.m_bLogin) {
    s.m_strErrMsg = text::kNotLoggedIn;
    return -1;
  }
  if (!HandleValid(s, handle, rules.family)) {
    s.m_strErrMsg = rules.siteUser ? text::kHandleBroken : text::kBadHandle;
    return -1;
  }
  const ReplyData data = CurrentReplyData(s);
  if (data.declared < 0 && rules.negativeSizeText) {
    s.m_strErrMsg = text::kNegativeSize;
    return -1;
  }
  // Whole records only: 100 usable bytes at 35 each give 2, and the last 30 are ignored. An
  // unreadable size that was let through above counts as 0.
  const int count = data.length / rules.recordLen;
  if (count == 0 && rules.emptyText) s.m_strErrMsg = text::kZeroSize;
  return count;
}

int ListRecord(ShareClass& s, ListHandle handle, int index, void* out, const ListRules& rules) {
  // Counting first also checks login and handle, and a count above the index means data.bytes is
  // not null.
  const int count = ListCount(s, handle, rules);
  if (count < 0) return -1;
  if (out == nullptr || index < 0 || index >= count) {
    s.m_strErrMsg = rules.siteUser ? text::kBadIndexSite : text::kBadIndex;
    return -1;
  }
  const ReplyData data = CurrentReplyData(s);
  protocol::Convert(out, data.bytes + static_cast<std::ptrdiff_t>(index) * rules.recordLen, rules.table);
  // Success returns the index itself, so 0 is a good result and callers must test for -1.
  return index;
}

}  // namespace tevo::client::requests
