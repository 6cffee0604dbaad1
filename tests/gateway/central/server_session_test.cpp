// Server sessions against the central-side simulator (halvik-sim run) with a site that
// tevoinit installed: logon, refusal, fall-back from an unreachable main server, SSL reset
// and logoff; a server of a foreign authority (openssl s_server) and bad replies from a
// scripted peer are refused with their log lines.

#include "gateway/central/server_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/central/link_state.h"
#include "gateway/security/secure_context.h"
#include "protocol/comfmt.h"
#include "protocol/link_records.h"
#include "tests/gateway/central/simulator.h"
#include "tests/gateway/central/tls_peer.h"
#include "tests/gateway/security/site_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace gw = tevo::gateway;
namespace t = tevo::gateway::testing;
using namespace std::chrono_literals;
using tevo::protocol::DiriBuf;

constexpr char kMain[] = "HALVIK0001";
constexpr char kOther[] = "HALVIK0002";

// Lists that hold their records.
struct Lists {
  gw::ServerList servers;
  gw::AddrList addrs;
  void AddServer(const char* id, int main, int port) {
    auto s = std::make_shared<gw::ServerInfo>();
    std::snprintf(s->id, sizeof s->id, "%-10s", id);
    s->mainFlag = main;
    servers.AddHead(s);
    auto a = std::make_shared<gw::ServerAddr>();
    std::snprintf(a->ip, sizeof a->ip, "127.0.0.1");
    a->port = port;
    std::snprintf(a->serverId, sizeof a->serverId, "%-10s", id);
    addrs.AddHead(a);
  }
};

// A port on 127.0.0.1 that was free a moment ago, for a program to listen on.
int FreePort() {
  auto s = tevo::platform::net::Socket::Tcp();
  s.Bind("127.0.0.1", 0);
  return s.LocalPort();
}

using Simulator = t::Simulator;

class ServerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(site_.error(), "");
    ASSERT_EQ(tevo::gateway::security::InitSecureContext(t::kSite8, t::kPin, t::kDevicePassword,
                                                         site_.config(), &sc_, nullptr, {}),
              0)
        << t::LogCapture::Text();
    sim_ = std::make_unique<Simulator>(site_.central(), site_.root() / "out-sim");
    ASSERT_TRUE(sim_->ready()) << "halvik-sim did not get ready: " << sim_->err();
  }
  void TearDown() override {
    sim_.reset();
    tevo::gateway::security::EndSecureContext(&sc_);
  }
  SSL_CTX* ctx() const { return sc_.ctx.get(); }
  void AddBoth(Lists& l) {
    l.AddServer(kMain, 1, sim_->port(kMain));
    l.AddServer(kOther, 0, sim_->port(kOther));
  }
  // A logged-on gateway session to the main server.
  void LogOn(gw::ServerLink& link, gw::GateLogonReply& reply) {
    Lists l;
    AddBoth(l);
    char msg[gw::kConnectMsgLen];
    ASSERT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, kMain, l.addrs), 1) << msg;
    ASSERT_EQ(gw::GateLogon(link.ssl.get(), t::kSite8, t::kAdminPassword, &reply), 1)
        << t::LogCapture::Text();
  }

  // Declared first, so it is capturing before the site is installed and is destroyed after all the
  // other members.
  t::LogCapture log_;
  t::InstalledSite site_;
  tevo::gateway::security::SecureContext sc_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(ServerSessionTest, GatewayLogsOnAndOff) {
  gw::ServerLink link;
  gw::GateLogonReply reply;
  ASSERT_NO_FATAL_FAILURE(LogOn(link, reply));
  EXPECT_EQ(reply.reply.Status, 'S');
  EXPECT_STREQ(reply.SiteCode, t::kSite8);
  EXPECT_STREQ(reply.ConfigVersion, "0000000001");
  EXPECT_EQ(std::string(reply.UserFlag).size(), 8u);
  EXPECT_TRUE(t::LogCapture::Has("PDTID & VERSION: DODI0001 & 1.70.00\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("Da_ssl_Connect !\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("ssl_Connect OK!\r\n"));

  // The last argument chooses the kind of logoff: 0 sends "12" and is answered with "13", while
  // kKindServiceProgram in the next test sends "16".
  EXPECT_EQ(gw::ServerLogoff(link.ssl.get(), t::kSite8, t::kSite8, t::kAdminPassword, 0), 1);
  // The simulator writes its log in another process, so the test has to wait. "13" answers the
  // logoff, so once it is there the earlier "10" and "12" are there as well.
  ASSERT_TRUE(t::WaitFor([&] { return sim_->Frames().find("type=13") != std::string::npos; }, 10s));
  const std::string frames = sim_->Frames();
  EXPECT_NE(frames.find("RX type=10"), std::string::npos) << frames;
  EXPECT_NE(frames.find("RX type=12"), std::string::npos) << frames;
  // The gateway password never reaches the simulator's log in the clear.
  EXPECT_EQ(frames.find("adminpw"), std::string::npos);
}

TEST_F(ServerSessionTest, ServiceSessionLogsOnWith14AndGets15) {
  Lists l;
  AddBoth(l);
  gw::ServerLink link;
  char msg[gw::kConnectMsgLen];
  ASSERT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, kMain, l.addrs), 1) << msg;
  gw::LogonFields f;
  f.userCode = t::kSite8;
  f.gatePassword = t::kAdminPassword;
  f.serviceDomain = "HALVIK";
  f.serviceName = "TEVO_MANAGER";
  f.productId = "ZUDE0001";
  f.version = "1.00.00";
  // Makes LogonExchange send "14" and expect "15"; the gateway's own logon uses "10" and "11".
  f.serviceSession = true;
  gw::LogonReply reply;
  ASSERT_EQ(gw::LogonExchange(link.ssl.get(), link.out, link.in, f, &reply,
                              "SSL_get_certificate failed\r\n"),
            1)
      << t::LogCapture::Text();
  EXPECT_EQ(reply.Status, 'S');
  // The session logs off in its own way, with another password text and another kind than the
  // gateway session above.
  EXPECT_EQ(gw::ServerLogoff(link.ssl.get(), t::kSite8, t::kSite8, "M48613**", gw::kKindServiceProgram), 1);
  ASSERT_TRUE(t::WaitFor([&] { return sim_->Frames().find("RX type=16") != std::string::npos; }, 10s))
      << sim_->Frames();
  const std::string frames = sim_->Frames();
  EXPECT_NE(frames.find("RX type=14"), std::string::npos);
  EXPECT_NE(frames.find("TX type=15"), std::string::npos);
}

TEST_F(ServerSessionTest, RefusedLogonGivesTheRepliesStatusAndMessage) {
  // rfind with position 0 tests only the start of the answer. The '*' applies the fault to both
  // servers, which the LoginToServers part below relies on.
  ASSERT_EQ(sim_->Control("fault * refuse-logon status=X message=ACCESS DENIED").rfind("ok", 0), 0u);
  Lists l;
  AddBoth(l);
  gw::ServerLink link;
  char msg[gw::kConnectMsgLen];
  ASSERT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, kMain, l.addrs), 1) << msg;
  gw::GateLogonReply reply;
  // A refusal returns 0 but still fills the reply, so the caller can pass on the status and the
  // message.
  EXPECT_EQ(gw::GateLogon(link.ssl.get(), t::kSite8, t::kAdminPassword, &reply), 0);
  EXPECT_EQ(reply.reply.Status, 'X');
  EXPECT_EQ(std::string(reply.reply.Message).rfind("ACCESS DENIED", 0), 0u) << reply.reply.Message;
  EXPECT_TRUE(t::LogCapture::Has("LogonReply Error: ACCESS DENIED"));

  // The client's "E1" carries the refusal with UserKind '0'.
  tevo::protocol::LoginReply e1;
  gw::MakeLoginReply(reply.reply, 0, t::kSite8, &e1);
  EXPECT_EQ(e1.Status, 'X');
  EXPECT_EQ(e1.UserKind, '0');
  EXPECT_EQ(std::string(e1.Message).rfind("ACCESS DENIED", 0), 0u);

  // Refused everywhere: LoginToServers gives up with the last reason.
  char msg2[gw::kConnectMsgLen];
  // Both servers are tried before -1 comes back, as the two log lines below show. The message then
  // holds the fixed prefix and the refusal text with nothing after it.
  EXPECT_EQ(gw::LoginToServers(msg2, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 0), -1);
  EXPECT_EQ(std::string(msg2), "登录失败:ACCESS DENIED");
  EXPECT_TRUE(t::LogCapture::Has("login to Server[HALVIK0001] error:ACCESS DENIED!\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("login to Server[HALVIK0002] error:ACCESS DENIED!\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("网关启动失败!"));
}

// Notes what LoginToServers did with its tasks. The start values, such as mode -1, cannot come
// from a real call in these tests, so they show a task that never ran.
struct TaskRecord {
  int calls = 0;
  int mode = -1;
  bool main = false;
  std::string userFlag;
  bool afterLogoff = false;
};

// Both callbacks keep a reference to rec, so it has to outlive the returned tasks. They return
// different numbers, 7 and 5, so that a test can tell whose result LoginToServers passed on.
gw::LoginTasks RecordingTasks(TaskRecord& rec) {
  gw::LoginTasks tasks;
  tasks.onSession = [&rec](gw::GateTaskSession& s, int mode, bool main, char*) {
    ++rec.calls;
    rec.mode = mode;
    rec.main = main;
    rec.userFlag = s.UserFlag;
    return 7;
  };
  tasks.afterLogoff = [&rec](int, bool, char*) {
    rec.afterLogoff = true;
    return 5;
  };
  return tasks;
}

TEST_F(ServerSessionTest, LoginToServersRunsTheTasksOnTheMainServer) {
  Lists l;
  AddBoth(l);
  TaskRecord rec;
  const gw::LoginTasks tasks = RecordingTasks(rec);
  char msg[gw::kConnectMsgLen];
  // Mode 2 (user lists) returns the session task's result, mode 3 the later one's.
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 2, &tasks), 7);
  EXPECT_EQ(rec.calls, 1);
  EXPECT_TRUE(rec.main);
  EXPECT_EQ(rec.userFlag.size(), 8u);
  EXPECT_TRUE(rec.afterLogoff);
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 3, &tasks), 5);
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 0, &tasks), 0);
  EXPECT_TRUE(t::LogCapture::Has("login to Server[HALVIK0001] OK!\r\n"));
  // Every cycle logs off.
  ASSERT_TRUE(t::WaitFor([&] {
    const std::string f = sim_->Frames();
    std::size_t n = 0;
    for (auto p = f.find("RX type=12"); p != std::string::npos; p = f.find("RX type=12", p + 1)) ++n;
    return n == 3;
  }, 10s)) << sim_->Frames();
  // Without tasks the cycle says so and still logs on and off.
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 1), 0);
  EXPECT_TRUE(t::LogCapture::Has("no maintenance tasks given for mode 1"));
}

TEST_F(ServerSessionTest, UnreachableMainServerFallsBackToAnother) {
  Lists l;
  // Bound and never listening, and held: every connection to it is refused.
  auto down = tevo::platform::net::Socket::Tcp();
  ASSERT_TRUE(down.Bind("127.0.0.1", 0));
  l.AddServer(kMain, 1, down.LocalPort());
  l.AddServer(kOther, 0, sim_->port(kOther));
  TaskRecord rec;
  const gw::LoginTasks tasks = RecordingTasks(rec);
  char msg[gw::kConnectMsgLen];
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), l.servers, l.addrs, 2, &tasks), 7);
  EXPECT_EQ(rec.calls, 1);
  EXPECT_FALSE(rec.main);  // counts as a server other than the main server
  EXPECT_TRUE(t::LogCapture::Has("login to Server [HALVIK0001] CreateSsl error!\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("login to Server[HALVIK0002] OK!\r\n"));
}

TEST_F(ServerSessionTest, NoServersOrAddressesIsRefused) {
  Lists empty;
  char msg[gw::kConnectMsgLen];
  // Empty lists are reported as an address table that could not be loaded, with -1, although a
  // simulator is running that could have been reached.
  EXPECT_EQ(gw::LoginToServers(msg, t::kSite8, t::kAdminPassword, ctx(), empty.servers, empty.addrs, 0), -1);
  EXPECT_STREQ(msg, "加载地址表失败!");
  Lists l;
  AddBoth(l);
  gw::ServerLink link;
  // An id without an address entry fails before there is anything to connect to, so the link's
  // session stays empty.
  EXPECT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, "NOSUCHSRV", l.addrs), 0);
  EXPECT_TRUE(t::LogCapture::Has("获取指定服务器地址失败!\r\n"));
  EXPECT_FALSE(link.ssl);
}

TEST_F(ServerSessionTest, SslResetRenewsTheSessionAndTheLogonStays) {
  gw::ServerLink link;
  gw::GateLogonReply reply;
  ASSERT_NO_FATAL_FAILURE(LogOn(link, reply));
  // Reads and writes may now return before they are complete, and the reset has to finish its
  // exchange and the new handshake all the same.
  link.sock.SetNonBlocking(true);
  // The last argument receives the frames that arrive while the reset waits for its
  // acknowledgement. It returns 1 to go on; AFailingDispatchEndsTheReset shows what 0 does.
  ASSERT_EQ(gw::SslReset(gw::RelayLoopForm{}, link, ctx(), [](DiriBuf&) { return 1; }), 1)
      << t::LogCapture::Text();
  EXPECT_NE(link.ssl.get(), nullptr);
  EXPECT_TRUE(t::LogCapture::Has("Do SslReset!\r\n"));
  EXPECT_TRUE(t::LogCapture::Has("SslReset:OK!\r\n"));

  // The renewed session still carries the logon: a transaction id is granted.
  tevo::protocol::TransIdRequest req{};
  // The flag comes from the logon made before the reset, so a grant shows that the central side
  // still knows that logon.
  std::snprintf(req.UserFlag, sizeof req.UserFlag, "%s", reply.UserFlag);
  std::snprintf(req.ServiceDomain, sizeof req.ServiceDomain, "HALVIK");
  std::snprintf(req.ServiceName, sizeof req.ServiceName, "TEVO_MANAGER");
  std::snprintf(req.ServiceType, sizeof req.ServiceType, "15");
  std::snprintf(req.Count, sizeof req.Count, "0001");
  unsigned char body[126];
  tevo::protocol::Convert(body, &req, tevo::protocol::comfmt_TransIdReq);
  // A frame is 9 header bytes, two code characters and the body, here 9 + 2 + 126 = 137 bytes.
  // That is why the reply's body is read from offset 11 below.
  ASSERT_EQ(gw::MakeCentralFrame(link.out, "22", body, 126), 1);
  ASSERT_EQ(gw::SendToHalvik(link.ssl.get(), link.out), 1);
  ASSERT_EQ(gw::RecvReplyFromHalvik(link.ssl.get(), link.in), 1);
  EXPECT_EQ(gw::FrameCode(link.in), "23");
  char rpy[126];
  link.in.DiriToMemcpy(rpy, 11, 126);
  EXPECT_EQ(std::string(rpy + 8, 4), "0000");
  EXPECT_EQ(gw::ServerLogoff(link.ssl.get(), t::kSite8, t::kSite8, t::kAdminPassword, 0), 1);
}

TEST_F(ServerSessionTest, RefusedReHandshakeEndsTheReset) {
  gw::ServerLink link;
  gw::GateLogonReply reply;
  ASSERT_NO_FATAL_FAILURE(LogOn(link, reply));
  // Set only after the logon, so the first handshake succeeds and the refusal falls on the one
  // inside the reset.
  ASSERT_EQ(sim_->Control("fault * reset-refuse").rfind("ok", 0), 0u);
  link.sock.SetNonBlocking(true);
  // Uses SessionThreadForm where the test before used RelayLoopForm, so both forms of SslReset are
  // run against the simulator.
  EXPECT_EQ(gw::SslReset(gw::SessionThreadForm{}, link, ctx(), [](DiriBuf&) { return 1; }), 0);
  EXPECT_TRUE(t::LogCapture::Has("SSLRESET:client hand shake error code ")) << t::LogCapture::Text();
  EXPECT_TRUE(t::LogCapture::Has("SslReset err:"));
}

TEST_F(ServerSessionTest, BadLogonRepliesFromTheSimulatorAreRefused) {
  // Each fault breaks the logon reply in another way: a length far above the limit, a length below
  // the expected 128 (two code characters and 126 body bytes), and a connection closed in the
  // middle. The log line tells which check refused it.
  struct Case {
    const char* fault;
    const char* logLine;
  } cases[] = {
      {"fault * oversize type=10",
       "central reply of 2147483632 data bytes refused: at most 4096 expected\r\n"},
      {"fault * truncated type=10", "central reply of 20 data bytes refused: 128 expected\r\n"},
      {"fault * close-mid-frame type=10", "communication:ssl recv error,SSL_Recv return -1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Removes the fault of the previous case, so that only the one set next is in force.
    ASSERT_EQ(sim_->Control("clear").rfind("ok", 0), 0u);
    ASSERT_EQ(sim_->Control(c.fault).rfind("ok", 0), 0u);
    // Log lines of the previous case must not satisfy this one.
    t::LogCapture::Clear();
    Lists l;
    AddBoth(l);
    gw::ServerLink link;
    char msg[gw::kConnectMsgLen];
    ASSERT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, kMain, l.addrs), 1) << msg;
    gw::GateLogonReply reply;
    EXPECT_EQ(gw::GateLogon(link.ssl.get(), t::kSite8, t::kAdminPassword, &reply), 0);
    EXPECT_TRUE(t::LogCapture::Has(c.logLine)) << t::LogCapture::Text();
  }
}

// A server whose certificate comes from another authority: the handshake fails.
TEST_F(ServerSessionTest, ServerOfAForeignAuthorityIsRefused) {
  t::TestPki foreign(site_.root());
  ASSERT_TRUE(foreign.ok());
  const fs::path cert = site_.root() / "foreign.pem";
  const fs::path key = site_.root() / "foreign.key";
  ASSERT_TRUE(tevo::crypto::x509::WritePem(foreign.serverCert, cert.string()));
  ASSERT_TRUE(t::WritePemKey(foreign.serverKey, key));
  const int port = FreePort();
  const fs::path out = site_.root() / "out-s_server";
  fs::create_directories(out);
  t::Program server("/usr/bin/openssl",
                    {"s_server", "-www", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                     cert.string(), "-key", key.string()},
                    out);
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(t::WaitFor([&] { return server.out().find("ACCEPT") != std::string::npos; }, 20s))
      << server.err();
  Lists l;
  l.AddServer(kMain, 1, port);
  gw::ServerLink link;
  char msg[gw::kConnectMsgLen] = {};
  EXPECT_EQ(gw::CreateServerSsl(msg, link.ssl, ctx(), link.sock, kMain, l.addrs), 0);
  EXPECT_EQ(std::string(msg).rfind("SSL连接失败: ", 0), 0u) << msg;
  EXPECT_NE(std::string(msg).find("certificate verify failed"), std::string::npos) << msg;
  EXPECT_TRUE(t::LogCapture::Has("client hand shake error code: ")) << t::LogCapture::Text();
  EXPECT_FALSE(link.ssl);
  EXPECT_FALSE(link.sock.valid());
  server.Signal(SIGTERM);
  server.Wait(5s);
}

// Scripted central peers (an authority of the test's own on both ends).
class ScriptedServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pki_.ok()); }
  // Connects with the test authority's client context, which accepts the peers' certificates. It
  // uses fatal assertions, so callers wrap it like LogOn.
  void Connect(const t::ScriptedPeer& peer, gw::ServerLink& link) {
    Lists l;
    l.AddServer(kMain, 1, peer.port());
    char msg[gw::kConnectMsgLen];
    ASSERT_EQ(gw::CreateServerSsl(msg, link.ssl, pki_.clientCtx.get(), link.sock, kMain, l.addrs), 1)
        << msg << t::LogCapture::Text();
  }
  // Builds the frame with the gateway's own function, so the header's length always fits the body.
  // The result is a string with an explicit size because header and body may contain NULs.
  static std::string Frame(const std::string& code, const std::string& body) {
    DiriBuf f;
    gw::MakeCentralFrame(f, code.c_str(), body.data(), static_cast<int>(body.size()));
    std::string bytes(static_cast<std::size_t>(f.GetSize()), '\0');
    f.DiriToMemcpy(bytes.data(), 0, f.GetSize());
    return bytes;
  }

  // Must stay before pki_, whose initializer uses this directory; members are built in the order
  // of their declaration.
  t::TestPrefix prefix_;
  t::LogCapture log_;
  t::TestPki pki_{prefix_.dir()};
};

TEST_F(ScriptedServerTest, LogonReplyOfAnotherCodeIsRefused) {
  struct Case {
    const char* code;
    const char* logLine;
  } cases[] = {
      {"99", "central reply \"99\" refused: \"11\" expected\r\n"},
      {"15", "central reply \"15\" refused: \"11\" expected\r\n"},
      {"13", "central reply \"13\" refused: \"11\" expected\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    t::LogCapture::Clear();
    // Declared before the peer because the peer's script writes into it through a reference.
    std::string request;
    t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
      // The size of a whole logon frame: 9 header bytes, the two-character code and 126 bytes of
      // fields.
      request.resize(137);
      if (!t::PeerRead(ssl, request.data(), 137)) return;
      std::string body(126, ' ');
      // The sum is offset 63 in the body. The reply is otherwise complete and of the right length,
      // so only the check of the code can refuse it.
      body[33 + 8 + 8 + 8 + 6] = 'S';  // a Status 'S' that must not count
      const std::string reply = Frame(c.code, body);
      t::PeerWrite(ssl, reply.data(), static_cast<int>(reply.size()));
      char x;
      // Waits for a byte that never comes, which keeps the connection open until the client has
      // judged the reply and closed.
      t::PeerRead(ssl, &x, 1);
    });
    gw::ServerLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
    gw::GateLogonReply reply;
    // The script fills the request before it sends the reply, so it can be read once this call has
    // returned.
    EXPECT_EQ(gw::GateLogon(link.ssl.get(), t::kSite8, t::kAdminPassword, &reply), 0);
    EXPECT_TRUE(t::LogCapture::Has(c.logLine)) << t::LogCapture::Text();
    // The request: "10", CertId from the certificate, the site code, the password,
    // blank service fields and "DODI0001" "1.70.00".
    EXPECT_EQ(request.substr(9, 2), "10");
    // Three fields of eight characters each; the seven letters of the password are filled up with
    // one blank.
    EXPECT_EQ(request.substr(11, 24), "S0000001S0000001adminpw ");
    EXPECT_EQ(request.substr(35, 32), std::string(32, ' '));
    EXPECT_EQ(request.substr(67, 15), "DODI00011.70.00");
    link.ssl.reset();
  }
}

TEST_F(ScriptedServerTest, FramesBeforeTheResetAckAreDeliveredAndTheNewSessionWorks) {
  SSL_CTX* serverCtx = pki_.serverCtx.get();
  // Lives outside the inner block because the peer's script sets it, and it may be read only after
  // leaving that block has destroyed the peer.
  std::string afterReset;
  {
  t::ScriptedPeer peer(serverCtx, [&](SSL* ssl, int fd) {
    std::string req(137, '\0');
    if (!t::PeerRead(ssl, req.data(), 137) || req.substr(9, 2) != "20") return;
    // Sent ahead of the acknowledgement "21", as happens when business data is already on its way
    // while the client asks for a reset with "20".
    const std::string early = Frame("41", "business reply");
    const std::string ack = Frame("21", std::string(126, '\0'));
    t::PeerWrite(ssl, early.data(), static_cast<int>(early.size()));
    t::PeerWrite(ssl, ack.data(), static_cast<int>(ack.size()));
    // A second TLS session on the same TCP connection: the socket stays, and only the session
    // object is new.
    SSL* renewed = SSL_new(serverCtx);
    gw::AttachLinkSocket(renewed, fd);
    if (SSL_accept(renewed) == 1) {
      std::string next(137, '\0');
      // Keeps the code of the first frame read through the new session, which shows that data
      // passes in it and not just the handshake.
      if (t::PeerRead(renewed, next.data(), 137)) afterReset = next.substr(9, 2);
    }
    SSL_free(renewed);
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  link.sock.SetNonBlocking(true);
  std::vector<std::string> delivered;
  auto deliver = [&](DiriBuf& f) {
    delivered.push_back(gw::FrameCode(f));
    return 1;
  };
  ASSERT_EQ(gw::SslReset(gw::RelayLoopForm{}, link, pki_.clientCtx.get(), deliver), 1)
      << t::LogCapture::Text();
  // Only the business frame is handed on; the acknowledgement is used up by the reset itself.
  EXPECT_EQ(delivered, std::vector<std::string>{"41"});
  // Succeeds although this peer never answers the logoff, so the result does not depend on a "13"
  // coming back.
  EXPECT_EQ(gw::ServerLogoff(link.ssl.get(), t::kSite8, t::kSite8, t::kAdminPassword, 0), 1);
  link.ssl.reset();
  link.sock.Close();
  }  // the peer has finished its script
  EXPECT_EQ(afterReset, "12");
}

TEST_F(ScriptedServerTest, AFailingDispatchEndsTheReset) {
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
    std::string req(137, '\0');
    if (!t::PeerRead(ssl, req.data(), 137)) return;
    const std::string early = Frame("41", "x");
    t::PeerWrite(ssl, early.data(), static_cast<int>(early.size()));
    // No acknowledgement is ever sent. The reset can therefore end here only through the
    // dispatcher's 0, not by being completed.
    char x;
    t::PeerRead(ssl, &x, 1);
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  EXPECT_EQ(gw::SslReset(gw::SessionThreadForm{}, link, pki_.clientCtx.get(),
                         [](DiriBuf&) { return 0; }),
            0);
  link.ssl.reset();
}

TEST_F(ScriptedServerTest, SslResetAllRenewsTheLoggedOnConnectionsOnly) {
  SSL_CTX* serverCtx = pki_.serverCtx.get();
  // Peer A acknowledges and takes the new handshake; peer B closes instead.
  auto renewing = [serverCtx](SSL* ssl, int fd) {
    std::string req(137, '\0');
    if (!t::PeerRead(ssl, req.data(), 137)) return;
    const std::string ack = Frame("21", std::string(126, '\0'));
    t::PeerWrite(ssl, ack.data(), static_cast<int>(ack.size()));
    SSL* renewed = SSL_new(serverCtx);
    gw::AttachLinkSocket(renewed, fd);
    if (SSL_accept(renewed) == 1) {
      // Holds the renewed session open until the client closes, so the connection is still alive
      // when its state is checked.
      char x;
      t::PeerRead(renewed, &x, 1);
    }
    SSL_free(renewed);
  };
  // Takes the reset request and then ends the TLS session without an acknowledgement, so the
  // renewal of this connection fails.
  auto closing = [](SSL* ssl, int) {
    std::string req(137, '\0');
    t::PeerRead(ssl, req.data(), 137);
    SSL_shutdown(ssl);
  };
  t::ScriptedPeer a(serverCtx, renewing);
  t::ScriptedPeer b(serverCtx, closing);
  gw::ServerConn ca, cb, down;
  ASSERT_NO_FATAL_FAILURE(Connect(a, ca.link));
  ASSERT_NO_FATAL_FAILURE(Connect(b, cb.link));
  ca.state = gw::kConnLoggedOn;
  cb.state = gw::kConnLoggedOn;
  down.state = gw::kConnConnecting;  // its login thread owns it: not touched
  gw::ServerConnList conns;
  // Each entry goes to the head, so the list order is ca, cb, down, and the selection below is
  // expected in that order.
  conns.AddHead(&down);
  conns.AddHead(&cb);
  conns.AddHead(&ca);
  std::vector<gw::ServerConn*> selected;
  // Asks the callback for a dispatcher for each connection it is going to renew, which lets the
  // test record which ones were chosen. One renewed connection is enough for the result 1,
  // although cb fails.
  EXPECT_EQ(gw::SslResetAll(conns, pki_.clientCtx.get(),
                            [&](gw::ServerConn& c) {
                              selected.push_back(&c);
                              return gw::FrameDispatch([](DiriBuf&) { return 1; });
                            }),
            1);
  EXPECT_EQ(selected, (std::vector<gw::ServerConn*>{&ca, &cb}));
  EXPECT_EQ(ca.state.load(), gw::kConnLoggedOn);
  EXPECT_TRUE(ca.link.ssl);
  // A failed reset marks the connection as down, so it no longer counts as logged on.
  EXPECT_EQ(cb.state.load(), gw::kConnDown);
  EXPECT_EQ(down.state.load(), gw::kConnConnecting);
  // The entries are local variables, so they are taken out without being released, unlike the
  // records in Lists.
  conns.RemoveAll(0);
  // None renewed: 0.
  gw::ServerConnList none;
  // The empty callback is never called, because the list has no connection to select.
  EXPECT_EQ(gw::SslResetAll(none, pki_.clientCtx.get(), {}), 0);
  // Peer a is still waiting in its last read; closing the link lets its script end.
  ca.link.ssl.reset();
  ca.link.sock.Close();
}

TEST_F(ScriptedServerTest, StopRequestEndsTheWaitForASilentServersHandshake) {
  // A listener that never accepts: the TCP connect completes, the TLS handshake never does.
  auto listener = tevo::platform::net::Socket::Tcp();
  ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
  ASSERT_TRUE(listener.Listen(5));
  const int fd = listener.fd();
  gw::LinkEnv env;
  // The listening socket becomes readable once a finished TCP connection is queued on it. The stop
  // is thus requested only after the connect has succeeded, and it falls into the wait for the
  // handshake.
  env.stopRequested = [fd] { return tevo::platform::net::WaitReadable(fd, 0) > 0; };
  gw::InstallLinkEnv(std::move(env));
  Lists l;
  l.AddServer(kMain, 1, listener.LocalPort());
  gw::ServerLink link;
  char msg[gw::kConnectMsgLen];
  EXPECT_EQ(gw::CreateServerSsl(msg, link.ssl, pki_.clientCtx.get(), link.sock, kMain, l.addrs), 0);
  // The environment is shared by the whole process and its callback uses this test's socket
  // number, so it is replaced before the checks and before the listener goes away.
  gw::InstallLinkEnv({});
  // Shows that the attempt got as far as the handshake; the stop line alone would not tell at
  // which point it ended.
  EXPECT_TRUE(t::LogCapture::Has("Da_ssl_Connect !\r\n")) << t::LogCapture::Text();
  EXPECT_TRUE(t::LogCapture::Has("User stop TEVOGate servcie \r\n"));
  EXPECT_FALSE(link.ssl);
  EXPECT_FALSE(link.sock.valid());
}

// A text of 77 characters is kept whole. From 78 on, 74 characters and "..." remain, which is 77
// again.
TEST(LoginReplies, RefusalTextsAreCutAt78) {
  struct Case {
    std::size_t len;
    std::string expect;
  } cases[] = {
      {77, std::string(77, 'm')},
      {78, std::string(74, 'm') + "..."},
      {120, std::string(74, 'm') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    tevo::protocol::LoginReply r;
    gw::MakeLoginRefusal(std::string(c.len, 'm').c_str(), &r);
    EXPECT_EQ(r.Status, 'F');
    EXPECT_EQ(r.UserKind, ' ');
    // A refusal has no user or session to describe, so the other text fields must be empty strings
    // and not leftovers, since r is not initialised here.
    EXPECT_STREQ(r.UserField1, "");
    EXPECT_STREQ(r.GateVersion, "");
    EXPECT_STREQ(r.UserField2, "");
    EXPECT_STREQ(r.UserField3, "");
    EXPECT_STREQ(r.UserFlag, "");
    EXPECT_STREQ(r.SiteCode, "");
    EXPECT_EQ(std::string(r.Message), c.expect);
  }
}

// The kind 3 is stored as the number 3, not as the character '3', unlike the '0' that a refused
// reply carries.
TEST(LoginReplies, AcceptedLogonCarriesTheKindAsAByte) {
  gw::LogonReply reply{};
  reply.Status = 'S';
  std::snprintf(reply.UserFlag, sizeof reply.UserFlag, "H0010001");
  std::snprintf(reply.UserField1, sizeof reply.UserField1, "OPER01");
  std::snprintf(reply.Message, sizeof reply.Message, "0000000001OK");
  tevo::protocol::LoginReply r;
  gw::MakeLoginReply(reply, 3, "S0000001", &r);
  EXPECT_EQ(r.Status, 'S');
  EXPECT_EQ(r.UserKind, 3);
  // The logon reply has no such value set here; MakeLoginReply fills it in itself.
  EXPECT_STREQ(r.GateVersion, "0.1");
  EXPECT_STREQ(r.SiteCode, "S0000001");
  EXPECT_STREQ(r.UserFlag, "H0010001");
  EXPECT_STREQ(r.UserField1, "OPER01");
  EXPECT_STREQ(r.Message, "0000000001OK");
}

TEST(PickServer, MainFirstThenAnyAndNothingFromAnEmptyList) {
  Lists l;
  gw::ServerInfoPtr rec;
  int index = -1;
  EXPECT_EQ(gw::PickServer(l.servers, 1, &rec, &index), 0);
  EXPECT_EQ(gw::PickServer(l.servers, 0, &rec, &index), 0);
  l.AddServer("B", 0, 1);
  EXPECT_EQ(gw::PickServer(l.servers, 1, &rec, &index), 0);
  l.AddServer("A", 1, 2);
  l.AddServer("C", 0, 3);  // list order: C, A, B
  ASSERT_EQ(gw::PickServer(l.servers, 1, &rec, &index), 1);
  EXPECT_STREQ(rec->id, "A         ");
  EXPECT_EQ(index, 1);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(gw::PickServer(l.servers, 0, &rec, &index), 1);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 3);
    EXPECT_EQ(rec.get(), l.servers.GetAt(l.servers.FindIndex(index)));
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
