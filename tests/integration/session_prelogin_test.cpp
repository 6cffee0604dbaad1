// What a connection can do before it has logged in: a login header of any other size is
// refused at once, a login that does not come is closed after the read time-out, the
// connections still logging in are capped (the one waiting longest gives its place up),
// and a central server that never finishes its handshake is reported to the client as a
// connection failure.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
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

TEST_F(SessionPreloginTest, IdleConnectionsGiveTheirPlacesToNewOnes) {
  std::vector<std::unique_ptr<testing::TestClient>> idle;
  for (int i = 0; i < 3 * kPlaces; ++i) {
    idle.push_back(Challenged());
    ASSERT_NE(idle.back(), nullptr) << i;
  }
  // The oldest ones were cut off to make room; the newest kPlaces still wait.
  for (int i = 0; i < 2 * kPlaces; ++i) EXPECT_TRUE(idle[static_cast<std::size_t>(i)]->ClosedWithin(5s)) << i;
  EXPECT_FALSE(idle.back()->ClosedWithin(200ms));
  EXPECT_NE(site_->log().find("6 connections are logging in: the one waiting longest is closed"), std::string::npos)
      << site_->log();
  // With every place held by an idle connection a real login still gets in at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(site_->Login("OPER01", site_->operatorPassword()), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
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
