// What a connection can do before it has logged in: a login header of any other size is
// refused at once, a login that does not come is closed after the read time-out, the
// connections still logging in are capped (the one waiting longest gives its place up),
// and a central server that never finishes its handshake is reported to the client as a
// connection failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::SessionSite;
using testing::WaitFor;

constexpr int kPlaces = 6;

class SessionPreloginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new SessionSite([](SessionSite& s) { return s.SetRegistryDword("MaxLoginConnections", kPlaces); });
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(site_->ok()) << site_->error(); }
  void TearDown() override { site_->Control("clear"); }

  // A connection that has read its challenge.
  std::unique_ptr<testing::TestClient> Challenged() {
    auto c = site_->Connect();
    char challenge[16];
    std::size_t got = 0;
    while (c->connected() && got < sizeof challenge) {
      const ssize_t r = ::recv(c->fd(), challenge + got, sizeof challenge - got, 0);
      if (r <= 0) return nullptr;
      got += static_cast<std::size_t>(r);
    }
    return c;
  }
  static bool SendRaw(testing::TestClient& c, const std::string& bytes) {
    return ::send(c.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  static SessionSite* site_;
};
SessionSite* SessionPreloginTest::site_ = nullptr;

std::string Header(std::uint32_t pkgSize) {
  protocol::PacketHeader h = protocol::ClearHeader(pkgSize);
  unsigned char head[protocol::TXB_LEN];
  protocol::EncodePacketHeader(h, head);
  return std::string(reinterpret_cast<char*>(head), sizeof head);
}

TEST_F(SessionPreloginTest, LoginHeaderOfAnyOtherSizeIsRefusedAtOnce) {
  for (const std::uint32_t size : {0x7FFFFF00u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0u, 127u, 129u}) {
    SCOPED_TRACE(size);
    auto c = Challenged();
    ASSERT_NE(c, nullptr);
    // Header and a first megabyte of what it announces: nothing of it is stored.
    ASSERT_TRUE(SendRaw(*c, Header(size)));
    SendRaw(*c, std::string(1 << 20, 'x'));
    EXPECT_TRUE(c->ClosedWithin(5s));
    EXPECT_TRUE(WaitFor([&] { return site_->log().find("PkgSize=" + std::to_string(size) + "\r\n") != std::string::npos; }, 5s))
        << site_->log();
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(site_->prefix().dir(), ec))
    EXPECT_FALSE(e.path().filename().string().rfind("diri", 0) == 0) << e.path();
  // A correct login is still served.
  EXPECT_NE(site_->Login("OPER01", site_->operatorPassword()), nullptr);
}

TEST_F(SessionPreloginTest, LoginThatDoesNotComeIsClosedAfterTheReadTimeOut) {
  auto silent = Challenged();
  ASSERT_NE(silent, nullptr);
  auto partial = Challenged();
  ASSERT_NE(partial, nullptr);
  ASSERT_TRUE(SendRaw(*partial, Header(128) + "E0OPER01"));  // then nothing more
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent->ClosedWithin(40s));
  EXPECT_TRUE(partial->ClosedWithin(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25s);
  EXPECT_NE(site_->log().find("login packet not received within 30 seconds (0 of 17 bytes)"), std::string::npos)
      << site_->log();
  EXPECT_NE(site_->log().find("(8 of 128 bytes)"), std::string::npos);
}

// The gateway's open descriptors.
int OpenDescriptors(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The gateway's thread stacks: anonymous mappings of its stack size (a thread keeps its
// stack until it is joined; the C library caches a few of the joined ones).
int ThreadStacks(pid_t pid) {
  rlimit stack{};
  if (::prlimit(pid, RLIMIT_STACK, nullptr, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) return -1;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    unsigned long offset = 0;
    char dev[16] = {};
    unsigned long inode = 1;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %lx %15s %lu", &from, &to, perms, &offset, dev, &inode) == 6 &&
        inode == 0 && std::string(perms) == "rw-p" && to - from == stack.rlim_cur)
      ++n;
  }
  return n;
}

// Lowers the gateway's descriptor limit (the soft one) for the scope, as a small system's
// limit would be.
class DescriptorLimit {
 public:
  DescriptorLimit(pid_t pid, rlim_t limit) : pid_(pid) {
    if (::prlimit(pid_, RLIMIT_NOFILE, nullptr, &old_) != 0) return;
    const rlimit lowered{limit, old_.rlim_max};
    ok_ = ::prlimit(pid_, RLIMIT_NOFILE, &lowered, nullptr) == 0;
  }
  ~DescriptorLimit() {
    if (ok_) ::prlimit(pid_, RLIMIT_NOFILE, &old_, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_;
  rlimit old_{};
  bool ok_ = false;
};

TEST_F(SessionPreloginTest, IdleConnectionsOnEveryPortGiveTheirPlacesToNewOnes) {
  testing::Site& site = site_->site();
  const struct {
    const char* name;
    std::uint16_t port;
  } ports[] = {
      {"gate", site.gatePort()},
      {"administration", site.adminPort()},
      {"fast file-transfer", site.fastFtpPort()},  // each also holds a connection to the fast server
      {"business-hall", site.businessHallPort()},
  };
  const pid_t pid = site_->gate().pid();
  // Far more idle connections than the gateway has descriptors to spare.
  constexpr int kIdle = 10 * kPlaces;
  constexpr int kSpare = 2 * kPlaces + 16;
  for (const auto& p : ports) {
    SCOPED_TRACE(p.name);
    const int base = OpenDescriptors(pid);
    ASSERT_GT(base, 0);
    const int baseStacks = ThreadStacks(pid);
    ASSERT_GE(baseStacks, 0);
    DescriptorLimit limit(pid, static_cast<rlim_t>(base + kSpare));
    ASSERT_TRUE(limit.ok()) << std::strerror(errno);
    const std::size_t logged = site_->log().size();
    std::vector<std::unique_ptr<testing::TestClient>> idle;
    for (int i = 0; i < kIdle; ++i) {
      idle.push_back(std::make_unique<testing::TestClient>(testing::ConnectLoopback(p.port)));
      ASSERT_TRUE(idle.back()->connected()) << i;
      // Each new one beyond the places cuts the one waiting longest off at once.
      if (i >= kPlaces) {
        ASSERT_TRUE(idle[static_cast<std::size_t>(i - kPlaces)]->ClosedWithin(5s)) << i << site_->log();
        // Its thread lets go of its descriptors once it sees the cut (a fast session may
        // still be connecting to its server): the next one waits for that.
        WaitFor([&] { return OpenDescriptors(pid) <= base + 2 * kPlaces + 2; }, 5s);
      }
    }
    for (int i = kIdle - kPlaces; i < kIdle; ++i) {
      EXPECT_FALSE(idle[static_cast<std::size_t>(i)]->ClosedWithin(i == kIdle - kPlaces ? 500ms : 1ms)) << i;
    }
    EXPECT_NE(site_->log().find("6 connections are logging in: the one waiting longest is closed for [127.0.0.1:", logged),
              std::string::npos)
        << site_->log().substr(logged);
    // With every place held by an idle connection a real login still gets in at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(site_->Login("OPER01", site_->operatorPassword()), nullptr) << site_->log().substr(logged);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    idle.clear();
    // The threads of the ended connections are joined without waiting for another
    // connection on that port: their stacks (megabytes each) are not kept.
    EXPECT_TRUE(WaitFor([&] { return ThreadStacks(pid) <= baseStacks + 8; }, 10s))
        << ThreadStacks(pid) << " thread stacks against " << baseStacks;
    // The next port starts from a gateway that has let these go.
    WaitFor([&] { return OpenDescriptors(pid) <= base; }, 20s);
  }
}

TEST_F(SessionPreloginTest, ConnectionThatSendsNothingIsClosedAfterItsPortsFirstPacketTimeOut) {
  testing::Site& site = site_->site();
  const struct {
    const char* name;
    std::uint16_t port;
    std::chrono::seconds timeOut;
    std::string line;
  } cases[] = {  // by time-out: each is seen closed when it is
      {"fast file-transfer", site.fastFtpPort(), 10s, "fast ftp first packet not received within 10 seconds from [127.0.0.1:"},
      {"administration", site.adminPort(), 30s, "login packet not received within 30 seconds (0 of 17 bytes)"},
      {"business-hall", site.businessHallPort(), 30s, "check client http token error!"},
  };
  const std::size_t logged = site_->log().size();
  std::vector<std::unique_ptr<testing::TestClient>> silent;
  for (const auto& c : cases) silent.push_back(std::make_unique<testing::TestClient>(testing::ConnectLoopback(c.port)));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(silent[i]->connected());
    EXPECT_TRUE(silent[i]->ClosedWithin(40s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, cases[i].timeOut - 1s);
    EXPECT_LT(took, cases[i].timeOut + 8s);
    EXPECT_NE(site_->log().find(cases[i].line, logged), std::string::npos) << site_->log().substr(logged);
  }
}

TEST_F(SessionPreloginTest, ServerThatNeverFinishesItsHandshakeIsAConnectionFailure) {
  ASSERT_EQ(site_->Control("fault * stall-handshake").substr(0, 2), "ok");
  auto c = site_->Connect();
  ASSERT_TRUE(c->SendLogin("OPER01", site_->operatorPassword()));
  auto reply = c->Receive(70s);
  ASSERT_TRUE(reply.has_value()) << site_->log();
  ASSERT_EQ(reply->type(), "E1");
  const protocol::LoginReply r = reply->loginReply();
  EXPECT_EQ(r.Status, 'F');
  EXPECT_NE(std::string(r.Message).find("SSL连接失败: no TLS handshake from the server within 30 seconds"),
            std::string::npos)
      << r.Message;
}

}  // namespace
}  // namespace tevo::gateway
