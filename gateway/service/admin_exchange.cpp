/*
 * Sends one administration request to a central server over the client session's own link and
 * waits for the answer. Exchange gets a usable link from LinkFor, builds the request head on it,
 * wraps head and body as a client packet and signs and sends that through the relay code. It then
 * reads frames from the same link, passing replies to earlier requests on to the client. Because
 * link buffers and routing state belong to the session, an exchange must not overlap other work on
 * it.
 */
#include "gateway/service/admin_exchange.h"

#include <openssl/ssl.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateway/central/message_exchange.h"
#include "gateway/central/relay_sign.h"
#include "gateway/central/sig_log.h"
#include "gateway/central/server_choice.h"
#include "gateway/central/transid.h"
#include "gateway/service/dispatch_client.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace {

using Stage = admin::CentralAnswer::Stage;
constexpr int kOtherFramesMax = 16;  // replies to earlier requests passed on while waiting

admin::CentralAnswer Failed(Stage stage, std::string reason = {}) {
  admin::CentralAnswer a;
  a.stage = stage;
  a.reason = std::move(reason);
  return a;
}

// The user code is a view into the session, so the party must not outlive it. The length stops at
// 8 characters even when UserId has no terminator within them.
RelayParty PartyOf(GateSession& s) {
  RelayParty party;
  party.userCode = std::string_view(s.UserId, strnlen(s.UserId, 8));
  party.transLog = s.tables != nullptr ? s.tables->transLog.get() : nullptr;
  return party;
}

// The request as a client packet: header, "40", head, body.
bool ClientFormPacket(const protocol::RequestHead& head, std::string_view body, protocol::DiriBuf& packet) {
  // MSGHEAD_LEN covers the two code characters as well as the head: a body of 100 bytes gives
  // MSGHEAD_LEN + 100 here, and the packet is TXB_LEN longer.
  const int bodyLen = protocol::MSGHEAD_LEN + static_cast<int>(body.size());
  const int total = protocol::TXB_LEN + bodyLen;
  if (packet.SetSize(total) != total) return false;
  unsigned char start[protocol::TXB_LEN + protocol::MSGHEAD_LEN] = {};
  protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(bodyLen)), start);
  start[protocol::TXB_LEN] = '4';
  start[protocol::TXB_LEN + 1] = '0';
  protocol::PackRequestHead(head, start + protocol::TXB_LEN + 2);
  return packet.MemcpyToDiri(0, start, static_cast<int>(sizeof start)) == static_cast<int>(sizeof start) &&
         (body.empty() || packet.MemcpyToDiri(static_cast<int>(sizeof start), body.data(), static_cast<int>(body.size())) ==
                              static_cast<int>(body.size()));
}

bool IsUp(const ServerConn& c) { return c.done.load() == 1 && c.state.load() == kConnLoggedOn; }

std::string TrimRight(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string{} : std::string(s.substr(0, e + 1));
}

// The link of the server for the service, up; nullptr with the stage that failed.
ServerLink* LinkFor(GateSession& s, std::string_view service, std::string_view type, Stage* failed,
                    const char** userFlag, std::string* serverId) {
  // With a single server there is no routing and no reconnecting: a missing TLS connection fails
  // at once.
  if (s.singleServer) {
    *userFlag = s.UserFlag;
    *serverId = s.choice.currentServer;
    if (!s.single.ssl) {
      *failed = Stage::kRelink;
      return nullptr;
    }
    return &s.single;
  }
  std::string name(service);
  // Pads the service name to 16 characters, and cuts a longer one to that length.
  name.resize(16, ' ');
  if (ChooseRoute(s.choice, protocol::service::kHalvik, name, type, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10)) != 1) {
    *failed = Stage::kNoServer;
    return nullptr;
  }
  // Looks the connection up through s.choice, so it has to come after ChooseRoute.
  ServerConn* conn = FindServerConn(s.choice);
  if (conn == nullptr) {
    *failed = Stage::kNoServer;
    return nullptr;
  }
  if (!IsUp(*conn)) {
    const ClientAnswer none{};
    // The state is tested again after the reconnect, so a return of 1 alone does not count as a
    // link that is up.
    if (s.logon == nullptr || ReconnectServer(s.choice, *s.logon, s.link.fromClient, none, 0) != 1 || !IsUp(*conn)) {
      *failed = Stage::kRelink;
      return nullptr;
    }
  }
  *userFlag = conn->UserFlag;
  *serverId = conn->serverId;
  return &conn->link;
}

admin::CentralAnswer Exchange(GateSession& s, std::string_view service, std::string_view type,
                              std::string_view body) {
  Stage failed = Stage::kAnswered;
  const char* userFlag = "";
  std::string serverId;
  ServerLink* link = LinkFor(s, service, type, &failed, &userFlag, &serverId);
  if (link == nullptr) return Failed(failed);
  if (link->inProgress) return Failed(Stage::kSend);  // a frame is half received on it

  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an
  // empty name. The copies also supply the terminator that c_str needs and a view may lack.
  const std::string svc(service.substr(0, service.find_last_not_of(' ') + 1));
  const std::string typ(type);
  protocol::RequestHead head{};
  char msg[kTransIdMsgLen] = {};
  const TransIdSession ids{link->ssl.get(), userFlag, s.siteCode, s.UserId};
  if (BuildRequestHead(ids, svc.c_str(), typ.c_str(), &head, msg) != 1) return Failed(Stage::kTransId, msg);
  // Set once the head has been built; it counts the body alone, without code or head.
  protocol::SetDataSize(head.DataSize, static_cast<int>(body.size()));

  // The request goes the way of a client's: signed when its id asks for it, and recorded.
  if (s.tables == nullptr) return Failed(Stage::kSend);
  protocol::DiriBuf packet;
  if (!ClientFormPacket(head, body, packet)) return Failed(Stage::kSend);
  const RelayParty party = PartyOf(s);
  // Signing fills link->out, which is then sent; if signing fails, nothing goes out.
  if (SignClientRequest(packet, link->out, s.tables->secure.key, party) != 1 ||
      SendToHalvik(link->ssl.get(), link->out) != 1)
    return Failed(Stage::kSend);

  for (int other = 0;; ++other) {
    if (RecvReplyFromHalvik(link->ssl.get(), link->in) != 1) return Failed(Stage::kReceive);
    unsigned char wire[protocol::kHeadLen] = {};
    // The reply head starts after the central head and the two code characters.
    const int at = protocol::kCentralHeadLen + 2;
    if (FrameCode(link->in).size() != 2 ||
        link->in.DiriToMemcpy(wire, at, protocol::kHeadLen) != protocol::kHeadLen)
      return Failed(Stage::kHead);
    const protocol::ReplyHead reply = protocol::UnpackReplyHead(wire);
    if (std::memcmp(reply.TransId, head.TransId, sizeof head.TransId) != 0 && other < kOtherFramesMax) {
      // A reply to an earlier request of this session: it goes on to the client.
      if (DispatchCentralPacket(s, *link, serverId.c_str()) != 1) return Failed(Stage::kReceive);
      continue;
    }
    if (reply.SigFlag == '1') {
      // A signed answer is verified (and logged) as a relayed reply is.
      protocol::DiriBuf checked;
      // A borrowed pointer that must not be freed; it is null when the server presented no
      // certificate.
      const X509* peer = link->ssl ? SSL_get0_peer_certificate(link->ssl.get()) : nullptr;
      if (VerifyServerReply(link->in, checked, peer, GateSigLog(), party, [](protocol::DiriBuf&) { return 1; }) != 1)
        return Failed(Stage::kHead);
    }
    admin::CentralAnswer a;
    a.retCode = std::string(protocol::FieldText(reply.RETCODE));
    a.note = TrimRight(protocol::FieldText(reply.Note));
    const int size = protocol::DataSizeOf(reply.DataSize);
    const int avail = FrameDataLength(link->in) - 2 - protocol::kHeadLen;
    // Limits the stated size to what the frame holds: 500 stated with 320 present gives 320, and a
    // negative size or a frame with no room for data gives 0.
    const int n = size < 0 ? 0 : (size < avail ? size : (avail > 0 ? avail : 0));
    a.data.resize(static_cast<std::size_t>(n));
    if (n > 0 && link->in.DiriToMemcpy(a.data.data(), at + protocol::kHeadLen, n) != n) return Failed(Stage::kHead);
    return a;
  }
}

}  // namespace

// The closure holds the session by reference, so it must not be called after the session has gone.
admin::CentralExchange SessionExchange(GateSession& s) {
  return [&s](std::string_view service, std::string_view type, std::string_view body) {
    return Exchange(s, service, type, body);
  };
}

}  // namespace tevo::gateway
