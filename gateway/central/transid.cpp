#include "gateway/central/transid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gateway/central/client_server_texts.h"
#include "gateway/central/message_exchange.h"
#include "platform/crypto/asip.h"
#include "platform/logsink.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway {
namespace {

namespace text = client_link_text;
using platform::LogText;
using protocol::kCentralHeadLen;

// The numeric value of a reply code for "%04d": its leading digits, 0 when there are none.
int RetCodeNumber(const char* code) {
  int value = 0;
  for (int i = 0; i < protocol::kRetCodeLen && code[i] >= '0' && code[i] <= '9'; ++i)
    value = value * 10 + (code[i] - '0');
  return value;
}

}  // namespace

int RequestTransId(SSL* ssl, const char* userFlag, protocol::tagClientTransIdReply* reply,
                   const char* type, const char* service, const char* domain, MsgBuf& msg) {
  msg[0] = '\0';
  protocol::TransIdRequest req{};
  protocol::SetField(req.UserFlag, userFlag);
  protocol::SetField(req.ServiceDomain, domain);
  protocol::SetField(req.ServiceName, service);
  protocol::SetField(req.ServiceType, type);
  protocol::SetField(req.Count, text::kOneId);
  unsigned char body[kFixedBodyLen];
  protocol::Convert(body, &req, protocol::comfmt_TransIdReq);

  protocol::DiriBuf out;
  protocol::DiriBuf in;
  auto release = [&] {
    out.Release();
    in.Release();
  };
  if (MakeCentralFrame(out, text::kTransIdRequestCode, body, kFixedBodyLen) != 1 ||
      SendToHalvik(ssl, out) != 1) {
    std::snprintf(msg, kTransIdMsgLen, "%s", text::kTransIdSendFailed);
    release();
    return 0;
  }
  if (RecvReplyFromHalvik(ssl, in, kFixedReplyMax) != 1 ||
      FrameDataLength(in) < kFixedDataLen) {
    std::snprintf(msg, kTransIdMsgLen, "%s", text::kTransIdRecvFailed);
    release();
    return 0;
  }
  unsigned char rbody[kFixedBodyLen];
  const int got = in.DiriToMemcpy(rbody, kCentralHeadLen + 2, kFixedBodyLen);
  release();
  if (got != kFixedBodyLen) {
    std::snprintf(msg, kTransIdMsgLen, "%s", text::kTransIdRecvFailed);
    return 0;
  }
  std::memset(reply, 0, sizeof *reply);
  protocol::Convert(reply, rbody, protocol::comfmt_TransIdRpy);
  if (std::strncmp(reply->RETCODE, text::kRetCodeOk, 4) != 0) {
    std::snprintf(msg, kTransIdMsgLen, text::kTransIdRefused, RetCodeNumber(reply->RETCODE),
                  reply->Message);
    return 0;
  }
  return 1;
}

namespace {

void FillHead(protocol::RequestHead* head, const protocol::tagClientTransIdReply& reply,
              const char* clientTransId, const char* service, const char* type,
              const char* userId, const char* operatorId) {
  std::memset(head, 0, sizeof *head);
  protocol::SetField(head->TransId, reply.TransId);
  protocol::SetField(head->ClientTransId, clientTransId);
  protocol::SetField(head->ServiceDomain, text::kHalvikDomain);
  protocol::SetField(head->ServiceName, service);
  protocol::SetField(head->ServiceType, type);
  protocol::SetField(head->UserId, userId);
  protocol::SetField(head->OperatorId, operatorId);
  protocol::SetDataSize(head->DataSize, 0);
  head->SigFlag = reply.SecurityType;
}

}  // namespace

int BuildRequestHead(const TransIdSession& session, const char* service, const char* type,
                     protocol::RequestHead* head, MsgBuf& msg) {
  protocol::tagClientTransIdReply reply{};
  if (RequestTransId(session.ssl, session.UserFlag, &reply, type, service, text::kHalvikDomain,
                     msg) != 1)
    return 0;
  FillHead(head, reply, text::kClientTransIdSession, service, type, session.siteCode,
           session.userCode);
  return 1;
}

int BuildRequestHead(SSL* ssl, const GateLogonReply& logon, const char* service,
                     const char* type, protocol::RequestHead* head, MsgBuf& msg) {
  protocol::tagClientTransIdReply reply{};
  if (RequestTransId(ssl, logon.UserFlag, &reply, type, service, text::kHalvikDomain, msg) != 1)
    return 0;
  FillHead(head, reply, text::kClientTransIdGate, service, type, logon.SiteCode, logon.SiteCode);
  return 1;
}

protocol::tagClientTransIdReply MakeTransIdError(const protocol::TransIdRequest& request,
                                                 const char* retCode, const char* text) {
  protocol::tagClientTransIdReply rec{};
  protocol::SetField(rec.UserFlag, request.UserFlag);
  protocol::SetField(rec.RETCODE, retCode);
  rec.SecurityType = '\0';
  protocol::SetField(rec.Count, client_link_text::kNoIds);
  std::string message(request.Spare, strnlen(request.Spare, 10));
  const std::size_t len = std::strlen(text);
  if (len >= 83)
    message.append(text, 79).append("...");
  else
    message.append(text, len);
  protocol::SetField(rec.Message, message);
  return rec;
}

int TransIdErrorReply(protocol::DiriBuf* toClient, const ClientSend& send, const char* code,
                      const protocol::TransIdRequest& request, const char* retCode,
                      const char* text) {
  const protocol::tagClientTransIdReply rec = MakeTransIdError(request, retCode, text);
  // Logged before the check for a client, so an error without a recipient still leaves a trace.
  // The result is 0 on every path and does not tell whether a reply went out.
  LogText(client_link_text::kTransIdErrorLog, text);
  if (toClient == nullptr || !send) return 0;
  unsigned char packet[kTransIdReplyPacketLen];
  protocol::EncodePacketHeader(protocol::ClearHeader(protocol::MSGHEAD_LEN), packet);
  // The packet is the header, two code characters and the converted record, in that order; code
  // must therefore hold at least two characters. A change to the record's layout has to be matched
  // in kTransIdReplyPacketLen.
  packet[protocol::TXB_LEN] = static_cast<unsigned char>(code[0]);
  packet[protocol::TXB_LEN + 1] = static_cast<unsigned char>(code[1]);
  protocol::Convert(packet + protocol::TXB_LEN + 2, &rec, protocol::comfmt_TransIdRpyOut);
  if (toClient->SetSize(kTransIdReplyPacketLen) < 0 ||
      toClient->MemcpyToDiri(0, packet, kTransIdReplyPacketLen) < 0)
    return 0;
  send(*toClient);
  return 0;
}

std::string TransIdKey(std::string_view transId) {
  unsigned char in[4];
  // Blank padding gives a short id the same key as its blank-filled form: "12" and "12  " match.
  // Longer ids are cut, so "00010002" and "00019999" both hash "0001".
  std::memset(in, ' ', sizeof in);
  std::memcpy(in, transId.data(), transId.size() < 4 ? transId.size() : 4);
  unsigned char digest[crypto::kHash1Len];
  int len = sizeof digest;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, in, 4, digest, &len) != 1 || len != crypto::kHash1Len)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  // High half first: the byte 0x3f appends "3f".
  for (unsigned char b : digest) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

bool TransIdMap::Add(std::string_view transId, std::string_view serverId) {
  std::string key = TransIdKey(transId);
  if (key.empty()) return false;
  for (const Entry& e : entries_)
    if (e.key == key) return false;
  Entry entry;
  entry.key = std::move(key);
  protocol::SetField(entry.serverId, serverId);
  entries_.push_back(std::move(entry));
  return true;
}

// The result points into entries_. A later Add may reallocate the vector and leave the pointer
// dangling, so use or copy it before adding.
const char* TransIdMap::Find(std::string_view transId) const {
  const std::string key = TransIdKey(transId);
  if (key.empty()) return nullptr;
  for (const Entry& e : entries_)
    if (e.key == key) return e.serverId;
  return nullptr;
}

}  // namespace tevo::gateway
