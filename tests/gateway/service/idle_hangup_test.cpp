// When the maintenance thread hangs up an idle dial-up line.
#include <gtest/gtest.h>

#include "gateway/service/maintenance_start.h"

namespace tevo::gateway {
namespace {

TEST(IdleHangUpTest, DialUpLineIsHungUpAfterItsIdleTimes) {
  struct Case {
    int netType;
    long idle;  // seconds since the last traffic
    int sessions;
    bool due;
  };
  // DisConnectTime 30 minutes, NoUserTime 300 seconds.
  const Case cases[] = {
      {1, 1799, 2, false}, {1, 1800, 2, true},  // with sessions: after 30 minutes
      {1, 299, 0, false},  {1, 300, 0, true},   // without: after NoUserTime
      {0, 99999, 0, false}, {3, 99999, 0, false},  // other network types never
  };
  const std::time_t now = 1000000;
  for (const Case& c : cases)
    EXPECT_EQ(IdleHangUpDue(c.netType, now, now - c.idle, 30, c.sessions, 300), c.due)
        << "type " << c.netType << " idle " << c.idle << " sessions " << c.sessions;
}

}  // namespace
}  // namespace tevo::gateway
