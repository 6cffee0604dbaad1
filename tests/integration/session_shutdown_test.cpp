// The shutdown of TevoGate with client sessions running: every session is asked to stop,
// ends within its select time-out, and the gateway ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::SessionSite;

TEST(SessionShutdownTest, RunningSessionsEndWithTheGateway) {
  SessionSite site;
  ASSERT_TRUE(site.ok()) << site.error();
  auto oper = site.Login("OPER01", site.operatorPassword());
  auto leader = site.Login("GROUP01", site.leaderPassword());
  ASSERT_NE(oper, nullptr);
  ASSERT_NE(leader, nullptr);
  site.gate().Signal(SIGINT);
  EXPECT_TRUE(oper->ClosedWithin(15s));
  EXPECT_TRUE(leader->ClosedWithin(15s));
  ASSERT_TRUE(site.gate().Wait(60s));
  EXPECT_EQ(site.gate().exitCode(), 0);
  const std::string log = site.log();
  EXPECT_NE(log.find("EndSession:2!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("EndAllSession return TRUE!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("removefromthread table is ok!\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tevo::gateway
