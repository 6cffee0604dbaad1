// The SSL reset of a client session's central connections every ResetTime seconds, and a
// reset that fails ending the session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::RequestBody;
using testing::SessionSite;
using testing::WaitFor;

constexpr const char* kSite = "SITE0001";

class SessionResetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new SessionSite([](SessionSite& s) { return s.SetRegistryDword("ResetTime", 2); });
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(site_->ok()) << site_->error(); }
  void TearDown() override { site_->Control("clear"); }
  static SessionSite* site_;
};
SessionSite* SessionResetTest::site_ = nullptr;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_F(SessionResetTest, IdleSessionRenewsItsSslSessionsAndGoesOn) {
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

TEST_F(SessionResetTest, RefusedRenewalEndsTheSession) {
  ASSERT_EQ(site_->Control("fault * reset-refuse").substr(0, 2), "ok");
  auto client = site_->Login("OPER01", site_->operatorPassword());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->ClosedWithin(30s)) << site_->log();
}

}  // namespace
}  // namespace tevo::gateway
