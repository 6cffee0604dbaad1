// The login wait of a client session: central servers that never finish their handshake
// give the client an 'F' reply when the wait is over; the abandoned login threads end on
// their own and later sessions log in as usual. The wait is shortened with the test
// setting TEVO_TEST_LOGIN_WAIT_SECONDS (the gateway's own default is 80 seconds).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::SessionSite;

constexpr int kTestWaitSeconds = 3;

class SessionTimeoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TEVO_TEST_LOGIN_WAIT_SECONDS", std::to_string(kTestWaitSeconds).c_str(), 1);
    site_ = new SessionSite();
    ::unsetenv("TEVO_TEST_LOGIN_WAIT_SECONDS");
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(site_->ok()) << site_->error(); }
  void TearDown() override { site_->Control("clear"); }
  static SessionSite* site_;
};
SessionSite* SessionTimeoutTest::site_ = nullptr;

TEST_F(SessionTimeoutTest, ServersThatNeverAnswerGiveAnFReplyWhenTheWaitIsOver) {
  ASSERT_EQ(site_->Control("fault * stall-handshake").substr(0, 2), "ok");
  auto client = site_->Connect();
  ASSERT_TRUE(client->SendLogin("OPER01", site_->operatorPassword()));
  const auto sent = std::chrono::steady_clock::now();
  auto reply = client->Receive(60s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(kTestWaitSeconds - 1));
  EXPECT_EQ(reply->type(), "E1");
  EXPECT_EQ(reply->loginReply().Status, 'F');
  EXPECT_EQ(std::string(reply->loginReply().Message).substr(0, 8), "登录中心");
  // The session gives its login threads 30 seconds, then leaves them and closes.
  EXPECT_TRUE(client->ClosedWithin(45s));

  // Later sessions are not held up by the threads left behind.
  ASSERT_EQ(site_->Control("clear").substr(0, 2), "ok");
  protocol::LoginReply login{};
  auto again = site_->Login("OPER01", site_->operatorPassword(), false, &login);
  ASSERT_NE(again, nullptr) << login.Message;
}

}  // namespace
}  // namespace tevo::gateway
