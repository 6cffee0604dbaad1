#pragma once
// Server sessions to the central servers: the SSL session over a connection of the
// address list, the logon and logoff exchanges, the renewal of the SSL state on the same
// connection (SSL reset), the choice of server and the gateway's own logon cycle
// (LoginToServers). The client session's logons (SessionLogon, ServerConnLogon,
// ServerLoginThread) and relay loop are built on LogonExchange, the LoginReply builders,
// CreateServerSsl, SslReset and ServerLogoff below.

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#include "gateway/central/connect.h"
#include "gateway/central/message_exchange.h"
#include "gateway/central/server_session_records.h"
#include "gateway/common/message_buffer.h"
#include "platform/sync.h"
#include "protocol/link_records.h"

namespace tevo::gateway {

// Session kinds of the logon (those of the client session record).
inline constexpr int kKindOperator = 0;
inline constexpr int kKindServiceProgram = 3;

// ServerConn states.
inline constexpr int kConnDown = 0;
inline constexpr int kConnLoggedOn = 1;
inline constexpr int kConnConnecting = 2;

// One server connection of a client session that talks to several servers.
struct ServerConn {
  ServerLink link;
  char serverId[12] = {};      // the ServerInfo id, "%-10s"
  int mainFlag = 0;            // 1 for the main server
  std::atomic<int> state{kConnDown};
  std::atomic<int> done{0};    // 1 when its login thread has finished
  char UserFlag[9] = {};
  // The UserFlag of its last successful logon, space-padded to 8 bytes in one word (0 while
  // none), for threads other than the one that logs it on (the business-hall token check).
  std::atomic<std::uint64_t> listedFlag{0};
  char logonTime[15] = {};     // "%04d%02d%02d%02d%02d%02d"
  char lastActive[15] = {};
  char message[66] = {};       // logon refusal or connection error, at most 65 characters
};

// 8 bytes of a UserFlag as one word, as ServerConn::listedFlag holds it.
inline std::uint64_t PackUserFlag(const char* flag) {
  std::uint64_t word = 0;
  std::memcpy(&word, flag, 8);
  return word;
}

// Opens an SSL session to server serverId over one of its addresses in addrList: connect,
// SSL session from ctx, client handshake (the server's certificate verified against the
// authority file; a server that does not finish the handshake within 30 seconds is a
// connection failure ("SSL连接失败: ..."), and a stop request ends the wait with "User
// stop TEVOGate servcie"). 1 with ssl and sock set (blocking socket); 0 with the reason in
// msg and nothing left open.
int CreateServerSsl(MsgBuf& msg, SslPtr& ssl, SSL_CTX* ctx, platform::net::Socket& sock,
                    const char* serverId, const AddrList& addrList);

// What a logon request carries besides the certificate's identifier.
struct LogonFields {
  const char* userCode = "";      // the logging-on user (the site code for the gateway)
  const char* gatePassword = "";  // the gateway password given at service start
  const char* serviceDomain = "";  // a service session's (kind 3), else blank
  const char* serviceName = "";
  const char* productId = "";     // 8 characters, followed by the 7-character version
  const char* version = "";
  bool serviceSession = false;    // "14" / "15" in place of "10" / "11"
};

// The logon exchange on ssl with the link's buffers: "10" ("14") with the certificate's
// identifier and fields, then the reply, which must be "11" ("15") with a whole body.
// certFailLine is the line logged when the session has no certificate. 1 with *reply
// filled (Status not yet looked at), 0 when the exchange failed.
int LogonExchange(SSL* ssl, protocol::DiriBuf& out, protocol::DiriBuf& in,
                  const LogonFields& fields, LogonReply* reply, const char* certFailLine);

// The gateway's logon reply as its callers use it.
struct GateLogonReply {
  LogonReply reply{};
  char UserFlag[9] = {};
  char SiteCode[9] = {};
  char ConfigVersion[11] = {};  // the first 10 characters of Message
};

// The gateway's own logon ("DODI0001" "1.70.00") as siteCode with password. 1 logged on
// (out filled); 0 failed or refused (out->reply.Message holds the refusal when one came).
int GateLogon(SSL* ssl, const char* siteCode, const char* password, GateLogonReply* out);

// Logs userCode off: "12" ("16" for kind 3) with the site code in the first field and
// `third` in the third; waits at most 200 ms for the reply, which is read and ignored.
// 1 sent, 0 the send failed.
int ServerLogoff(SSL* ssl, const char* siteCode, const char* userCode, const char* third,
                 int kind);

// The client's login reply ("E1" / "E9") from a central logon reply: on 'S' the reply's
// fields with GateVersion "0.1", the site code and kind as a byte 0-3; on a refusal the
// reply's status and fields with UserKind '0'.
void MakeLoginReply(const LogonReply& reply, int kind, const char* siteCode,
                    protocol::LoginReply* out);
// The refusal when no server session could be made: Status 'F', blank identifiers and the
// error text (78 characters or more: the first 74 and "...").
void MakeLoginRefusal(const char* message, protocol::LoginReply* out);

// Renews the SSL state on the link's TCP connection: "20", frames up to "21" dispatched as
// in normal relaying, then a new SSL session and handshake from ctx; the socket ends
// non-blocking. 1 renewed, 0 failed (the session must end). The two forms use the
// receive of their caller's form.
// Every wait of the reset also looks at watch (the session's stop request, its client).
int SslReset(RelayLoopForm, ServerLink& link, SSL_CTX* ctx, const FrameDispatch& dispatch,
             const FrameWatch& watch = {});
int SslReset(SessionThreadForm, ServerLink& link, SSL_CTX* ctx, const FrameDispatch& dispatch,
             const FrameWatch& watch = {});

// The server connections of a client session that talks to several servers.
using ServerConnList = PtrList<ServerConn>;

// SslReset (session-thread form) on every logged-on connection of conns; select makes the
// connection the session's current one and gives the dispatcher for its frames.
// Connections that are down or still being connected by their login thread are left
// alone. A failed reset sets the connection's state to down. 1 when at least one
// connection was renewed, 0 none.
int SslResetAll(ServerConnList& conns, SSL_CTX* ctx,
                const std::function<FrameDispatch(ServerConn&)>& select,
                const FrameWatch& watch = {});

// Mode 1: the first server whose main flag is 1; mode 0: a random one. 1 with *rec and
// *index set, 0 none.
int PickServer(const ServerList& list, int mode, ServerInfoPtr* rec, int* index);

// The gateway's own session while LoginToServers runs its tasks.
struct GateTaskSession {
  SSL* ssl = nullptr;
  ServerLink* link = nullptr;
  char userCode[9] = {};  // the site code
  char siteCode[9] = {};
  char UserFlag[9] = {};
  const GateLogonReply* logon = nullptr;
};

// The tasks of the maintenance thread that LoginToServers runs after its logon: those on
// the logged-on session (device report, user lists, address file) and those after the
// logoff (configuration files). Each returns the result of its mode.
struct LoginTasks {
  std::function<int(GateTaskSession& session, int mode, bool mainServer, MsgBuf& msg)> onSession;
  std::function<int(int mode, bool mainServer, MsgBuf& msg)> afterLogoff;
};

// Logs on to one server of the list (the main server first, then the others at random),
// runs the tasks of mode and logs off. -1 when no server could be logged on to (msg holds
// the last reason); otherwise the tasks' result (mode 0: 0; without tasks: 0).
int LoginToServers(MsgBuf& msg, const char* siteCode, const char* password, SSL_CTX* ctx,
                   const ServerList& servers, const AddrList& addrList, int mode,
                   const LoginTasks* tasks = nullptr);

}  // namespace tevo::gateway
