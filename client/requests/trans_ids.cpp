// Transaction ids from the central side and the heads built on them.
#include <cinttypes>
#include <cstring>

#include "client/requests/request_core.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "protocol/link_records.h"
#include "protocol/packet_header.h"

namespace tevo::client {

namespace text = session::text;
using session::Fail;

namespace {

// Fetches transaction ids and builds request heads on them. AskTransIds makes one round trip and
// leaves the reply code in m_strResultCode; GetTransId and GetTransIds act on that code, asking
// again or giving up. GetTransId hands a single id to its caller, while GetTransIds counts a batch
// up from one id and stores it in m_TransIdList. BuildApplicationRequest asks for a fresh id
// through GetTransId and does not draw on the stored batch.
constexpr int kMaxBatch = 9999;
constexpr int kIdPayload = protocol::MSGHEAD_LEN;  // "22" and the 126-byte record

// Sends a transaction-id request for count ids and reads its reply (filter as given).
// 1 with reply filled and m_strResultCode set from it; 0 with the texts set.
int AskTransIds(ShareClass& s, int count, const char* service, const char* type, const char* server,
                const char* filter, protocol::tagClientTransIdReply& reply) {
  protocol::TransIdRequest record{};
  protocol::SetField(record.UserFlag, s.m_strUserFlag);
  protocol::SetField(record.ServiceDomain, server == nullptr ? "" : server);
  protocol::SetField(record.ServiceName, service == nullptr ? "" : service);
  protocol::SetField(record.ServiceType, type == nullptr ? "" : type);
  // A count of 7 is sent as "0007". The callers stay within 1 to kMaxBatch, which keeps the text
  // at four digits.
  protocol::SetField(record.Count, session::Format("%04d", count));
  unsigned char* payload = session::StartPacket(s, kIdPayload);
  if (payload == nullptr) return Fail(s, text::kFail, text::kOutBufEmpty);
  std::memcpy(payload, protocol::msgtype::kTransIdRequest.code, 2);
  protocol::Convert(payload + 2, &record, protocol::comfmt_TransIdReq);
  if (s.Send(1) != 1) return Fail(s, text::kFail, text::kSendFailedShort);
  if (s.Receive(filter, 600) != 1) {
    // A time-out keeps its own code so that callers can tell it from other failures.
    if (s.m_strResultCode != text::kTimeOut) s.m_strResultCode = text::kFail;
    s.m_strErrMsg = text::kRecvFailedShort;
    return 0;
  }
  // The record is converted without a length, so the packet must be known to hold all of it.
  if (protocol::DecodePacketHeader(s.m_InBuf.Data()).PkgSize < static_cast<std::uint32_t>(kIdPayload))
    return Fail(s, text::kFail, text::kBadReplyData);
  reply = protocol::tagClientTransIdReply{};
  protocol::Convert(&reply, s.m_InBuf.Data() + protocol::TXB_LEN + 2, protocol::comfmt_TransIdRpy);
  s.m_strResultCode = protocol::FieldText(reply.RETCODE);
  return 1;
}

// Adds one to a 16-digit decimal id; false when it is not 16 digits.
bool NextId(char (&id)[17]) {
  std::uint64_t value = 0;
  for (int i = 0; i < 16; ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(id[i] - '0');
  }
  // "0000000000000099" becomes "0000000000000100", and sixteen nines wrap to sixteen zeros.
  // Sixteen digits fit in 64 bits, so the sum cannot overflow.
  std::snprintf(id, sizeof id, "%016" PRIu64, static_cast<std::uint64_t>((value + 1) % 10000000000000000ULL));
  return true;
}

}  // namespace

int ShareClass::GetTransId(tagClientTransIdReply* out, const char* type, const char* service, const char* server) {
  for (;;) {
    protocol::tagClientTransIdReply reply{};
    // A failed exchange also leaves kFail in m_strResultCode, so the return value must be tested
    // first. Only a kFail that came in a reply leads to another try. Note that type comes before
    // service in this method's parameters, the reverse of GetTransIds.
    if (AskTransIds(*this, 1, service, type, server, text::kTransIdFilter, reply) != 1) return 0;
    if (m_strResultCode == text::kFail) {
      m_TransIdList.RemoveAllTransId();
      continue;
    }
    // This code empties the list as well, but then fails below instead of asking again.
    if (m_strResultCode == text::kGone) m_TransIdList.RemoveAllTransId();
    if (m_strResultCode != text::kOk) {
      m_strErrMsg = text::kTransIdFailed;
      return 0;
    }
    if (out != nullptr) {
      static_assert(sizeof *out == sizeof reply);
      std::memcpy(out, &reply, sizeof reply);
    }
    return 1;
  }
}

int ShareClass::GetTransIds(int count, const char* service, const char* type) {
  if (count <= 0) return Fail(*this, text::kFail, text::kTransIdFailed);
  // A larger request is cut, not refused, so the list may gain fewer ids than asked for.
  if (count > kMaxBatch) count = kMaxBatch;
  for (;;) {
    protocol::tagClientTransIdReply reply{};
    if (AskTransIds(*this, count, service, type, text::kHalvik, nullptr, reply) != 1) return 0;
    if (m_strResultCode == text::kFail) {
      m_TransIdList.RemoveAllTransId();
      continue;
    }
    if (m_strResultCode == text::kGone) m_TransIdList.RemoveAllTransId();
    if (m_strResultCode != text::kOk) {
      m_strErrMsg = text::kTransIdFailed;
      return 0;
    }
    char id[17] = {};
    // The seventeenth byte stays zero and terminates the id.
    std::memcpy(id, reply.TransId, 16);
    m_TransIdList.AddTransId(text::kHalvik, service, type, id);
    // The reply names only the first id and the rest are counted on from it. With count 3 and an
    // id ending in 0098, the list gets 0098, 0099 and 0100.
    for (int i = 1; i < count; ++i) {
      if (!NextId(id)) {
        // Part of the batch may already be stored, so the whole list is emptied, including ids
        // from earlier batches.
        m_TransIdList.RemoveAllTransId();
        return Fail(*this, text::kFail, text::kTransIdFailed);
      }
      m_TransIdList.AddTransId(text::kHalvik, service, type, id);
    }
    // One security type is set for the list, taken from the reply that started the batch.
    m_TransIdList.SetSecurityType(reply.SecurityType);
    return 1;
  }
}

int ShareClass::BuildApplicationRequest(const char* service, const char* type, tagHalvikApplicationRequest* out,
                                        int /*ignored*/) {
  if (out == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  tagClientTransIdReply id{};
  // This overwrites both packet buffers, so the new request must be placed in m_OutBuf afterwards.
  if (GetTransId(&id, type, service, text::kHalvik) != 1) return 0;
  protocol::RequestHead head{};
  protocol::SetField(head.TransId, protocol::FieldText(id.TransId));
  protocol::SetField(head.ClientTransId, text::kClientTransId);
  protocol::SetField(head.ServiceDomain, text::kHalvik);
  protocol::SetField(head.ServiceName, service == nullptr ? "" : service);
  protocol::SetField(head.ServiceType, type == nullptr ? "" : type);
  protocol::SetField(head.UserId, m_strUserId);
  protocol::SetField(head.OperatorId, m_strLoginName);
  // The body is not known here; the size is set when the request is put together.
  protocol::SetDataSize(head.DataSize, 0);
  // The flag comes from the id's own reply, so id and flag must be used as a pair.
  head.SigFlag = id.SecurityType;
  static_assert(sizeof head == sizeof *out);
  std::memcpy(out, &head, sizeof head);
  return 1;
}

int ShareClass::GetHalvikApplicationReply(tagHalvikApplicationReply* out) {
  protocol::ReplyHead head;
  // Reads whatever reply is in m_InBuf at the moment, so it must be called before another
  // exchange.
  if (out == nullptr || !requests::CurrentReplyHead(*this, head)) return 0;
  static_assert(sizeof head == sizeof *out);
  std::memcpy(out, &head, sizeof head);
  return 1;
}

int ShareClass::GetClientTransId(char* out) {
  // No size is passed, so out needs room for the whole text and its terminator.
  if (out != nullptr) std::strcpy(out, text::kClientTransId);
  return 1;
}

int ShareClass::GetSessionInfo(tagSessionInfo* out) {
  if (out == nullptr) return Fail(*this, text::kFail, text::kNoSessionInfo);
  *out = tagSessionInfo{};
  // Only members are read and nothing is sent, so the current reply and its list handles are
  // unaffected.
  protocol::SetField(out->UserId, m_strUserId);
  protocol::SetField(out->UserField1, m_strUserField1);
  protocol::SetField(out->UserName, m_strUserName);
  return 1;
}

}  // namespace tevo::client
