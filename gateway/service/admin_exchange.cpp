#include "gateway/service/admin_exchange.h"

#include <cstring>
#include <string>
#include <vector>

#include "gateway/central/message_exchange.h"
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

bool IsUp(const ServerConn& c) { return c.done.load() == 1 && c.state.load() == kConnLoggedOn; }

std::string TrimRight(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string{} : std::string(s.substr(0, e + 1));
}

// The link of the server for the service, up; nullptr with the stage that failed.
ServerLink* LinkFor(GateSession& s, std::string_view service, std::string_view type, Stage* failed,
                    const char** userFlag, std::string* serverId) {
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
  name.resize(16, ' ');
  if (ChooseRoute(s.choice, protocol::service::kHalvik, name, type, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10)) != 1) {
    *failed = Stage::kNoServer;
    return nullptr;
  }
  ServerConn* conn = FindServerConn(s.choice);
  if (conn == nullptr) {
    *failed = Stage::kNoServer;
    return nullptr;
  }
  if (!IsUp(*conn)) {
    const ClientAnswer none{};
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

  const std::string svc(service.substr(0, service.find_last_not_of(' ') + 1));
  const std::string typ(type);
  protocol::RequestHead head{};
  char msg[kTransIdMsgLen] = {};
  const TransIdSession ids{link->ssl.get(), userFlag, s.siteCode, s.UserId};
  if (BuildRequestHead(ids, svc.c_str(), typ.c_str(), &head, msg) != 1) return Failed(Stage::kTransId, msg);
  protocol::SetDataSize(head.DataSize, static_cast<int>(body.size()));

  std::vector<unsigned char> data(protocol::kHeadLen + body.size());
  protocol::PackRequestHead(head, data.data());
  std::memcpy(data.data() + protocol::kHeadLen, body.data(), body.size());
  if (MakeCentralFrame(link->out, "40", data.data(), static_cast<int>(data.size())) != 1 ||
      SendToHalvik(link->ssl.get(), link->out) != 1)
    return Failed(Stage::kSend);

  for (int other = 0;; ++other) {
    if (RecvReplyFromHalvik(link->ssl.get(), link->in) != 1) return Failed(Stage::kReceive);
    unsigned char wire[protocol::kHeadLen] = {};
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
    admin::CentralAnswer a;
    a.retCode = std::string(protocol::FieldText(reply.RETCODE));
    a.note = TrimRight(protocol::FieldText(reply.Note));
    const int size = protocol::DataSizeOf(reply.DataSize);
    const int avail = FrameDataLength(link->in) - 2 - protocol::kHeadLen;
    const int n = size < 0 ? 0 : (size < avail ? size : (avail > 0 ? avail : 0));
    a.data.resize(static_cast<std::size_t>(n));
    if (n > 0 && link->in.DiriToMemcpy(a.data.data(), at + protocol::kHeadLen, n) != n) return Failed(Stage::kHead);
    return a;
  }
}

}  // namespace

admin::CentralExchange SessionExchange(GateSession& s) {
  return [&s](std::string_view service, std::string_view type, std::string_view body) {
    return Exchange(s, service, type, body);
  };
}

}  // namespace tevo::gateway
