/*
 * Finds the central server connection that carries a client packet and brings a dropped one back.
 * ChooseServer takes the packet's type and head, gets a server id from the route list or from the
 * transaction id map, and leaves it in currentServer; TakeConn then turns that name into a
 * ServerConn and copies its state and UserFlag into the choice. ReconnectServer works on the name
 * left there, so a choice has to come first. The atomics done and state are shared with a
 * connection's login thread, which owns the link until done is 1.
 */
#include "gateway/central/server_choice.h"

#include <cstring>
#include <ctime>
#include <random>

#include "gateway/central/client_server_texts.h"
#include "platform/logsink.h"
#include "platform/sync.h"
#include "protocol/comfmt.h"
#include "protocol/packet_header.h"
#include "protocol/reply_builder.h"

namespace tevo::gateway {
namespace {

namespace text = client_link_text;
using platform::LogText;
using protocol::TXB_LEN;

constexpr int kBody = TXB_LEN;            // message type in a client packet
constexpr int kHeadAt = TXB_LEN + 2;      // request head / transaction-id request
// This offset and the next count from kHeadAt, not from the start of the packet.
constexpr int kNamedInTransId = 64;       // server named in a "22" request
constexpr int kNamedInNote = 86 + 8;      // Note characters 8-17 of a request head
constexpr int kReconnectPollMs = 10;
constexpr int kReconnectWaitMs = 80000;

// A fixed-width field compared on its full width: the text padded with spaces.
bool Same(std::string_view a, std::string_view b, std::size_t width) {
  // A NUL counts as a space at its own position and anything past width is ignored, so "AB" equals
  // "AB\0\0" at width 4.
  for (std::size_t i = 0; i < width; ++i) {
    const char x = i < a.size() && a[i] != '\0' ? a[i] : ' ';
    const char y = i < b.size() && b[i] != '\0' ? b[i] : ' ';
    if (x != y) return false;
  }
  return true;
}

// The length is bounded by cap because a field filled to its full width need not end in a NUL.
std::string_view View(const char* s, std::size_t cap) { return {s, strnlen(s, cap)}; }

// At most 10 of the 11 bytes are written after clearing, so the name always ends in a NUL. The
// clearing comes first, so id must not point into currentServer itself.
void SetCurrentName(CentralChoice& choice, std::string_view id) {
  std::memset(choice.currentServer, 0, sizeof choice.currentServer);
  std::memcpy(choice.currentServer, id.data(), std::min<std::size_t>(id.size(), kServerIdLen));
}

void ClearCurrent(CentralChoice& choice) {
  choice.current = nullptr;
  std::memset(choice.currentServer, 0, sizeof choice.currentServer);
  choice.connected = 0;
}

// Makes the connection of the current server name current when it is logged on; copies
// its state and UserFlag. nullptr when the session has no such connection.
ServerConn* TakeConn(CentralChoice& choice) {
  ServerConn* conn = FindServerConn(choice);
  if (conn == nullptr) return nullptr;
  // A connection whose login thread still runs belongs to that thread.
  const int state = conn->done.load() == 1 ? conn->state.load() : kConnConnecting;
  // The state is stored even when the connection is not logged on. The caller then gets 1 with
  // current still null from ClearCurrent, and connected tells why.
  choice.connected = state;
  if (state == kConnLoggedOn) choice.current = conn;
  std::memcpy(choice.UserFlag, conn->UserFlag, sizeof choice.UserFlag);
  return conn;
}

int RouteAndTake(CentralChoice& choice, std::string_view domain, std::string_view name,
                 std::string_view type, std::string_view named) {
  if (ChooseRoute(choice, domain, name, type, named) != 1) return 0;
  return TakeConn(choice) != nullptr ? 1 : 0;
}

std::string_view NamedIn(const protocol::DiriBuf& packet, int at, char (&buf)[kServerIdLen]) {
  std::memset(buf, 0, sizeof buf);
  // A short read becomes all NUL, which ChooseRoute takes as no server named. The returned view
  // points into the caller's buf and lives only as long as it does.
  if (packet.DiriToMemcpy(buf, at, kServerIdLen) != kServerIdLen) std::memset(buf, 0, sizeof buf);
  return {buf, kServerIdLen};
}

}  // namespace

int ChooseRoute(CentralChoice& choice, std::string_view domain, std::string_view name,
                std::string_view type, std::string_view namedServer) {
  const ServiceRouteEntry* hit = nullptr;
  // Both tests are made on each entry in turn, so list order decides: a "*ALL" entry standing
  // before an exact one wins. The "*ALL" test does not look at the type.
  for (const ServiceRouteEntry& e : choice.routes) {
    if (Same(e.ServiceDomain, domain, 16) && Same(e.ServiceName, name, 16) &&
        Same(e.ServiceType, type, 2)) {
      hit = &e;
      break;
    }
    if (std::strncmp(e.ServiceDomain, "*ALL", 4) == 0 && Same(e.ServiceName, name, 16) &&
        !Same(domain, protocol::service::kHalvik, 16)) {
      hit = &e;
      break;
    }
  }
  // The "**" entries are tried only after the whole list gave nothing above, so their place in the
  // list cannot put them ahead of a closer match.
  if (hit == nullptr) {
    for (const ServiceRouteEntry& e : choice.routes) {
      if (Same(e.ServiceDomain, domain, 16) && Same(e.ServiceName, name, 16) &&
          Same(e.ServiceType, "**", 2)) {
        hit = &e;
        break;
      }
    }
  }
  // With no route at all, the first main server is named whether or not it is logged on; TakeConn
  // finds out its state later.
  if (hit == nullptr) {
    for (const ServerInfo& s : choice.serverList) {
      if (s.mainFlag == 1) {
        SetCurrentName(choice, View(s.id, sizeof s.id));
        return 1;
      }
    }
    return 0;
  }
  // Server type 'S' is tested before the other relations, so such an entry gives its own server
  // even with relation '1' or '2'.
  if (hit->relationType == '0' || hit->serverType == 'S') {
    SetCurrentName(choice, View(hit->serverId, sizeof hit->serverId));
    return 1;
  }
  if (hit->relationType == '1') {
    // done is tested before state, as a connection still in its login thread must not be picked.
    // With three candidates and a draw of 7, index 7 % 3 = 1 is taken.
    std::vector<const ServerConn*> up;
    for (const ServerConnPtr& c : choice.servers)
      if (c->done.load() == 1 && c->state.load() == kConnLoggedOn) up.push_back(c.get());
    if (up.empty()) return 0;
    static thread_local std::minstd_rand gen(static_cast<unsigned>(std::time(nullptr)));
    const ServerConn* pick = up[gen() % up.size()];
    SetCurrentName(choice, View(pick->serverId, sizeof pick->serverId));
    return 1;
  }
  if (hit->relationType == '2') {
    // An empty view also leaves allNul true and gives 0. One byte other than NUL is enough for the
    // field to count as a name.
    bool allNul = true;
    for (char c : namedServer.substr(0, kServerIdLen)) allNul = allNul && c == '\0';
    if (allNul) return 0;
    SetCurrentName(choice, namedServer.substr(0, kServerIdLen));
    return 1;
  }
  return 0;
}

ServerConn* FindServerConn(const CentralChoice& choice) {
  // Compared with padding, so a stored id filled up with spaces matches a current name that ends
  // in NULs.
  for (const ServerConnPtr& c : choice.servers)
    if (Same(View(c->serverId, sizeof c->serverId), choice.currentServer, kServerIdLen))
      return c.get();
  return nullptr;
}

int ChooseServer(CentralChoice& choice, protocol::DiriBuf& fromClient) {
  unsigned char typeBytes[2] = {};
  if (fromClient.DiriToMemcpy(typeBytes, kBody, 2) != 2) return 0;
  const protocol::MsgType type = protocol::MsgType::At(typeBytes);
  // From here on a return of 0 leaves current null, so the connection of the previous packet
  // cannot be used by mistake.
  ClearCurrent(choice);
  unsigned char wire[protocol::kHeadLen];
  if (fromClient.DiriToMemcpy(wire, kHeadAt, protocol::kHeadLen) != protocol::kHeadLen) return 0;
  char named[kServerIdLen];

  if (type == protocol::msgtype::kTransIdRequest) {
    protocol::TransIdRequest req{};
    protocol::Convert(&req, wire, protocol::comfmt_TransIdReqIn);
    if (RouteAndTake(choice, req.ServiceDomain, req.ServiceName, req.ServiceType,
                     NamedIn(fromClient, kHeadAt + kNamedInTransId, named)) != 1)
      return 0;
    // The central side sees its own identifier of the session.
    char flag[8];
    // The flag goes out as exactly 8 bytes padded with spaces, "AB12" as "AB12" and four blanks.
    // This must follow RouteAndTake, which puts the chosen connection's UserFlag into the choice.
    std::memset(flag, ' ', sizeof flag);
    std::memcpy(flag, choice.UserFlag, strnlen(choice.UserFlag, sizeof flag));
    return fromClient.MemcpyToDiri(kHeadAt, flag, sizeof flag) < 0 ? 0 : 1;
  }
  const protocol::RequestHead head = protocol::UnpackRequestHead(wire);
  // The first 16 bytes of the head are the transaction id. Sixteen '0' characters mean that no
  // server has issued one yet, so the route decides as for a first request.
  const bool zeroId = std::string_view(reinterpret_cast<const char*>(wire), 16) ==
                      std::string_view("0000000000000000");
  if (choice.kind == kKindServiceProgram || zeroId)
    return RouteAndTake(choice, head.ServiceDomain, head.ServiceName, head.ServiceType,
                        NamedIn(fromClient, kHeadAt + kNamedInNote, named));
  // A request with a real id must return to the server that issued it; an id missing from the map
  // gives 0 and does not fall back to the routes.
  const char* server = choice.transIds.Find(std::string_view(reinterpret_cast<const char*>(wire), 16));
  if (server == nullptr) return 0;
  SetCurrentName(choice, View(server, 11));
  return TakeConn(choice) != nullptr ? 1 : 0;
}

int SelectServiceServer(CentralChoice& choice, std::string_view domain, std::string_view name) {
  ClearCurrent(choice);
  // Ten NULs stand for no named server, so a route of relation '2' gives 0 here.
  return RouteAndTake(choice, domain, name, "**", std::string_view("\0\0\0\0\0\0\0\0\0\0", 10));
}

namespace {

// "E998" / "E999" to the client: a "23" record for a "22" request, a "41" reply otherwise.
void Answer(const ClientAnswer& answer, const protocol::DiriBuf& fromClient, protocol::Reply code) {
  // Without a buffer or a send function, or with a packet too short for its head, nothing is
  // answered.
  if (answer.toClient == nullptr || !answer.send) return;
  unsigned char typeBytes[2] = {};
  unsigned char wire[protocol::kHeadLen] = {};
  if (fromClient.DiriToMemcpy(typeBytes, kBody, 2) != 2 ||
      fromClient.DiriToMemcpy(wire, kHeadAt, protocol::kHeadLen) != protocol::kHeadLen)
    return;
  const protocol::ReplyText& row = protocol::ReplyOf(code);
  const std::string note(row.note);
  const std::string ret(row.code);
  if (protocol::MsgType::At(typeBytes) == protocol::msgtype::kTransIdRequest) {
    protocol::TransIdRequest req{};
    protocol::Convert(&req, wire, protocol::comfmt_TransIdReqIn);
    TransIdErrorReply(answer.toClient, answer.send, "23", req, ret.c_str(), note.c_str());
    return;
  }
  const protocol::RequestHead head = protocol::UnpackRequestHead(wire);
  if (protocol::BuildReply(*answer.toClient, protocol::msgtype::kReply41, head, code) == 1)
    answer.send(*answer.toClient);
}

void DropLink(ServerLink& link) {
  // The SSL session goes before the socket it runs on is closed.
  link.ssl.reset();
  link.sock.Close();
  link.inProgress = false;
  link.stored = 0;
}

}  // namespace

int ReconnectServer(CentralChoice& choice, const ClientLogonParams& params,
                    const protocol::DiriBuf& fromClient, const ClientAnswer& answer,
                    int replyFlag) {
  ServerConn* conn = FindServerConn(choice);
  if (conn == nullptr) {
    if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kCannotConnect);
    return 0;
  }
  const auto makeCurrent = [&] {
    choice.current = conn;
    choice.connected = kConnLoggedOn;
    std::memcpy(choice.UserFlag, conn->UserFlag, sizeof choice.UserFlag);
  };
  // With done at 1 the login thread has let go of the link, so this thread may rebuild it. Both
  // failure paths below drop the link and set the state back to kConnDown, so a later call can try
  // again.
  if (conn->done.load() == 1 && conn->state.load() == kConnDown) {
    conn->state.store(kConnConnecting);
    char msg[kConnectMsgLen] = {};
    DropLink(conn->link);
    if (CreateServerSsl(msg, conn->link.ssl, params.ctx(), conn->link.sock, conn->serverId,
                        params.addrList()) != 1) {
      DropLink(conn->link);
      conn->state.store(kConnDown);
      LogText("%s", text::kCreateSslError);
      if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kCannotConnect);
      return 0;
    }
    if (ServerConnLogon(params, *conn) != 1) {
      DropLink(conn->link);
      conn->state.store(kConnDown);
      LogText("%s", text::kCannotLoginHalvik);
      if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kCannotConnect);
      return 0;
    }
    // CreateServerSsl leaves the socket blocking for the logon. It is switched back before the
    // state says logged on, so whoever sees that state finds the link ready.
    conn->link.sock.SetNonBlocking(true);
    conn->state.store(kConnLoggedOn);
    if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kReconnected);
    makeCurrent();
    return 1;
  }
  if (conn->state.load() == kConnConnecting || conn->done.load() != 1) {
    // Another thread (the connection's login thread) is connecting it.
    for (int waited = 0; waited < kReconnectWaitMs; waited += kReconnectPollMs) {
      // Any other state keeps the loop waiting. It makes at most 80000 / 10 = 8000 rounds.
      if (conn->done.load() == 1) {
        const int state = conn->state.load();
        if (state == kConnDown) {
          if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kCannotConnect);
          return 0;
        }
        if (state == kConnLoggedOn) {
          if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kReconnected);
          makeCurrent();
          return 1;
        }
      }
      platform::Sleep(kReconnectPollMs);
    }
    if (replyFlag == 1) Answer(answer, fromClient, protocol::Reply::kCannotConnect);
    // The login thread still owns the connection's link: it is left to that thread.
    return 0;
  }
  return 0;
}

}  // namespace tevo::gateway
