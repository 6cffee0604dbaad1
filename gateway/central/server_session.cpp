/*
 * Sets up, renews and ends the gateway's SSL links to the central servers. LoginToServers picks a
 * server, CreateServerSsl connects and shakes hands, GateLogon identifies the gateway through
 * LogonExchange, the caller's tasks run, and ServerLogoff ends the session. SslReset renews the
 * SSL session of a link on the same socket, and SslResetAll does so for each logged-on connection.
 * SslCtxLock guards the making of sessions from the context and AddrListLock the address list.
 * Failures are return values with a log line or a text in msg, so callers test for 1.
 */
#include "gateway/central/server_session.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <type_traits>
#include <string>

#include "gateway/central/link_state.h"
#include "gateway/central/server_session_texts.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/ssl_ctx.h"
#include "platform/logsink.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace text = session_text;
namespace crypto = tevo::crypto;
using platform::LogText;
using protocol::DiriBuf;

namespace {

constexpr int kHead = protocol::kCentralHeadLen;
constexpr int kLogoffReplyWaitMs = 200;
constexpr int kResetPollMs = 100;  // longest wait between the receive steps of a reset
// A server that does not complete the handshake within this is taken as unreachable, well
// before a client's login wait is over.
constexpr int kHandshakeSeconds = 30;
// Sizes in bytes: a refusal text of 77 goes out whole, one of 78 or more becomes its first 74 plus
// "...", 77 in all.
constexpr std::size_t kLoginMessageWidth = 78;
constexpr std::size_t kLoginMessageCut = 74;

// Pads or cuts an id to exactly 10 characters so that ids compare alike whether or not they carry
// trailing blanks: "AB" and "AB" with 8 blanks give the same text. Null gives ten blanks.
std::string Padded10(const char* id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%-10.10s", id != nullptr ? id : "");
  return buf;
}

// Strips blanks and tabs at both ends; a text of nothing else gives an empty string.
std::string Trimmed(const char* s) {
  std::string t(s);
  const auto b = t.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = t.find_last_not_of(" \t");
  return t.substr(b, e - b + 1);
}

std::string SslErrorText(unsigned long code) {
  char buf[256] = {};
  crypto::ASIP_SSL_FormatErrMsg(code, buf, sizeof buf);
  return buf;
}

// A new SSL session of ctx on sock, made under SslCtxLock.
SslPtr NewSession(SSL_CTX* ctx, const platform::net::Socket& sock) {
  SSL* s = nullptr;
  {
    // The lock covers SSL_new alone; preparing the session and attaching the socket touch only the
    // new session. A failure gives an empty pointer and leaves the socket open for the caller to
    // deal with.
    platform::MutexLock g(SslCtxLock());
    s = ctx != nullptr ? SSL_new(ctx) : nullptr;
  }
  SslPtr p(s);
  if (p) {
    PrepareLinkSsl(s);
    if (AttachLinkSocket(s, sock.fd()) != 1) p.reset();
    else SSL_set_connect_state(s);
  }
  return p;
}

// The client handshake, with the server's certificate checked to have verified. It runs
// on the socket switched to non-blocking and waits for the server at most kReadPollMs a
// time, so a server that accepts and then stays silent is given up after the handshake
// time-out (*timedOut) and a stop request is seen meanwhile (*stopped). The socket ends
// blocking.
bool Handshake(SSL* ssl, platform::net::Socket& sock, int* result, int* sslError,
               bool* stopped, bool* timedOut = nullptr, const FrameWatch* watch = nullptr) {
  *stopped = false;
  if (timedOut != nullptr) *timedOut = false;
  sock.SetNonBlocking(true);
  int idle = 0;
  // Set once, before the loop, so a server that keeps sending a little at a time cannot stretch
  // the handshake: the idle count limits the rounds, this limits the total time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an error left by an earlier call
    // would be taken for one of this handshake.
    ERR_clear_error();
    *result = SSL_connect(ssl);
    *sslError = *result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, *result);
    if (*result == 1) break;
    if (*sslError != SSL_ERROR_WANT_READ && *sslError != SSL_ERROR_WANT_WRITE) break;
    if (LinkStopRequested() || (watch != nullptr && watch->stopAsked && watch->stopAsked())) {
      *stopped = true;
      break;
    }
    if (watch != nullptr && watch->clientFd >= 0) {  // a client that has gone ends the wait
      // A poll of 0 ms only looks and does not wait. The loop then ends with neither *stopped nor
      // *timedOut set, so the caller sees a plain failure with the last WANT_READ or WANT_WRITE in
      // *sslError.
      pollfd client{watch->clientFd, POLLRDHUP, 0};
      if (::poll(&client, 1, 0) > 0) break;
    }
    if (++idle > kReadIdleLimit || std::chrono::steady_clock::now() >= deadline) {
      if (timedOut != nullptr) *timedOut = true;
      break;
    }
    const int fd = sock.fd();
    if (*sslError == SSL_ERROR_WANT_WRITE) platform::net::WaitWritable(fd, kReadPollMs);
    else platform::net::WaitReadable(fd, kReadPollMs);
  }
  // Each way out of the loop passes here. A caller that reads without blocking has to switch the
  // socket again, as SslResetWith does.
  sock.SetNonBlocking(false);
  if (*result != 1) return false;
  // The verify result is X509_V_OK as well when the peer presented no certificate, so its presence
  // is tested too. The outputs are overwritten because SSL_connect itself succeeded and they would
  // otherwise report success.
  if (SSL_get0_peer_certificate(ssl) == nullptr || SSL_get_verify_result(ssl) != X509_V_OK) {
    *result = -1;
    *sslError = SSL_ERROR_SSL;
    return false;
  }
  return true;
}

int WaitLogoffReply(SSL* ssl) {
  // Bytes the SSL object has already taken from the socket do not make the descriptor readable
  // again; without this test a reply already buffered would be waited for in vain.
  if (SSL_has_pending(ssl)) return 1;
  return platform::net::WaitReadable(SSL_get_fd(ssl), kLogoffReplyWaitMs) > 0 ? 1 : 0;
}

// Clears the whole request first, so fields not set here are zero. The argument third goes into
// the GatePassword field at logon and logoff alike.
void FillRequest(LogonRequest& req, const char* certId, const char* userCode,
                 const char* third, const char* domain, const char* name, const char* product) {
  std::memset(&req, 0, sizeof req);
  protocol::SetField(req.CertId, certId);
  protocol::SetField(req.UserCode, userCode);
  protocol::SetField(req.GatePassword, third);
  protocol::SetField(req.ServiceDomain, domain);
  protocol::SetField(req.ServiceName, name);
  protocol::SetField(req.ProductInfo, product);
}

// The request as its frame in out; the clear copies are wiped (they hold a password).
int PutRequest(DiriBuf& out, const char* code, LogonRequest& req) {
  unsigned char body[kFixedBodyLen];
  // Positions that Convert leaves untouched go out as blanks instead of stack contents.
  std::memset(body, ' ', sizeof body);
  protocol::Convert(body, &req, comfmt_LogonReq);
  // The result is kept so that the wiping below runs on failure too. OPENSSL_cleanse is used
  // because a plain memset of memory no longer read may be optimised away. After this call req is
  // empty and cannot be sent again.
  const int ok = MakeCentralFrame(out, code, body, kFixedBodyLen);
  OPENSSL_cleanse(body, sizeof body);
  OPENSSL_cleanse(&req, sizeof req);
  return ok;
}

}  // namespace

// Gives 1 with ssl holding a verified session on the connected sock, else 0 with ssl empty. Once
// the connection stands, each failure closes sock before returning. With no address for serverId,
// msg stays empty and only the log tells why.
int CreateServerSsl(MsgBuf& msg, SslPtr& ssl, SSL_CTX* ctx, platform::net::Socket& sock,
                    const char* serverId, const AddrList& addrList) {
  ssl.reset();
  msg[0] = '\0';
  // The server's addresses; the filtered list shares the records of addrList.
  AddrList mine;
  {
    // Held only while the records are picked, so a slow connect below does not keep other users of
    // the address list waiting.
    platform::CriticalSectionLock g(AddrListLock());
    const std::string want = Padded10(serverId);
    for (auto pos = addrList.GetHeadPosition(); pos;) {
      ServerAddrPtr rec = addrList.HoldAt(pos);
      addrList.GetNext(pos);
      if (rec != nullptr && Padded10(rec->serverId) == want) mine.AddHead(std::move(rec));
    }
  }
  if (mine.GetCount() == 0) {
    LogText("%s", text::kNoServerAddress);
    return 0;
  }
  if (ConnectToServer(msg, sock, mine) != 1) return 0;

  SslPtr s = NewSession(ctx, sock);
  if (!s) {
    sock.Close();
    const std::string why = SslErrorText(crypto::ASIP_SSL_GetLastError());
    std::snprintf(msg, kConnectMsgLen, text::kSessionNewFailed, why.c_str());
    return 0;
  }
  LogText("%s", text::kSslConnect);
  int result = 0;
  int sslError = 0;
  bool stopped = false;
  bool timedOut = false;
  const bool shaken = Handshake(s.get(), sock, &result, &sslError, &stopped, &timedOut);
  // Tested before the time-out and the general failure, since a stopped handshake also returns
  // false and would otherwise be reported as a connection error.
  if (stopped) {
    LogText("%s", text::kUserStop);
    sock.Close();
    return 0;
  }
  if (timedOut) {  // a connection failure towards the central side, said so to the client
    LogText(text::kSslConnectFailed, result, sslError);
    LogText(text::kHandshakeError, text::kHandshakeTimedOut);
    sock.Close();
    std::snprintf(msg, kConnectMsgLen, text::kSslLinkFailedText, text::kHandshakeTimedOut);
    return 0;
  }
  if (!shaken) {
    LogText(text::kSslConnectFailed, result, sslError);
    unsigned long code = crypto::ASIP_SSL_GetLastError();
    std::string why = SslErrorText(code);
    // Handshake refuses an unverified certificate even when SSL_connect succeeded, and then the
    // error queue can be empty. The 1 is only a non-zero mark that makes the branch below use the
    // verification text; with no queued error and a good verify result, the numeric sslError is
    // reported instead.
    if (code == 0 && SSL_get_verify_result(s.get()) != X509_V_OK) {
      code = 1;
      why = X509_verify_cert_error_string(SSL_get_verify_result(s.get()));
    }
    sock.Close();
    s.reset();
    if (code != 0) {
      LogText(text::kHandshakeError, why.c_str());
      std::snprintf(msg, kConnectMsgLen, text::kSslLinkFailedText, why.c_str());
    } else {
      std::snprintf(msg, kConnectMsgLen, text::kSslLinkFailedCode, sslError);
    }
    return 0;
  }
  // Handshake leaves its loop on success before it looks for a stop request, so one that arrived
  // during the last step is caught here.
  if (LinkStopRequested()) {
    LogText("%s", text::kUserStop);
    sock.Close();
    return 0;
  }
  LogText("%s", text::kSslConnectOk);
  ssl = std::move(s);
  return 1;
}

// Sends one logon request and decodes its reply. A result of 1 means only that a well-formed reply
// with the expected code arrived; whether the server accepted is in reply->Status, which the
// caller must check. On 0 the reply may be untouched, so the caller clears it beforehand.
int LogonExchange(SSL* ssl, DiriBuf& out, DiriBuf& in, const LogonFields& f, LogonReply* reply,
                  const char* certFailLine) {
  // This is the gateway's own certificate, not the server's; the pointer belongs to the session
  // and is not freed. Its owner code becomes the CertId of the request.
  X509* own = ssl != nullptr ? SSL_get_certificate(ssl) : nullptr;
  crypto::CertInfo info;
  if (own == nullptr || crypto::ASIP_GetCertInfoEx(own, &info) != 1) {
    LogText("%s", certFailLine);
    return 0;
  }
  char product[72];
  std::snprintf(product, sizeof product, text::kProductInfoFormat, f.productId, f.version);
  LogonRequest req;
  FillRequest(req, info.ownerCode.c_str(), f.userCode, f.gatePassword,
              f.serviceSession ? f.serviceDomain : "", f.serviceSession ? f.serviceName : "",
              product);
  const char* code = f.serviceSession ? text::kServiceLogonRequest : text::kLogonRequest;
  if (PutRequest(out, code, req) != 1) return 0;
  if (SendToHalvik(ssl, out) != 1) return 0;
  if (RecvReplyFromHalvik(ssl, in, kFixedReplyMax) != 1) return 0;

  const char* want = f.serviceSession ? text::kServiceLogonReply : text::kLogonReply;
  const std::string got = FrameCode(in);
  if (got != want) {
    LogText(text::kReplyWrongCode, got.c_str(), want);
    return 0;
  }
  // Checked before the copy, so a short frame is refused with its length in the log and the fixed
  // body is never decoded from missing bytes.
  const int dataLen = FrameDataLength(in);
  if (dataLen < kFixedDataLen) {
    LogText(text::kReplyTooShort, dataLen, kFixedDataLen);
    return 0;
  }
  unsigned char body[kFixedBodyLen];
  // The body starts after the frame head and the two bytes of the message code.
  if (in.DiriToMemcpy(body, kHead + 2, kFixedBodyLen) != kFixedBodyLen) return 0;
  std::memset(reply, 0, sizeof *reply);
  protocol::Convert(reply, body, comfmt_LogonRpy);
  return 1;
}

// Clears *out first: LoginToServers reuses one GateLogonReply for several servers and reads its
// Message after a failure, so a refusal text of the previous server must not remain. On a status
// of 'S' the same Message field carries the configuration version.
int GateLogon(SSL* ssl, const char* siteCode, const char* password, GateLogonReply* out) {
  LogText(text::kProductAndVersion, text::kGateProductId, text::kGateVersion);
  *out = GateLogonReply{};
  DiriBuf send;
  DiriBuf recv;
  LogonFields f;
  f.userCode = siteCode;
  f.gatePassword = password;
  f.productId = text::kGateProductId;
  f.version = text::kGateVersion;
  const int ok = LogonExchange(ssl, send, recv, f, &out->reply, text::kGetCertFailedGate);
  send.Release();
  recv.Release();
  if (ok != 1) return 0;
  if (out->reply.Status != 'S') {
    LogText(text::kGateLogonRefused, out->reply.Message);
    return 0;
  }
  protocol::SetField(out->UserFlag, out->reply.UserFlag);
  protocol::SetField(out->SiteCode, siteCode);
  protocol::SetField(out->ConfigVersion, out->reply.Message);
  return 1;
}

// Gives 1 once the request is sent, whatever the server answers. Unlike the logon, CertId is
// filled from siteCode, not from the certificate.
int ServerLogoff(SSL* ssl, const char* siteCode, const char* userCode, const char* third,
                 int kind) {
  LogonRequest req;
  FillRequest(req, siteCode, userCode, third, "", "", "");
  DiriBuf send;
  DiriBuf recv;
  const char* code = kind == kKindServiceProgram ? text::kServiceLogoffRequest : text::kLogoffRequest;
  if (PutRequest(send, code, req) != 1 || SendToHalvik(ssl, send) != 1) return 0;
  // The reply is only awaited briefly and then ignored.
  if (WaitLogoffReply(ssl) == 1) RecvReplyFromHalvik(ssl, recv, kFixedReplyMax);
  return 1;
}

void MakeLoginReply(const LogonReply& reply, int kind, const char* siteCode,
                    protocol::LoginReply* out) {
  std::memset(out, 0, sizeof *out);
  out->Status = reply.Status;
  protocol::SetField(out->UserField1, reply.UserField1);
  protocol::SetField(out->GateVersion, text::kLoginGateVersion);
  protocol::SetField(out->UserField2, reply.UserField2);
  protocol::SetField(out->UserField3, reply.UserField3);
  protocol::SetField(out->UserFlag, reply.UserFlag);
  protocol::SetField(out->SiteCode, siteCode);
  // The kind is cast, not turned into a digit, so it must already be a character code. Any status
  // but 'S' reports '0'.
  out->UserKind = reply.Status == 'S' ? static_cast<char>(kind) : '0';
  protocol::SetField(out->Message, reply.Message);
}

void MakeLoginRefusal(const char* message, protocol::LoginReply* out) {
  std::memset(out, 0, sizeof *out);
  out->Status = 'F';
  out->UserKind = ' ';  // every identifier stays blank: the wire form pads them with spaces
  const std::string m = message != nullptr ? message : "";
  if (m.size() >= kLoginMessageWidth) protocol::SetField(out->Message, (m.substr(0, kLoginMessageCut) + "...").c_str());
  else protocol::SetField(out->Message, m.c_str());
}

namespace {

template <typename Form>
int SslResetWith(Form form, ServerLink& link, SSL_CTX* ctx, const FrameDispatch& dispatch,
                 const FrameWatch& watch) {
  // The two receive forms report a complete frame with different values: 1 for the relay loop, 0
  // for the session thread.
  constexpr int kDone = std::is_same_v<Form, RelayLoopForm> ? 1 : 0;
  unsigned char zeros[kFixedBodyLen] = {};
  if (MakeCentralFrame(link.out, text::kResetRequest, zeros, kFixedBodyLen) != 1) {
    LogText("%s", text::kResetSendFailed);
    return 0;
  }
  LogText("%s", text::kDoSslReset);
  if (SendToHalvik(link.ssl.get(), link.out) != 1) {
    LogText("%s", text::kResetSendFailed);
    return 0;
  }
  // Frames that come before the acknowledgement are delivered as usual. The receive never
  // waits: between its steps the wait is at most kResetPollMs, bounded by the read
  // time-out, and ends early when the session is asked to stop or its client goes.
  auto lastSeen = std::chrono::steady_clock::now();
  for (;;) {
    const int got = RecvFromHalvik(form, link, true, dispatch);
    if (got == kRecvIncomplete) {
      // Measured from the last complete frame, not from the start of the reset, because lastSeen
      // moves forward with each one.
      if (ReadTimedOut(link, lastSeen)) {
        LogText("%s", text::kResetRecvFailed);
        return 0;
      }
      if (WaitForFrame(link, watch, kResetPollMs) < 0) {
        LogText("%s", text::kResetRecvFailed);
        return 0;
      }
      continue;
    }
    if (got != kDone) {
      LogText("%s", text::kResetRecvFailed);
      return 0;
    }
    lastSeen = std::chrono::steady_clock::now();
    if (FrameCode(link.in) == text::kResetAck) break;
    // The acknowledgement itself is not dispatched. Without a dispatch function, any other frame
    // that comes first ends the reset as failed, since it could not be delivered.
    if (!dispatch || dispatch(link.in) != 1) return 0;
  }

  // Only after the acknowledgement may the old session go, as earlier frames are still encrypted
  // under it. From here on a failure leaves link.ssl empty, so the link cannot be used further.
  link.ssl.reset();  // no shutdown exchange: the server drops the old state itself
  SslPtr s = NewSession(ctx, link.sock);
  if (!s) {
    LogText("%s", text::kResetSessionNew);
    return 0;
  }
  bool ok = false;
  int result = 0;
  int sslError = 0;
  bool stopped = false;
  {
    // NewSession takes this same lock itself, so it has to be finished before this block. Here the
    // lock stays held through the whole handshake.
    platform::MutexLock g(SslCtxLock());
    ok = Handshake(s.get(), link.sock, &result, &sslError, &stopped, nullptr, &watch);
  }
  if (!ok) {
    const unsigned long code = crypto::ASIP_SSL_GetLastError();
    LogText(text::kResetHandshakeCode, static_cast<int>(code));
    LogText(text::kResetHandshakeText, SslErrorText(code).c_str());
    return 0;
  }
  // Handshake leaves the socket blocking, while the link's receive steps must not wait.
  link.sock.SetNonBlocking(true);
  link.ssl = std::move(s);
  LogText("%s", text::kResetOk);
  return 1;
}

}  // namespace

int SslReset(RelayLoopForm form, ServerLink& link, SSL_CTX* ctx, const FrameDispatch& dispatch,
             const FrameWatch& watch) {
  return SslResetWith(form, link, ctx, dispatch, watch);
}

int SslReset(SessionThreadForm form, ServerLink& link, SSL_CTX* ctx,
             const FrameDispatch& dispatch, const FrameWatch& watch) {
  return SslResetWith(form, link, ctx, dispatch, watch);
}

// Gives 1 when at least one link was renewed. With one connection down, one failing and one
// renewed, the first is skipped, the second is marked kConnDown and the result is 1; with none
// logged on it is 0.
int SslResetAll(ServerConnList& conns, SSL_CTX* ctx,
                const std::function<FrameDispatch(ServerConn&)>& select, const FrameWatch& watch) {
  int renewed = 0;
  for (auto pos = conns.GetHeadPosition(); pos;) {
    ServerConn* conn = conns.GetNext(pos);
    if (conn == nullptr || conn->state.load() != kConnLoggedOn) continue;
    const FrameDispatch dispatch = select ? select(*conn) : FrameDispatch();
    if (SslReset(SessionThreadForm{}, conn->link, ctx, dispatch, watch) == 1) ++renewed;
    else conn->state.store(kConnDown);
  }
  return renewed > 0 ? 1 : 0;
}

// Mode 1 takes the first server whose main flag is 1, any other mode a random one. *index is the
// position in the list, empty records counted, and LoginToServers marks tried servers by it. On 0
// neither output is changed.
int PickServer(const ServerList& list, int mode, ServerInfoPtr* rec, int* index) {
  if (mode == 1) {
    int i = 0;
    for (auto pos = list.GetHeadPosition(); pos; ++i) {
      ServerInfoPtr s = list.HoldAt(pos);
      list.GetNext(pos);
      if (s != nullptr && s->mainFlag == 1) {
        *rec = std::move(s);
        *index = i;
        return 1;
      }
    }
    return 0;
  }
  const int n = list.GetCount();
  if (n < 1) return 0;
  // One generator per thread, seeded at its first use, so no lock is needed. A draw of 17 among 5
  // servers gives index 2.
  thread_local std::mt19937 rng{std::random_device{}()};
  const int i = static_cast<int>(rng() % static_cast<unsigned>(n));
  ServerInfoPtr s = list.HoldAt(list.FindIndex(i));
  if (s == nullptr) return 0;
  *rec = std::move(s);
  *index = i;
  return 1;
}

// Tries the main server first, then the others at random until one accepts the logon. Gives -1
// when none does; otherwise mode decides whose result is returned. This mode is handed to the
// tasks and is unrelated to the pick mode used for PickServer.
int LoginToServers(MsgBuf& msg, const char* siteCode, const char* password, SSL_CTX* ctx,
                   const ServerList& servers, const AddrList& addrList, int mode,
                   const LoginTasks* tasks) {
  if (servers.GetCount() == 0 || addrList.GetCount() == 0) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kNoAddressTable);
    LogText("%s", text::kNoAddressTable);
    return -1;
  }
  // One mark per list position. With three servers and the main one at position 1, the marks go
  // from "000" to "010"; a random draw of 1 is then simply repeated, and the search ends when a
  // draw finds "111".
  std::string tried(static_cast<std::size_t>(servers.GetCount()), '0');

  ServerLink link;
  GateLogonReply logon;
  ServerInfoPtr server;
  bool mainServer = false;
  int pickMode = 1;
  for (;;) {
    int index = -1;
    if (PickServer(servers, pickMode, &server, &index) != 1) {
      if (pickMode == 1) {
        LogText("%s", text::kNoMainServer);
        pickMode = 0;
        continue;
      }
      LogText("%s", text::kNoOtherServer);
      return -1;
    }
    if (tried[static_cast<std::size_t>(index)] == '1') {
      if (tried.find('0') == std::string::npos) {
        LogText("%s", text::kStartFailed);
        return -1;
      }
      pickMode = 0;
      continue;
    }
    tried[static_cast<std::size_t>(index)] = '1';
    // Saved before pickMode changes: a server counts as main only when picked by its flag, not
    // when drawn at random.
    const bool mainPick = pickMode == 1;
    pickMode = 0;
    if (CreateServerSsl(msg, link.ssl, ctx, link.sock, server->id, addrList) != 1) {
      LogText(text::kCreateSslFailedFor, server->id);
      continue;
    }
    // No reply at all leaves the message blank, so the reason in msg is then empty. The link is
    // emptied before the next server because the same one is used for each attempt.
    if (GateLogon(link.ssl.get(), siteCode, password, &logon) != 1) {
      const std::string why = Trimmed(logon.reply.Message);
      std::snprintf(msg, kConnectMsgLen, text::kLogonFailedMsg, why.c_str());
      LogText(text::kLogonFailedFor, server->id, why.c_str());
      link.ssl.reset();
      link.sock.Close();
      continue;
    }
    mainServer = mainPick;
    break;
  }
  LogText(text::kLogonOkFor, server->id);

  // The session only borrows the SSL object, the link and the logon reply, which live in this
  // function; a task must not keep these pointers after onSession returns.
  GateTaskSession session;
  session.ssl = link.ssl.get();
  session.link = &link;
  protocol::SetField(session.userCode, siteCode);
  protocol::SetField(session.siteCode, siteCode);
  protocol::SetField(session.UserFlag, logon.UserFlag);
  session.logon = &logon;

  int sessionResult = 0;
  const bool haveTasks = tasks != nullptr && (tasks->onSession || tasks->afterLogoff);
  if (!haveTasks) LogText(text::kNoTasksGiven, mode);
  if (haveTasks && tasks->onSession) sessionResult = tasks->onSession(session, mode, mainServer, msg);

  // The logoff needs the SSL session, so it comes before the release, and its result does not
  // affect the outcome. afterLogoff runs with the link already closed and therefore gets no
  // session.
  ServerLogoff(link.ssl.get(), siteCode, siteCode, password, kKindOperator);
  link.ssl.reset();
  link.sock.Close();

  int afterResult = 0;
  if (haveTasks && tasks->afterLogoff) afterResult = tasks->afterLogoff(mode, mainServer, msg);
  // Both tasks run in every mode if given; only the choice of result differs. In mode 4, for
  // example, what onSession returned is dropped in favour of afterLogoff's value, and a mode
  // outside 1 to 5 gives 0.
  if (mode == 1 || mode == 2) return sessionResult;
  if (mode >= 3 && mode <= 5) return afterResult;
  return 0;
}

}  // namespace tevo::gateway
