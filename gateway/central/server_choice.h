#pragma once
// The choice of central server for a request of a multi-server client session: the route
// choice over the session's route list, the server that issued a request's transaction
// id, the server of a service program, and the reconnection of a chosen connection that
// has dropped (answered to the client with "E998" or "E999").

#include <string_view>
#include <vector>

#include "gateway/central/client_server_login.h"
#include "gateway/central/relay_sign.h"
#include "gateway/central/srv_dir.h"
#include "gateway/central/transid.h"
#include "protocol/diri_buf.h"

namespace tevo::gateway {

inline constexpr int kServerIdLen = 10;

// The server-choice state of a client session; owned by the session thread.
struct CentralChoice {
  int kind = 0;                                 // the session kind
  std::vector<ServiceRouteEntry> routes;        // the session's copy of the route list
  std::vector<ServerInfo> serverList;           // the process-wide servers, for the fall-back
  std::vector<ServerConnPtr> servers;           // one entry per central server
  ServerConn* current = nullptr;                // connection of the packet in hand
  char currentServer[kServerIdLen + 1] = {};    // its server id
  char UserFlag[9] = {};                        // of that connection
  int connected = 0;                            // its state when it was chosen
  TransIdMap transIds;
};

// Route choice (full-width comparisons): an entry for domain, name and type; an entry of a
// "*ALL" domain for the name (not for the domain "HALVIK"); an entry for domain and name
// with type "**"; else the first server of serverList whose main flag is 1. A selected
// entry gives its server (relation '0' or server type 'S'), a random logged-on server of
// `servers` (relation '1'), or the server the client named (relation '2': namedServer, 10
// bytes, none when all are NUL). 1 with choice.currentServer set, 0 none.
int ChooseRoute(CentralChoice& choice, std::string_view domain, std::string_view name,
                std::string_view type, std::string_view namedServer);

// The connection whose server id is the current server name, or nullptr.
ServerConn* FindServerConn(const CentralChoice& choice);

// Chooses the server of the client request in fromClient (a deciphered client packet): for
// "22" and for service sessions by route (a "22" request's UserFlag is rewritten in the
// packet with the chosen connection's); for other requests by the server that issued the
// transaction id (sixteen '0' route like "22"). 1 with choice.current set when that
// connection is logged on and choice.connected its state; 0 no server for the request.
int ChooseServer(CentralChoice& choice, protocol::DiriBuf& fromClient);

// The connection of the route for domain and name (type "**"). 1 set, 0 not found.
int SelectServiceServer(CentralChoice& choice, std::string_view domain, std::string_view name);

// Where the answers of the reconnection go: the session's client buffer and its send.
struct ClientAnswer {
  protocol::DiriBuf* toClient = nullptr;
  ClientSend send;
};

// Re-establishes the chosen connection when it is down (or waits up to 80 s while another
// thread connects it): "E999" "连接服务器成功，请重新发起业务！" when it is up again, "E998"
// "无法连接服务器！" when not ("23" replies for "22" requests, "41" otherwise), answered only
// when replyFlag is 1. 1 the connection is up and current, 0 not.
int ReconnectServer(CentralChoice& choice, const ClientLogonParams& params,
                    const protocol::DiriBuf& fromClient, const ClientAnswer& answer,
                    int replyFlag);

}  // namespace tevo::gateway
