#pragma once
// The client session's logons to the central side: the single-server logon that answers
// the client at once (SessionLogon), the logon of one server connection of a
// multi-server session (ServerConnLogon) and the thread that opens and logs on one such
// connection (ServerLoginThread), the refusal sent when no logon could be made
// (LogonReplyError).
//
// Ownership: a login thread holds only shared pointers to its ServerConn and to the
// session's immutable logon parameters, never the session record; so a thread that the
// session abandons (after its 80-second or 30-second wait) can finish at any time later
// without touching a session that has ended, and it takes no lock of the session.

#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <vector>

#include "gateway/central/connect.h"
#include "gateway/central/server_session.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {

// What a client session's logons need, copied from the session once and never changed:
// shared read-only by the session thread and its login threads.
class ClientLogonParams {
 public:
  // addrs: the address entries of the session (copied); ctx: the shared SSL context (a
  // reference is taken, so it outlives the shared context's release at shutdown).
  ClientLogonParams(int kind, const char* userCode, const char* siteCode,
                    const char* gatePassword, const char* serviceDomain,
                    const char* serviceName, const char* productId, const char* version,
                    SSL_CTX* ctx, const std::vector<ServerAddr>& addrs);
  ~ClientLogonParams();
  ClientLogonParams(const ClientLogonParams&) = delete;
  ClientLogonParams& operator=(const ClientLogonParams&) = delete;

  int kind;
  char userCode[9] = {};
  char siteCode[9] = {};
  char gatePassword[9] = {};
  char serviceDomain[17] = {};
  char serviceName[17] = {};
  char productId[9] = {};
  char version[8] = {};

  SSL_CTX* ctx() const { return ctx_; }
  const AddrList& addrList() const { return addrList_; }
  // The logon fields of a request as this user (a service session for kind 3).
  LogonFields Fields() const;

 private:
  SSL_CTX* ctx_;
  std::vector<ServerAddr> addrs_;
  AddrList addrList_;  // the same entries, as the connect takes them
};

using ClientLogonParamsPtr = std::shared_ptr<const ClientLogonParams>;
using ServerConnPtr = std::shared_ptr<ServerConn>;

// Sends the client its login reply as message type `type` ("E1" / "E9"). 1 sent, 0 not.
using LoginReplySend =
    std::function<int(const protocol::MsgType& type, const protocol::LoginReply& reply)>;

// The single-server logon on link: the request as params' user, the LoginReply built from
// the central reply and sent ("E9" for a service session on 'S', "E1" otherwise; a refusal
// logged "LogonReply Error:%s"). 1 logged on and the reply sent, with UserFlag (9 bytes)
// and the login time (15 bytes) filled; 0 refused or failed.
int SessionLogon(const ClientLogonParams& params, ServerLink& link, const LoginReplySend& send,
                 char* UserFlag, char* loginTime);

// The logon of one server connection: UserFlag and the message (at most 62 characters) kept
// in conn; on 'S' its logon and last-activity times set. 1 logged on, 0 not. The central
// reply stays in conn.link.in for the client's login reply.
int ServerConnLogon(const ClientLogonParams& params, ServerConn& conn);

// The body of one login thread: opens conn's SSL session and logs on (an administrator's
// session only to the main server). Ends with conn.state 1 or 0 and conn.done 1. The
// starter sets conn.state to 2 and conn.done to 0 before the thread runs.
void ServerLoginThread(ClientLogonParamsPtr params, ServerConnPtr conn);

// The login reply of the first server that logged on: its central reply in conn.link.in
// must be "15" for a service session and "11" otherwise. 1 with *out and *type filled.
int LoginReplyFromConn(const ClientLogonParams& params, const ServerConn& conn,
                       protocol::LoginReply* out, protocol::MsgType* type);

// Logs "LogonReply Error:%s" and, when send is given, sends the refusal "E1" (Status 'F',
// the message cut to 74 characters and "..." when it has 78 or more). Always 0.
int LogonReplyError(const char* message, const LoginReplySend& send);

}  // namespace tevo::gateway
