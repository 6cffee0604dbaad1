#include "gateway/central/client_server_login.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gateway/central/client_server_texts.h"
#include "gateway/central/server_session_texts.h"
#include "gateway/common/gate_util.h"
#include "platform/logsink.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace {

namespace text = client_link_text;
using platform::LogText;

void CloseLink(ServerLink& link) {
  // The SSL object goes before the socket it runs on is closed.
  link.ssl.reset();
  link.sock.Close();
  link.inProgress = false;
  link.stored = 0;
}

}  // namespace

ClientLogonParams::ClientLogonParams(int kindIn, const char* user, const char* site,
                                     const char* password, const char* domain,
                                     const char* name, const char* product,
                                     const char* ver, SSL_CTX* ctx,
                                     const std::vector<ServerAddr>& addrs)
    : kind(kindIn), ctx_(ctx), addrs_(addrs) {
  protocol::SetField(userCode, user);
  protocol::SetField(siteCode, site);
  protocol::SetField(gatePassword, password);
  protocol::SetField(serviceDomain, domain);
  protocol::SetField(serviceName, name);
  protocol::SetField(productId, product);
  protocol::SetField(version, ver);
  if (ctx_ != nullptr) SSL_CTX_up_ref(ctx_);
  for (const ServerAddr& a : addrs_) addrList_.AddHead(std::make_shared<const ServerAddr>(a));
}

ClientLogonParams::~ClientLogonParams() {
  // The records are elements of addrs_, so the list must let go of them without releasing them.
  addrList_.RemoveAll(0);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  // Unlike a plain memset before destruction, this wipe is not optimised away.
  explicit_bzero(gatePassword, sizeof gatePassword);
}

LogonFields ClientLogonParams::Fields() const {
  LogonFields f;
  f.userCode = userCode;
  f.gatePassword = gatePassword;
  f.serviceDomain = serviceDomain;
  f.serviceName = serviceName;
  f.productId = productId;
  f.version = version;
  f.serviceSession = kind == kKindServiceProgram;
  return f;
}

int SessionLogon(const ClientLogonParams& params, ServerLink& link, const LoginReplySend& send,
                 char* UserFlag, char* loginTime) {
  LogonReply reply{};
  if (LogonExchange(link.ssl.get(), link.out, link.in, params.Fields(), &reply,
                    session_text::kGetCertFailed) != 1)
    return 0;
  protocol::LoginReply out{};
  MakeLoginReply(reply, params.kind, params.siteCode, &out);
  if (reply.Status != 'S') {
    LogText(text::kLogonReplyError, reply.Message);
    // A refusal goes out under the ordinary login type for every kind, and the send result does
    // not matter because the logon has failed anyway.
    if (send) send(protocol::msgtype::kLoginReply, out);
    return 0;
  }
  const protocol::MsgType type = params.kind == kKindServiceProgram
                                     ? protocol::msgtype::kServiceLoginReply
                                     : protocol::msgtype::kLoginReply;
  // UserFlag and loginTime are written only once the client has its reply; on any failure the
  // caller's buffers stay as they were.
  if (!send || send(type, out) != 1) return 0;
  std::memcpy(UserFlag, reply.UserFlag, sizeof reply.UserFlag);
  MakeTimeStamp(loginTime);
  return 1;
}

int ServerConnLogon(const ClientLogonParams& params, ServerConn& conn) {
  conn.listedFlag.store(0);
  LogonReply reply{};
  if (LogonExchange(conn.link.ssl.get(), conn.link.out, conn.link.in, params.Fields(), &reply,
                    session_text::kGetCertFailed) != 1) {
    protocol::SetField(conn.message, "");
    return 0;
  }
  protocol::SetField(conn.UserFlag, reply.UserFlag);
  protocol::SetField(conn.message, reply.Message);
  if (reply.Status != 'S') return 0;
  char padded[9];
  std::snprintf(padded, sizeof padded, "%-8.8s", conn.UserFlag);  // as a token carries it
  conn.listedFlag.store(PackUserFlag(padded));
  MakeTimeStamp(conn.logonTime);
  std::memcpy(conn.lastActive, conn.logonTime, sizeof conn.lastActive);
  return 1;
}

void ServerLoginThread(ClientLogonParamsPtr params, ServerConnPtr conn) {
  auto finish = [&](int state) {
    conn->state.store(state);
    conn->done.store(1);
  };
  if (params->kind == 2 && conn->mainFlag != 1) {  // administrator: main servers only
    finish(kConnDown);
    return;
  }
  char msg[kConnectMsgLen] = {};
  if (CreateServerSsl(msg, conn->link.ssl, params->ctx(), conn->link.sock, conn->serverId,
                      params->addrList()) != 1) {
    LogText(text::kLoginCreateSslFailed, conn->serverId);
    CloseLink(conn->link);
    protocol::SetField(conn->message, msg);
    if (std::strlen(msg) > 65) std::memcpy(conn->message + 62, "...", 4);
    finish(kConnDown);
    return;
  }
  if (ServerConnLogon(*params, *conn) != 1) {
    LogText(text::kLoginFailed, conn->serverId, conn->message);
    CloseLink(conn->link);
    finish(kConnDown);
    return;
  }
  conn->link.sock.SetNonBlocking(true);
  LogText(text::kLoginOk, conn->serverId);
  finish(kConnLoggedOn);
}

int LoginReplyFromConn(const ClientLogonParams& params, const ServerConn& conn,
                       protocol::LoginReply* out, protocol::MsgType* type) {
  const bool service = params.kind == kKindServiceProgram;
  const std::string code = FrameCode(conn.link.in);
  // The frame code must fit the kind of logon; any other frame in the buffer gives 0 and leaves
  // out and type untouched.
  if (code != (service ? session_text::kServiceLogonReply : session_text::kLogonReply)) return 0;
  unsigned char body[kFixedBodyLen];
  if (conn.link.in.DiriToMemcpy(body, protocol::kCentralHeadLen + 2, kFixedBodyLen) !=
      kFixedBodyLen)
    return 0;
  LogonReply reply{};
  protocol::Convert(&reply, body, comfmt_LogonRpy);
  MakeLoginReply(reply, params.kind, params.siteCode, out);
  *type = service ? protocol::msgtype::kServiceLoginReply : protocol::msgtype::kLoginReply;
  return 1;
}

int LogonReplyError(const char* message, const LoginReplySend& send) {
  LogText(text::kLogonReplyError, message);
  if (!send) return 0;
  protocol::LoginReply out{};
  MakeLoginRefusal(message, &out);
  send(protocol::msgtype::kLoginReply, out);
  // Returns 0 whether or not the refusal was sent, so a failing caller can return this call's
  // result directly.
  return 0;
}

}  // namespace tevo::gateway
