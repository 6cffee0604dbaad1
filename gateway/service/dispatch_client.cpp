/*
 * Routes the packets of one client session in both directions. A client packet is stamped as
 * activity, matched by type and session kind, and then relayed signed, relayed unchanged or
 * answered here; a central frame is verified or simply reframed before it goes to the client.
 * Nearly everything bound for the client is built in s.link.toClient and sent by SendToClient, so
 * one packet has to be sent before the next is built. Results of 1 and 0 travel up unchanged to
 * the session loop, where a dropped packet still counts as 1.
 */
#include "gateway/service/dispatch_client.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <openssl/ssl.h>

#include "gateway/admin/rights_check.h"
#include "gateway/central/message_exchange.h"
#include "gateway/central/relay_sign.h"
#include "gateway/central/sig_log.h"
#include "gateway/central/transid.h"
#include "gateway/service/dispatch_data.h"
#include "gateway/service/gate_globals.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/session_list.h"
#include "gateway/service/session_texts.h"
#include "protocol/byte_stream.h"
#include "protocol/comfmt.h"
#include "protocol/packet_header.h"
#include "protocol/packet_sender.h"
#include "protocol/reframe.h"
#include "protocol/reply_builder.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
namespace mt = protocol::msgtype;
using protocol::MsgType;
using protocol::TXB_LEN;
using protocol::kCentralHeadLen;

bool OneOf(const MsgType& t, std::initializer_list<MsgType> types) {
  for (const MsgType& x : types)
    if (t == x) return true;
  return false;
}

// The party only borrows: userCode is a view of s.UserId, and the log and certificate cache are
// pointers into the session's data, so it must not outlive the session. transLog is null when
// there are no tables.
RelayParty PartyOf(GateSession& s) {
  RelayParty party;
  party.userCode = std::string_view(s.UserId, strnlen(s.UserId, 8));
  party.transLog = s.tables != nullptr ? s.tables->transLog.get() : nullptr;
  party.certCache = &s.peerCert;
  return party;
}

// Lets the signing and transaction helpers send a buffer of their own. Its content is swapped into
// s.link.toClient, because that is the buffer SendToClient sends; a packet already built there is
// left alone.
ClientSend SenderOf(GateSession& s) {
  return [&s](protocol::DiriBuf& out) {
    if (&out != &s.link.toClient) s.link.toClient.swap(out);
    return SendToClient(s);
  };
}

const crypto::PrivateKey* KeyOf(const GateSession& s) {
  return s.tables != nullptr ? &s.tables->secure.key : nullptr;
}

// "E100" for a request without a server: a "23" record for "22", a "41" reply otherwise.
int ReplyNoServer(GateSession& s, const MsgType& type) {
  // Zeroed because the copy's result is not checked: bytes it does not write stay zero. The head
  // starts at offset 19, after the 17-byte packet header and the two type characters.
  unsigned char wire[protocol::kHeadLen] = {};
  s.link.fromClient.DiriToMemcpy(wire, TXB_LEN + 2, protocol::kHeadLen);
  const protocol::ReplyText& row = protocol::ReplyOf(protocol::Reply::kNoServer);
  // A transaction id request has its own body layout, so it is unpacked separately and refused
  // with a record instead of a plain reply. The session goes on whatever the send gives.
  if (type == mt::kTransIdRequest) {
    protocol::TransIdRequest req{};
    protocol::Convert(&req, wire, protocol::comfmt_TransIdReqIn);
    const std::string code(row.code), note(row.note);
    TransIdErrorReply(&s.link.toClient, SenderOf(s), "23", req, code.c_str(), note.c_str());
    return 1;
  }
  return SendGateReply(s, mt::kReply41, protocol::UnpackRequestHead(wire), protocol::Reply::kNoServer);
}

// Writes the central frame built in link.out. 1 written, 0 failed.
int WriteCentral(ServerLink& link) {
  if (SendToHalvik(link.ssl.get(), link.out) != 1) return 0;
  return 1;
}

// For a client the order is rights check, signing, write, so a refused request does not reach the
// central link.
int SignedRelay(GateSession& s, ServerLink& target, const protocol::RequestHead& head) {
  const crypto::PrivateKey* key = KeyOf(s);
  // A key also proves that s.tables is set, which the rights context below relies on. Without one
  // the packet is dropped and the session goes on.
  if (key == nullptr) return 1;
  const RelayParty party = PartyOf(s);
  // A service program sends replies, which are signed without a rights check.
  if (s.kind == kKindServiceProgram) {
    if (SigReplyData(s.link.fromClient, target.out, *key, party) != 1) return 1;
    return WriteCentral(target);
  }
  admin::Principal who;
  who.kind = static_cast<admin::UserKind>(s.kind);
  who.userCode = std::string(s.UserId, strnlen(s.UserId, 8));
  who.groupCode = std::string(s.GroupId, strnlen(s.GroupId, 8));
  const RequestData data = RequestDataOf(s.link.fromClient, head);
  const admin::RightsContext ctx{s.tables->records,
                                 s.config != nullptr && s.config->ExtFtpRight[0] == '1'};
  // Starts at 1 so that a refusal which leaves it untouched keeps the session open; a refusal
  // whose send failed ends it.
  int sent = 1;
  const admin::ReplySender send = [&s](const MsgType& type, const protocol::RequestHead& request,
                                       std::string_view code, std::string_view note) {
    return SendGateReply(s, type, request, code, note);
  };
  if (!admin::CheckRelayRight(who, head, data.bytes(), ctx, send, &sent)) return sent == 1 ? 1 : 0;
  if (SignClientRequest(s.link.fromClient, target.out, *key, party) != 1) return 1;
  return WriteCentral(target);
}

// A packet that cannot be reframed ends the session, whereas one that cannot be signed in
// SignedRelay is only dropped.
int PlainRelay(ServerLink& target, GateSession& s) {
  if (protocol::ReframeToCentral(s.link.fromClient, target.out) != 1) return 0;
  return WriteCentral(target);
}

}  // namespace

int SendToClient(GateSession& s) {
  protocol::SocketStream stream(s.sock);
  return protocol::SendClientPacket(stream, s.link);
}

int SendGateReply(GateSession& s, const MsgType& type, const protocol::RequestHead& head,
                  std::string_view retCode, std::string_view note) {
  protocol::SocketStream stream(s.sock);
  return protocol::SendReply(stream, s.link, type, head, retCode, note);
}

int SendGateReply(GateSession& s, const MsgType& type, const protocol::RequestHead& head,
                  protocol::Reply reply) {
  const protocol::ReplyText& row = protocol::ReplyOf(reply);
  return SendGateReply(s, type, head, row.code, row.note);
}

int DispatchClientPacket(GateSession& s) {
  MakeTimeStamp(s.link.lastActivity);
  // Done before the length check, so even a packet too short to dispatch counts as activity.
  StampListedActivity(s, s.link.lastActivity);
  unsigned char msg[protocol::MSGHEAD_LEN] = {};
  const int bodyLen = s.link.fromClient.GetSize() - TXB_LEN;
  if (bodyLen < 2) return 1;  // nothing to dispatch
  // A short packet fills only the front of msg and the rest stays zero: 60 bytes in all leave 43
  // for the message, and the head fields behind them read as NULs.
  s.link.fromClient.DiriToMemcpy(msg, TXB_LEN, std::min(bodyLen, protocol::MSGHEAD_LEN));
  const MsgType type = MsgType::At(msg);
  const protocol::RequestHead head = protocol::UnpackRequestHead(msg + 2);

  ServerLink* target = s.singleServer ? &s.single : nullptr;
  // With several servers, a type not starting with 'E' picks its server here. An 'E' type takes
  // the server already current, if there is one, so a type that is not local can still be relayed.
  if (!s.singleServer && type.code[0] != 'E') {
    if (ChooseServer(s.choice, s.link.fromClient) != 1) return ReplyNoServer(s, type);
    // The chosen server is not ready, so the request itself is handed to the reconnect together
    // with a way to answer the client. The session goes on whatever comes of it.
    if (s.choice.connected != kConnLoggedOn || s.choice.current == nullptr) {
      ClientAnswer answer{&s.link.toClient, SenderOf(s)};
      ReconnectServer(s.choice, *s.logon, s.link.fromClient, answer, 1);
      return 1;
    }
    target = &s.choice.current->link;
  } else if (!s.singleServer && s.choice.current != nullptr) {
    target = &s.choice.current->link;
  }

  const bool service = s.kind == kKindServiceProgram;
  // The sets follow the direction of the traffic: a service program answers requests, other
  // clients make them. kRequest54 is in both, since either side may send it.
  const bool signedType = service ? OneOf(type, {mt::kReply41, mt::kReply61, mt::kReply52, mt::kRequest54})
                                  : OneOf(type, {mt::kRequest40, mt::kRequest60, mt::kRequest50,
                                                 mt::kRequest54});
  if (signedType) {
    if (s.loggedIn != 1 || target == nullptr) return 1;
    return SignedRelay(s, *target, head);
  }
  // A service program's packets are all relayed, local types included, so the cases below are
  // reached only by the other kinds.
  if (service || !protocol::IsLocalType(type)) {
    if (s.loggedIn != 1 || target == nullptr) return 1;
    return PlainRelay(*target, s);
  }
  if (type == mt::kLocalRequest) return DispatchLocalService(s, head);
  if (type == mt::kLogout || type == mt::kCentralLogout) {
    // The logout answer goes out on an empty head, and its send result is ignored because the
    // session ends either way.
    const protocol::RequestHead empty{};
    SendGateReply(s, type == mt::kLogout ? mt::kLogoutReply : mt::kCentralLogoutReply, empty,
                  text::kBlankRetCode, text::kBlankNote);
    WriteGateLog("%s", type == mt::kLogout ? text::kOperatorLogout : text::kServerLogout);
    return 0;
  }
  return SendGateReply(s, mt::kLocalReply, head, protocol::Reply::kBadMsgType);
}

int DispatchCentralPacket(GateSession& s, ServerLink& link, const char* serverId) {
  // Every central message carries a whole head; one that ends before it cannot be
  // answered on its transaction, so the server connection ends and the session with it.
  const int dataLen = FrameDataLength(link.in);
  if (dataLen < protocol::MSGHEAD_LEN) {
    WriteGateLog(text::kCentralFrameShort, dataLen, serverId);
    return 0;
  }
  const std::string code = FrameCode(link.in);
  const MsgType type{{code[0], code[1]}};
  const bool service = s.kind == kKindServiceProgram;

  // Notes which server issued a transaction id, for the server choice of this session. Only a
  // "0000" reply carries an id worth keeping. The frame is not used up here and goes on through
  // the cases below.
  if (!service && !s.singleServer && type == mt::kTransIdReply) {
    unsigned char body[protocol::kHeadLen];
    if (link.in.DiriToMemcpy(body, kCentralHeadLen + 2, protocol::kHeadLen) == protocol::kHeadLen) {
      protocol::tagClientTransIdReply reply{};
      protocol::Convert(&reply, body, protocol::comfmt_TransIdRpy);
      if (std::memcmp(reply.RETCODE, "0000", 4) == 0)
        s.choice.transIds.Add(std::string_view(reply.TransId, 16), serverId);
    }
  }
  // SSL_get0_peer_certificate lends the certificate without adding a reference, so it must not be
  // freed here and is valid only while the connection holds it.
  const X509* peer = link.ssl ? SSL_get0_peer_certificate(link.ssl.get()) : nullptr;
  // A request that does not verify is dropped and the session goes on; the service program does
  // not see it.
  if (service && OneOf(type, {mt::kRequest40, mt::kRequest60, mt::kRequest50, mt::kRequest54})) {
    if (VerifyServerRequest(link.in, s.link.toClient, peer, GateSigLog(), PartyOf(s)) != 1) return 1;
    return SendToClient(s);
  }
  // The verifier is given a sender too, so it can answer the client itself; on any result but 1
  // nothing more is sent here.
  if (!service && OneOf(type, {mt::kReply41, mt::kReply61, mt::kReply52, mt::kReply56})) {
    if (VerifyServerReply(link.in, s.link.toClient, peer, GateSigLog(), PartyOf(s), SenderOf(s)) != 1)
      return 1;
    return SendToClient(s);
  }
  // The reset notice stops here, while its reply is logged and then passed on to the client like
  // an ordinary frame.
  if (!service && type == mt::kSslReset) {
    std::fputs(text::kSslResetPrint, stdout);
    return 1;
  }
  if (!service && type == mt::kSslResetReply) WriteGateLog("%s", text::kSslResetLog);
  if (protocol::ReframeToClient(link.in, s.link.toClient) != 1) return 0;
  return SendToClient(s);
}

}  // namespace tevo::gateway
