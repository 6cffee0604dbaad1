// The SSL reset of a client session's central connections every ResetTime seconds, and a
// reset that fails ending the session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::RequestBody;
using testing::SessionSite;
using testing::WaitFor;

constexpr const char* kSite = "SITE0001";

class SessionResetTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void TearDownTestSuite() { sites_.Clear(); }
  void SetUp() override {
    site_ = sites_.Get(GetParam(), [](SessionSite& s) { return s.SetRegistryDword("ResetTime", 2); });
    ASSERT_TRUE(site_->ok()) << site_->error();
  }
  void TearDown() override { site_->Control("clear"); }
  SessionSite* site_ = nullptr;
  static testing::PeerSites sites_;
};
testing::PeerSites SessionResetTest::sites_;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_P(SessionResetTest, IdleSessionRenewsItsSslSessionsAndGoesOn) {
  const std::size_t before = Count(site_->log(), "SslReset:OK!\r\n");
  auto client = site_->Login("OPER01", site_->operatorPassword());
  ASSERT_NE(client, nullptr);
  // Two servers logged on: both are renewed within a select time-out and a reset interval.
  EXPECT_TRUE(WaitFor([&] { return Count(site_->log(), "SslReset:OK!\r\n") >= before + 2; }, 20s)) << site_->log();
  ASSERT_TRUE(client->Send(RequestBody("40", std::string(16, '0'), "HALVIK", "AFTERRESET", "01", kSite, "OPER01", "r")));
  auto reply = client->Receive(20s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->retCode(), "0000") << reply->note();
}

TEST_P(SessionResetTest, SingleServerSessionRenewsAndGoesOn) {
  auto client = site_->Connect();
  ASSERT_TRUE(client->SendLogin("OPER01", site_->operatorPassword(), "E0", testing::kLoginServiceProduct));
  auto login = client->Receive(20s);
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->loginReply().Status, 'S') << login->loginReply().Message;
  const std::size_t before = Count(site_->log(), "SslReset:OK!\r\n");
  EXPECT_TRUE(WaitFor([&] { return Count(site_->log(), "SslReset:OK!\r\n") >= before + 1; }, 20s)) << site_->log();
  for (const char* name : {"RESET1", "RESET2"}) {
    ASSERT_TRUE(client->Send(RequestBody("40", std::string(16, '0'), "HALVIK", name, "01", kSite, "OPER01", "s")));
    auto reply = client->Receive(20s);
    ASSERT_TRUE(reply.has_value()) << site_->log();
    EXPECT_EQ(reply->retCode(), "0000") << reply->note();
    std::this_thread::sleep_for(2500ms);  // the next request after another reset
  }
}

TEST_P(SessionResetTest, RenewedSessionStillEndsWithinTheSelectTimeOutWhenStopped) {
  protocol::LoginReply reply{};
  auto oper = site_->Login("OPER01", site_->operatorPassword(), false, &reply);
  ASSERT_NE(oper, nullptr);
  const std::size_t before = Count(site_->log(), "SslReset:OK!\r\n");
  ASSERT_TRUE(WaitFor([&] { return Count(site_->log(), "SslReset:OK!\r\n") >= before + 2; }, 20s)) << site_->log();
  // The online service ends the session by its id: a session held in a receive by data
  // that never come would not end.
  auto admin = site_->Login(kSite, "PASSWORD", true);
  ASSERT_NE(admin, nullptr);
  const std::string id = testing::Pad(reply.UserFlag, 8);
  ASSERT_TRUE(admin->Send(RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "02", kSite, kSite, id)));
  auto answer = admin->Receive(10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->retCode(), "0000");
  EXPECT_TRUE(oper->ClosedWithin(12s)) << site_->log();
}

TEST_P(SessionResetTest, RefusedRenewalEndsTheSession) {
  ASSERT_EQ(site_->Control("fault * reset-refuse").substr(0, 2), "ok");
  auto client = site_->Login("OPER01", site_->operatorPassword());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->ClosedWithin(30s)) << site_->log();
}

INSTANTIATE_TEST_SUITE_P(CentralPeers, SessionResetTest, ::testing::Values(testing::kStockPeer, testing::kOlderPeer),
                         testing::PeerName());

}  // namespace
}  // namespace tevo::gateway
