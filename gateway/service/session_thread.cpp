#include "gateway/service/session_thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "gateway/central/link_state.h"
#include "gateway/central/sig_log.h"
#include "gateway/central/server_session_texts.h"
#include "gateway/service/crash_report.h"
#include "gateway/service/dispatch_client.h"
#include "gateway/service/gate_globals.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/login_check.h"
#include "gateway/service/session_list.h"
#include "gateway/service/session_texts.h"
#include "platform/sync.h"
#include "protocol/byte_stream.h"
#include "protocol/msg_head.h"
#include "protocol/packet_reader.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
using Clock = std::chrono::steady_clock;

constexpr int kLoginWaitSeconds = 80;
constexpr int kEndWaitSeconds = 30;
constexpr int kPollMs = 10;
constexpr int kSelectMs = 5000;
// Upper limit of servers watched in one round; logged-on servers after the 64th in list order are
// left out of the wait.
constexpr std::size_t kMaxServerSockets = 64;

// The session's logon parameters, route list and server list, copied once.
void PrepareCentral(GateSession& s) {
  std::vector<ServerAddr> addrs;
  SSL_CTX* ctx = nullptr;
  if (s.tables != nullptr) {
    {
      platform::CriticalSectionLock lock(AddrListLock());
      for (auto pos = s.tables->sessionAddrs.GetHeadPosition(); pos != nullptr;)
        if (const ServerAddr* a = s.tables->sessionAddrs.GetNext(pos)) addrs.push_back(*a);
      for (auto pos = s.tables->servers.GetHeadPosition(); pos != nullptr;)
        if (const ServerInfo* info = s.tables->servers.GetNext(pos)) s.choice.serverList.push_back(*info);
    }
    {
      platform::MutexLock lock(s.tables->routeLock);
      for (auto pos = s.tables->serviceList.GetHeadPosition(); pos != nullptr;)
        if (const ServiceRouteEntry* e = s.tables->serviceList.GetNext(pos)) s.choice.routes.push_back(*e);
    }
    if (s.tables->secureBuilt) ctx = s.tables->secure.ctx.get();
  }
  s.choice.kind = s.kind;
  const char* password = s.adminPassword;
  s.logon = std::make_shared<const ClientLogonParams>(
      s.kind, s.UserId, s.siteCode, password, s.serviceDomain, s.serviceName, s.productId,
      s.version, ctx, addrs);
}

// The server of the login-service list for the client's product, into currentServer.
bool FindLoginService(GateSession& s) {
  if (s.tables == nullptr) return false;
  char product[9];
  std::snprintf(product, sizeof product, "%-8.8s", s.productId);
  platform::MutexLock lock(s.tables->routeLock);
  for (auto pos = s.tables->loginServiceList.GetHeadPosition(); pos != nullptr;) {
    const LoginServiceEntry* e = s.tables->loginServiceList.GetNext(pos);
    char pdt[9];
    std::snprintf(pdt, sizeof pdt, "%-8.8s", e->pdtId);
    if (std::memcmp(pdt, product, 8) == 0) {
      protocol::SetField(s.choice.currentServer, e->serverId);
      return true;
    }
  }
  return false;
}

void CloseConn(ServerConn& conn) {
  conn.link.ssl.reset();
  conn.link.sock.Close();
  conn.link.inProgress = false;
  conn.link.stored = 0;
  conn.link.in.Release();  // a half-received frame's temporary file goes with it
  conn.state.store(kConnDown);
}

// The waits on the central link look at the session's stop request and its client.
FrameWatch SessionWatch(GateSession& s) {
  FrameWatch w;
  w.stopAsked = [&s] { return s.status.load() == kStatusStopAsked; };
  w.clientFd = s.sock.fd();
  return w;
}

bool IsUp(const ServerConn& conn) { return conn.done.load() == 1 && conn.state.load() == kConnLoggedOn; }

// One login thread per server connection, in the session's login set: it holds the
// connection and the logon parameters by shared pointer (never the session record), and a
// crash stack of its own for its whole life.
void StartLoginThread(GateSession& s, const ServerConnPtr& conn) {
  const ClientLogonParamsPtr& params = s.logon;
  conn->state.store(kConnConnecting);
  conn->done.store(0);
  if (s.logins.Start([params, conn] {
        ThreadCrashStack crashStack;
        ServerLoginThread(params, conn);
      }))
    return;
  conn->state.store(kConnDown);
  conn->done.store(1);
}

// The returned function keeps a reference to the session, so it must not outlive it.
LoginReplySend LoginSender(GateSession& s) {
  return [&s](const protocol::MsgType& type, const protocol::LoginReply& reply) {
    return SendLoginPacket(s, type, reply);
  };
}

// Parallel logins: 1 logged in (reply sent), 0 the session ends.
int WaitForLogins(GateSession& s) {
  for (const ServerInfo& info : s.choice.serverList) {
    auto conn = std::make_shared<ServerConn>();
    protocol::SetField(conn->serverId, info.id);
    conn->mainFlag = info.mainFlag;
    s.choice.servers.push_back(conn);
  }
  s.sock.SetNonBlocking(true);
  for (const ServerConnPtr& conn : s.choice.servers) {
    if (s.kind == kKindAdministrator && conn->mainFlag != 1) {
      conn->state.store(kConnDown);
      conn->done.store(1);
      continue;
    }
    StartLoginThread(s, conn);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(LoginWaitSeconds());
  for (;;) {
    ServerConn* winner = nullptr;
    bool allDone = true;
    for (const ServerConnPtr& conn : s.choice.servers) {
      if (conn->done.load() != 1) {
        allDone = false;
        continue;
      }
      if (conn->state.load() == kConnLoggedOn) {
        winner = conn.get();
        break;
      }
    }
    if (winner != nullptr) {
      protocol::LoginReply reply{};
      protocol::MsgType type{};
      if (LoginReplyFromConn(*s.logon, *winner, &reply, &type) != 1) {
        WriteGateLog(text::kLoginReplyUnusable, winner->serverId);
        return 0;
      }
      // The session is known by the identifier its client was given; the session keeps
      // the main server's UserFlag when that server is up too. Only the single-server
      // logon sets the session's login time: here the connect time stays. Published and
      // running before the reply goes out: a client may open a business-hall tunnel with
      // that identifier the moment it has the reply.
      PublishLogin(s, winner->UserFlag, "");
      std::memcpy(s.UserFlag, winner->UserFlag, sizeof s.UserFlag);
      for (const ServerConnPtr& conn : s.choice.servers)
        if (conn->mainFlag == 1 && IsUp(*conn)) std::memcpy(s.UserFlag, conn->UserFlag, sizeof s.UserFlag);
      // Running only if still logging in: a stop asked by id since PublishLogin stays.
      int logging = kStatusLogging;
      s.status.compare_exchange_strong(logging, kStatusRunning);
      if (SendLoginPacket(s, type, reply) != 1) return 0;
      s.lastReset = std::time(nullptr);
      s.loggedIn = 1;
      s.link.headRecv = 0;
      s.link.recvCount = 0;
      return 1;
    }
    const bool timedOut = Clock::now() >= deadline;
    if (allDone || timedOut || s.choice.servers.empty()) {
      // The reason of the last server; a thread still running owns its message.
      const char* reason = text::kLoginTimedOut;
      if (!s.choice.servers.empty() && s.choice.servers.back()->done.load() == 1)
        reason = s.choice.servers.back()->message;
      LogonReplyError(reason, LoginSender(s));
      return 0;
    }
    platform::Sleep(kPollMs);
  }
}

// One select round over the client and the logged-on servers. -1 end, 0 go on.
int MainLoopRound(GateSession& s) {
  if (s.config != nullptr && s.config->ResetTime > 0 &&
      std::time(nullptr) - s.lastReset >= s.config->ResetTime && s.link.headRecv == 0) {
    bool central = false;
    for (const ServerConnPtr& c : s.choice.servers) central = central || (c->done.load() == 1 && c->link.inProgress);
    if (!central) {
      const auto dispatchFor = [&s](ServerConn& conn) -> FrameDispatch {
        return [&s, &conn](protocol::DiriBuf&) { return DispatchCentralPacket(s, conn.link, conn.serverId); };
      };
      ServerConnList conns;
      for (auto it = s.choice.servers.rbegin(); it != s.choice.servers.rend(); ++it) conns.AddHead(it->get());
      const int renewed = SslResetAll(conns, s.logon->ctx(), dispatchFor, SessionWatch(s));
      conns.RemoveAll(0);
      if (renewed != 1) return -1;
      s.lastReset = std::time(nullptr);
    }
  }
  std::vector<int> fds{s.sock.fd()};
  std::vector<ServerConn*> up;
  std::vector<int> buffered;  // servers whose SSL session already holds data: no wait
  for (const ServerConnPtr& c : s.choice.servers) {
    if (up.size() >= kMaxServerSockets) break;
    if (IsUp(*c)) {
      if (FrameStalled(c->link)) {
        CloseConn(*c);
        return -1;
      }
      up.push_back(c.get());
      fds.push_back(c->link.sock.fd());
      if (HasBufferedData(c->link)) buffered.push_back(c->link.sock.fd());
    }
  }
  std::vector<int> ready;
  int r = platform::net::WaitAnyReadable(fds, buffered.empty() ? kSelectMs : 0, ready);
  if (r >= 0 && !buffered.empty()) {
    ready.insert(ready.end(), buffered.begin(), buffered.end());
    r = 1;
  }
  if (r == 0) {
    if (s.status.load() == kStatusStopAsked) {
      WriteGateLog("%s", text::kEndThread);
      return -1;
    }
    return 0;
  }
  if (r < 0) {
    WriteGateLog("%s", text::kSelectError);
    return -1;
  }
  TouchLastNetTime();
  bool centralHalf = false;
  for (ServerConn* c : up) centralHalf = centralHalf || c->link.inProgress;
  if (s.status.load() == kStatusStopAsked) {
    if (!centralHalf) {
      std::fputs(text::kStatusWait, stdout);
      WriteGateLog("%s", text::kEndThread);
      return -1;
    }
    std::fputs(text::kStatusNotWait, stdout);
  }
  const auto isReady = [&ready](int fd) {
    for (int f : ready)
      if (f == fd) return true;
    return false;
  };
  if (isReady(s.sock.fd())) {
    protocol::SocketStream stream(s.sock);
    const int got = protocol::ReadClientPacket(stream, s.link, [&s](protocol::PacketLink&) {
      return DispatchClientPacket(s);
    });
    if (got == -1) return -1;
    if (got == -2) {
      if (ServerConn* conn = FindServerConn(s.choice); conn != nullptr && conn->done.load() == 1)
        CloseConn(*conn);
      return -1;
    }
    return 0;
  }
  for (ServerConn* conn : up) {
    if (!isReady(conn->link.sock.fd())) continue;
    s.choice.current = conn;
    protocol::SetField(s.choice.currentServer, conn->serverId);
    conn->link.socketReady = true;
    const int got = RecvFromHalvik(SessionThreadForm{}, conn->link, false,
                                   [&s, conn](protocol::DiriBuf&) {
                                     return DispatchCentralPacket(s, conn->link, conn->serverId);
                                   });
    if (got == kRecvIncomplete) return 0;
    if (got == -1) {
      CloseConn(*conn);
      return -1;
    }
    return got == -2 ? -1 : 0;
  }
  return 0;
}

// Runs rounds until one asks for the end or no server is logged on any more.
void MainLoop(GateSession& s) {
  for (;;) {
    bool any = false;
    for (const ServerConnPtr& c : s.choice.servers) any = any || IsUp(*c);
    if (!any) return;
    if (MainLoopRound(s) < 0) return;
  }
}

// The end: the login threads get up to 30 seconds, then every connection the session owns
// is logged off and closed, the client socket closed and the record released.
void EndRun(GateSessionPtr sp) {
  GateSession& s = *sp;
  const auto deadline = Clock::now() + std::chrono::seconds(kEndWaitSeconds);
  for (;;) {
    bool all = true;
    for (const ServerConnPtr& c : s.choice.servers) all = all && c->done.load() == 1;
    if (all || Clock::now() >= deadline) break;
    platform::Sleep(kPollMs);
  }
  // Those still running are handed to the process's abandoned set and named in the log.
  if (const int left = s.logins.JoinFinished(); left > 0) {
    WriteGateLog(text::kLoginThreadsLeft, s.UserId, left);
    Globals().abandonedThreads.Adopt(s.logins);
  }
  for (const ServerConnPtr& c : s.choice.servers) {
    if (c->done.load() != 1) continue;  // abandoned: its thread keeps what it holds
    if (c->link.ssl)
      ServerLogoff(c->link.ssl.get(), s.siteCode, s.UserId, session_text::kRelayLogoffText, s.kind);
    c->link.ssl.reset();
    c->link.sock.Close();
  }
  s.sock.Close();
  EndSession(std::move(sp));
}

}  // namespace

int LoginWaitSeconds() {
  // Values from 1 to 79 are taken, so the setting can shorten the wait but not lengthen it: "20"
  // gives 20, while "0", "200" or text without a leading number gives 80.
  if (const char* v = std::getenv("TEVO_TEST_LOGIN_WAIT_SECONDS")) {
    const int n = std::atoi(v);
    if (n > 0 && n < kLoginWaitSeconds) return n;
  }
  return kLoginWaitSeconds;
}

void GateSessionThread(GateSessionPtr sp, LoginPlaces::Place place) {
  ThreadCrashStack crashStack;
  GateSession& s = *sp;
  s.sock.SetKeepAlive(true);
  s.sock.SetNoDelay(true);  // a spilled reply goes out in pieces: no delayed-ACK wait
  char err[kLoginErrorCap] = {};
  if (CheckClientPassword(s, err) != 1) {
    WriteGateLog("%s", text::kPasswordError);
    platform::Sleep(1000);
    place.Release();  // a refused connection gives its place back before its close
    s.sock.Close();
    EndSession(std::move(sp));
    return;
  }
  place.Release();  // logged in: no longer one of the connections logging in
  PrepareCentral(s);
  if (s.kind == kKindServiceProgram) {
    if (ChooseRoute(s.choice, std::string_view(s.serviceDomain, 16), std::string_view(s.serviceName, 16),
                    "**", std::string_view("\0\0\0\0\0\0\0\0\0\0", 10)) != 1) {
      WriteGateLog(text::kNoServiceServer, s.serviceDomain, s.serviceName);
      s.sock.Close();
      EndSession(std::move(sp));
      return;
    }
    s.singleServer = true;
    ServerRelayLoop(s);
    EndRun(std::move(sp));
    return;
  }
  if (FindLoginService(s)) {
    s.singleServer = true;
    ServerRelayLoop(s);
    EndRun(std::move(sp));
    return;
  }
  if (WaitForLogins(s) == 1) MainLoop(s);
  EndRun(std::move(sp));
}

int StartClientSession(AcceptedConnection&& conn) {
  auto s = std::make_unique<GateSession>();
  s->sock = std::move(conn.sock);
  s->kind = conn.kind;
  s->status.store(conn.status);
  s->loggedIn = conn.loggedIn;
  protocol::SetField(s->peerIp, conn.peerIp);
  protocol::SetField(s->peerPort, conn.peerPort);
  protocol::SetField(s->connectTime, conn.connectTime);
  protocol::SetField(s->siteCode, conn.siteCode);
  std::memcpy(s->adminPassword, conn.adminPassword, sizeof s->adminPassword);
  s->config = conn.config;
  s->tables = conn.tables;
  // The start-up sets the signature log's GatePath; a hand-over driven without it (tests)
  // fills it in once, and never overrides what the start-up set.
  if (s->config != nullptr && GateSigLog().GatePath().empty()) GateSigLog().SetGatePath(s->config->GatePath);
  if (AddSession(s.get()) < 0) {
    conn.place.Release();
    s->sock.Close();
    return kShutDownGateway;
  }
  auto place = std::make_shared<LoginPlaces::Place>(std::move(conn.place));
  auto holder = std::make_shared<GateSessionPtr>(std::move(s));
  platform::ThreadSet& threads = Globals().sessionThreads;
  threads.JoinFinished();  // the sessions that have ended since the last hand-over
  if (!threads.Start([holder, place] { GateSessionThread(std::move(*holder), std::move(*place)); })) {
    place->Release();
    GateSession& dropped = **holder;
    WriteGateLog(text::kThreadNotStarted, dropped.peerIp, dropped.peerPort);
    dropped.sock.Close();
    EndSession(std::move(*holder));
    return kConnectionDropped;
  }
  return kHandedOver;
}

}  // namespace tevo::gateway
