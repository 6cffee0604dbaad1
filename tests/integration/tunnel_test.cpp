// The business-hall port of the real TevoGate with nginx as the business-hall server
// (HTTPS on loopback, certificate of the simulator's authority, client certificates of that
// authority required) and curl reaching it through `tevo-client tunnel`: a large body and
// many concurrent tunnels arrive whole; a wrong token, the token of a session that has
// logged out and a server certificate of another authority are refused; the stop ends
// running tunnels.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/crypto/asip.h"
#include "platform/socket.h"
#include "tests/integration/hall_server.h"
#include "tests/integration/session_site.h"
#include "tests/support/run_program.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kBinDir;
using testing::Nginx;
using testing::Program;
using testing::ReadAll;
using testing::SessionSite;
using testing::WaitFor;

constexpr std::size_t kLargeBody = 100u * 1024 * 1024;
constexpr int kConcurrent = 50;

// curl; its exit code (-1 when it did not end).
int Curl(const std::vector<std::string>& args, std::string* out = nullptr) {
  const auto r = tevo::testing::RunProgram("/usr/bin/curl", args, "", std::chrono::seconds(180));
  if (out != nullptr) *out = r.out + r.err;
  return r.status;
}

std::string HexDigest(const std::string& bytes) {
  unsigned char d[crypto::kHash1Len];
  int len = sizeof d;
  crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()), d, &len);
  char hex[3];
  std::string out;
  for (unsigned char b : d) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

// The token of connection fd for the user, UserFlag and session key.
std::string Token(int fd, const std::string& user, const std::string& flag, const protocol::SessionKey& key) {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  char text[64];
  std::snprintf(text, sizeof text, "%-24s%-6d", inet_ntoa(local.sin_addr), ntohs(local.sin_port));
  std::string material(text, 30);
  material.append(reinterpret_cast<const char*>(key.data()), key.size());
  return testing::Pad(user, 8) + testing::Pad(flag, 8) + HexDigest(material);
}

// Everything that arrives on fd until it closes (at most timeout).
std::string ReadToClose(int fd, std::chrono::milliseconds timeout) {
  std::string all;
  const auto until = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

class TunnelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new SessionSite([](SessionSite& s) { return StartHall(s); });
  }
  static void TearDownTestSuite() {
    delete tunnel_;
    tunnel_ = nullptr;
    delete site_;
    site_ = nullptr;
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(site_->ok()) << site_->error();
    ASSERT_NE(nginx_, nullptr);
  }

  // nginx on a free port, made the site's business-hall server in its own and in the
  // central copy of "gateaddr.conf".
  static std::string StartHall(SessionSite& s) {
    www_ = s.site().OutDir("www");
    nginxDir_ = s.site().OutDir("nginx");
    hallPort_ = testing::FreePorts(1);
    nginx_ = new Nginx(nginxDir_, hallPort_, www_, s.site().simDir() / "ca" / "root.pem");
    const std::string e = testing::MakeNginxTheBusinessHall(s, *nginx_, hallPort_);
    if (!e.empty()) return e;
    std::mt19937 random(7);
    std::string big(kLargeBody, '\0');
    for (char& c : big) c = static_cast<char>(random());
    std::ofstream(www_ / "big.bin", std::ios::binary) << big;
    std::ofstream(www_ / "small.bin", std::ios::binary) << big.substr(0, 1024 * 1024);
    return "";
  }

  // A running `tevo-client tunnel` of OPER01 on a free local port.
  static std::uint16_t TunnelPort() {
    if (tunnel_ != nullptr) return tunnelPort_;
    tunnelPort_ = testing::FreePorts(1);
    tunnel_ = new Program(kBinDir + "/tevo-client",
                          {"--host", "127.0.0.1", "--port", std::to_string(site_->site().gatePort()), "--user", "OPER01",
                           "--password-stdin", "tunnel", "--listen", std::to_string(tunnelPort_)},
                          site_->site().OutDir("tunnel"), site_->operatorPassword() + "\n");
    EXPECT_TRUE(WaitFor([] { return tunnel_->out().find("tunnel:") != std::string::npos; }, 60s))
        << tunnel_->out() << tunnel_->err();
    return tunnelPort_;
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(TunnelPort()) + path; }

  static SessionSite* site_;
  static Nginx* nginx_;
  static Program* tunnel_;
  static std::uint16_t hallPort_, tunnelPort_;
  static fs::path www_, nginxDir_;
};
SessionSite* TunnelTest::site_ = nullptr;
Nginx* TunnelTest::nginx_ = nullptr;
Program* TunnelTest::tunnel_ = nullptr;
std::uint16_t TunnelTest::hallPort_ = 0;
std::uint16_t TunnelTest::tunnelPort_ = 0;
fs::path TunnelTest::www_;
fs::path TunnelTest::nginxDir_;

TEST_F(TunnelTest, CurlReachesTheBusinessHallWithTheGatewaysCertificate) {
  std::string out;
  ASSERT_EQ(Curl({"-sS", "--max-time", "60", Url("/hello")}, &out), 0) << out << site_->log();
  // nginx saw the site's client certificate.
  EXPECT_NE(out.find("business hall"), std::string::npos) << out;
  EXPECT_NE(out.find("CN=SITE0001"), std::string::npos) << out;
}

TEST_F(TunnelTest, LargeBodyAndFiftyConcurrentTunnelsArriveWhole) {
  const fs::path got = site_->site().OutDir("got");
  std::string out;
  ASSERT_EQ(Curl({"-sS", "--max-time", "170", "-o", (got / "big.bin").string(), Url("/big.bin")}, &out), 0)
      << out << site_->log() << tunnel_->out() << tunnel_->err();
  EXPECT_TRUE(ReadAll(got / "big.bin") == ReadAll(www_ / "big.bin")) << "the large body differs";

  std::vector<std::string> args{"-sS", "-Z", "--parallel-max", std::to_string(kConcurrent), "--max-time", "170"};
  for (int i = 0; i < kConcurrent; ++i) {
    args.push_back("-o");
    args.push_back((got / ("small" + std::to_string(i))).string());
    args.push_back(Url("/small.bin?n=" + std::to_string(i)));
  }
  ASSERT_EQ(Curl(args, &out), 0) << out << site_->log() << tunnel_->err();
  const std::string small = ReadAll(www_ / "small.bin");
  for (int i = 0; i < kConcurrent; ++i)
    EXPECT_TRUE(ReadAll(got / ("small" + std::to_string(i))) == small) << "tunnel " << i;
}

TEST_F(TunnelTest, WrongTokensNeverReachTheBusinessHall) {
  const std::size_t served = nginx_->accessLog().size();
  const std::size_t refusals = [] {
    std::size_t n = 0;
    const std::string log = site_->log();
    for (auto at = log.find("check client http token error!"); at != std::string::npos;
         at = log.find("check client http token error!", at + 1))
      ++n;
    return n;
  }();
  // A token naming nobody.
  {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    ASSERT_GE(fd, 0);
    const std::string junk(48, 'X');
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), 48);
    EXPECT_EQ(ReadToClose(fd, 10s), "");
    ::close(fd);
  }
  // 47 bytes: refused after that one receive, although the 48th would follow.
  {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    ASSERT_GE(fd, 0);
    const std::string part(47, 'Y');
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), 47);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadToClose(fd, 10s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(fd);
  }
  // A real session's token, once while it is logged in and once after its logout.
  protocol::LoginReply reply{};
  auto client = site_->Login("OPER01", site_->operatorPassword(), false, &reply);
  ASSERT_NE(client, nullptr);
  const std::string flag(reply.UserFlag, strnlen(reply.UserFlag, 8));
  {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    ASSERT_GE(fd, 0);
    // The digest made for another port is refused.
    const std::string other = Token(fd, "OPER01", flag, protocol::SessionKey{});
    ASSERT_EQ(::send(fd, other.data(), other.size(), MSG_NOSIGNAL), 48);
    EXPECT_EQ(ReadToClose(fd, 10s), "");
    ::close(fd);
  }
  {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    ASSERT_GE(fd, 0);
    const std::string request = Token(fd, "OPER01", flag, client->key()) + "GET /hello HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_NE(ReadToClose(fd, 20s).find("business hall"), std::string::npos) << site_->log();
    ::close(fd);
  }
  const protocol::SessionKey key = client->key();
  const auto removed = [] {
    const std::string log = site_->log();
    std::size_t n = 0;
    for (auto at = log.find("removefromthread table is ok!"); at != std::string::npos;
         at = log.find("removefromthread table is ok!", at + 1))
      ++n;
    return n;
  };
  const std::size_t before = removed();
  client.reset();  // the client goes: once its session has left the list, its token is void
  ASSERT_TRUE(WaitFor([&] { return removed() > before; }, 30s)) << site_->log();
  {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    ASSERT_GE(fd, 0);
    const std::string request = Token(fd, "OPER01", flag, key) + "GET /hello HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(ReadToClose(fd, 10s), "");
    ::close(fd);
  }
  // Four refusals logged; only the one good request reached nginx.
  const std::string log = site_->log();
  std::size_t now = 0;
  for (auto at = log.find("check client http token error!"); at != std::string::npos;
       at = log.find("check client http token error!", at + 1))
    ++now;
  EXPECT_GE(now, refusals + 4);
  const std::string access = nginx_->accessLog().substr(served);
  std::size_t lines = 0;
  for (char c : access) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << access;
}

// The UserFlags the simulated servers gave user's logons, in the order they were given.
std::vector<std::string> LogonFlags(SessionSite& site, const std::string& user) {
  const std::string log = ReadAll(site.site().simDir() / "halvik.log");
  const std::regex logon("logon user=" + user + " site=\\S+ userflag=(\\S+)");
  std::vector<std::string> flags;
  for (std::sregex_iterator it(log.begin(), log.end(), logon), end; it != end; ++it) flags.push_back((*it)[1]);
  return flags;
}

TEST_F(TunnelTest, TokenMayNameAnyServerConnectionOfTheSession) {
  const std::size_t served = nginx_->accessLog().size();
  const std::size_t before = LogonFlags(*site_, "OPER01").size();
  // The gateway's "Login To Server [ID] OK!" lines: one for each server the session logs on to,
  // written once that connection's UserFlag is in place.
  const auto serverLogins = [&] {
    const std::string log = site_->log();
    std::size_t n = 0;
    for (auto at = log.find("Login To Server ["); at != std::string::npos; at = log.find("Login To Server [", at + 1))
      ++n;
    return n;
  };
  const std::size_t loginsBefore = serverLogins();
  protocol::LoginReply reply{};
  auto client = site_->Login("OPER01", site_->operatorPassword(), false, &reply);
  ASSERT_NE(client, nullptr);
  const std::string given(reply.UserFlag, strnlen(reply.UserFlag, 8));
  // The session logs on to both servers; the client was given one server's UserFlag.
  std::string other;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> flags = LogonFlags(*site_, "OPER01");
    for (std::size_t i = before; i < flags.size(); ++i)
      if (flags[i] != given) other = flags[i];
    return !other.empty() && serverLogins() >= loginsBefore + 2;
  }, 30s)) << ReadAll(site_->site().simDir() / "halvik.log") << site_->log();
  const auto get = [&](const std::string& flag, const protocol::SessionKey& key) {
    const int fd = testing::ConnectLoopback(site_->site().businessHallPort());
    EXPECT_GE(fd, 0);
    const std::string request = Token(fd, "OPER01", flag, key) + "GET /hello HTTP/1.0\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::string answer = ReadToClose(fd, 20s);
    ::close(fd);
    return answer;
  };
  // The other server connection's UserFlag with the session's key is accepted.
  EXPECT_NE(get(other, client->key()).find("business hall"), std::string::npos) << site_->log();
  // A UserFlag none of its connections has, or the other connection's with another key, is not.
  EXPECT_EQ(get("ZZZZ9999", client->key()), "");
  EXPECT_EQ(get(other, protocol::SessionKey{}), "");
  const std::string access = nginx_->accessLog().substr(served);
  EXPECT_EQ(std::count(access.begin(), access.end(), '\n'), 1) << access;
}

TEST_F(TunnelTest, ServerCertificateOfAnotherAuthorityIsRefused) {
  const fs::path dir = site_->site().OutDir("foreign");
  const auto made = tevo::testing::RunProgram(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=HALVIK0001",
       "-days", "2", "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
      "", std::chrono::seconds(60));
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(nginx_->Serve(dir / "cert.pem", dir / "key.pem"));
  const std::size_t served = nginx_->accessLog().size();
  std::string out;
  EXPECT_NE(Curl({"-sS", "--max-time", "30", Url("/hello")}, &out), 0) << out;
  EXPECT_EQ(nginx_->accessLog().size(), served);
  EXPECT_NE(site_->log().find("HTTP SSL_connect() return"), std::string::npos) << site_->log();
  const fs::path sim = site_->site().simDir();
  ASSERT_TRUE(nginx_->Serve(sim / "servers" / "HALVIK0001" / "server.pem", sim / "servers" / "HALVIK0001" / "server.key"));
  EXPECT_EQ(Curl({"-sS", "--max-time", "30", Url("/hello")}, &out), 0) << out;
}

// Last (ZZ): stops the gateway. A client that stopped reading keeps the large body's tunnel
// busy; once the gateway has ended, the client drains what the sockets still hold and sees
// the connection end before the body is whole.
TEST_F(TunnelTest, ZzStopEndsRunningTunnels) {
  const int fd = testing::ConnectLoopback(TunnelPort());
  ASSERT_GE(fd, 0);
  const std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::size_t received = 0;
  char buf[65536];
  ASSERT_TRUE(WaitFor(
      [&] {
        if (tevo::platform::net::WaitReadable(fd, 0) > 0) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n > 0) received += static_cast<std::size_t>(n);
        }
        return received > 0 && site_->log().find("HTTP ssl_Connect OK!") != std::string::npos;
      },
      30s))
      << site_->log();
  const auto start = std::chrono::steady_clock::now();
  site_->gate().Signal(SIGINT);
  ASSERT_TRUE(site_->gate().Wait(40s)) << site_->log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
  const std::string log = site_->log();
  EXPECT_NE(log.find("End HTTP Thread is Happend"), std::string::npos) << log;
  EXPECT_NE(log.find("EndAllHttpSession return TRUE!\r\n"), std::string::npos) << log;

  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!ended && std::chrono::steady_clock::now() < until) {
    if (tevo::platform::net::WaitReadable(fd, 200) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) received += static_cast<std::size_t>(n);
    else ended = true;  // the end of the stream, or a reset
  }
  ::close(fd);
  EXPECT_TRUE(ended) << "the tunnel was not closed when the gateway ended";
  EXPECT_LT(received, kLargeBody) << "the body went through whole: the stop did not cut the tunnel";
}

}  // namespace
}  // namespace tevo::gateway
