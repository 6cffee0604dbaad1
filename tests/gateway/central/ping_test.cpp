/*
 * Checks three things: that loopback hosts answer a ping, that the route deletion accepts nothing
 * but a plain dotted address, and that its command is an argument list started by path.
 * HostRouteDeleteCommand builds that list and DeleteHostRoute is called only with addresses it
 * must refuse, so no route of the machine is touched. Tests skip where the system lacks the
 * sockets or tools they need.
 */
#include "gateway/central/ping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/central/link_texts.h"
#include "tests/gateway/central/link_test_support.h"

namespace tevo::gateway {
namespace {

using testing::LogCapture;

class PingTest : public ::testing::Test, public testing::LinkTestBase {};

TEST_F(PingTest, LoopbackAnswers) {
  if (!InitIcmp()) GTEST_SKIP() << "neither a ping socket nor a raw socket is allowed here";
  EXPECT_EQ(PingHost("127.0.0.1", 0), 1);
  EXPECT_TRUE(LogCapture::Has("Ping 127.0.0.1!\r\n"));
  EXPECT_EQ(PingHost("localhost", 2), 1);
  // Several pings in a row each match their own reply.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PingHost("127.0.0.2", 0), 1);
}

TEST_F(PingTest, HostThatCannotBeResolvedIsNotPinged) {
  EXPECT_EQ(PingHost("", 0), 0);
  EXPECT_EQ(PingHost(nullptr, 0), 0);
}

TEST_F(PingTest, RouteDeletionTakesOnlyADottedAddress) {
  // Near misses matter here: a trailing blank or newline, a prefix length, an option-like word and
  // an octet with a leading zero must be refused as firmly as a host name.
  const std::vector<std::string> refused = {
      "host.example", "10.1.2.3; reboot", "10.1.2.3 ", " 10.1.2.3",  "",          "10.1.2.3/0",
      "-h",           "010.1.2.3",        "10.1.2",    "10.1.2.3.4", "256.1.1.1", "10.1.2.3\n"};
  for (const std::string& addr : refused) {
    SCOPED_TRACE(addr);
    LogCapture log;
    EXPECT_TRUE(HostRouteDeleteCommand(addr).empty());
    EXPECT_EQ(DeleteHostRoute(addr.c_str()), 0);
    char line[128];
    std::snprintf(line, sizeof line, link_text::kRouteNotDotted, addr.c_str());
    EXPECT_TRUE(LogCapture::Has(line));
    // A line starting with "system " would mean that a command was run for the refused address.
    for (const std::string& l : LogCapture::lines()) EXPECT_NE(l.rfind("system ", 0), 0u) << l;
  }
  EXPECT_EQ(DeleteHostRoute(nullptr), 0);
}

TEST_F(PingTest, RouteDeletionCommandIsTheUtilityWithItsOwnArguments) {
  const std::vector<std::string> argv = HostRouteDeleteCommand("10.1.2.3");
  if (argv.empty()) GTEST_SKIP() << "neither ip(8) nor route(8) is installed";
  ASSERT_FALSE(argv[0].empty());
  EXPECT_EQ(argv[0][0], '/');  // started directly by path, no shell
  const std::string tool = argv[0].substr(argv[0].rfind('/') + 1);
  if (tool == "ip") {
    EXPECT_EQ(argv, (std::vector<std::string>{argv[0], "route", "del", "10.1.2.3/32"}));
  } else {
    EXPECT_EQ(argv, (std::vector<std::string>{argv[0], "del", "10.1.2.3"}));
  }
}

}  // namespace
}  // namespace tevo::gateway
