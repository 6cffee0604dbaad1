// The process-wide state and the stop path: stop requests before and after the stop event
// exists, the console handler's events, the start parameters, the shared layers' log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gateway/service/gate_globals.h"
#include "gateway/service/service_entry.h"
#include "gateway/service/startup.h"
#include "platform/logsink.h"
#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;

// The run state, stop event, log and sink belong to the whole process, so the fixture resets them
// on both sides of each test. Debug mode is on throughout, which is why ReportStatusToSCMgr leaves
// the service state alone.
class ServiceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Globals().debug.store(true);
    Globals().runState.store(kRunning);
    CloseStopEvent();
  }
  void TearDown() override {
    CloseStopEvent();
    Globals().runState.store(kRunning);
    Globals().log.Close();
    platform::SetLogSink(nullptr);
  }
  // Runs fn and returns what it printed.
  template <typename Fn>
  static std::string Printed(Fn fn) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one stdout capture at a time, so fn must not call Printed itself.
    fn();
    return ::testing::internal::GetCapturedStdout();
  }
  // As a member it is destroyed after TearDown, so the log is closed before its directory is
  // removed.
  testing::TestPrefix prefix_;
};

TEST_F(ServiceStateTest, StopSetsTheEventAndTheRunState) {
  platform::ManualResetEvent& stop = CreateStopEvent();
  EXPECT_FALSE(stop.IsSet());
  EXPECT_EQ(Printed([] { ServiceStop(); }), "User stop tevogate service ! \r\n");
  EXPECT_TRUE(stop.Wait(1s));
  EXPECT_EQ(Globals().runState.load(), kStopRequested);
}

// The request survives in runState alone: ServiceStop finds no event to set, and CreateStopEvent
// then hands out one that is already set.
TEST_F(ServiceStateTest, AStopBeforeTheEventExistsIsNotLost) {
  Printed([] { ServiceStop(); });
  EXPECT_EQ(Globals().runState.load(), kStopRequested);
  EXPECT_TRUE(CreateStopEvent().IsSet());
}

TEST_F(ServiceStateTest, ConsoleHandlerTakesCtrlCAndCtrlBreakOnly) {
  struct Case {
    int event;
    bool handled;
  } cases[] = {{kCtrlCEvent, true}, {kCtrlBreakEvent, true}, {kCtrlCloseEvent, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // A handled event leaves kStopRequested behind, and with that state the next CreateStopEvent
    // would return a set event. Without the reset the unhandled cases would fail.
    Globals().runState.store(kRunning);
    platform::ManualResetEvent& stop = CreateStopEvent();
    bool handled = false;
    const std::string printed = Printed([&] { handled = ConsoleCtrlHandler(c.event); });
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(stop.IsSet(), c.handled);
    EXPECT_EQ(printed, c.handled ? "Stopping TevoGate Service.\nUser stop tevogate service ! \r\n" : "");
  }
}

TEST_F(ServiceStateTest, StatusReportsDoNothingInDebugMode) {
  EXPECT_TRUE(ReportStatusToSCMgr(platform::service::kRunning, 0, 0));
  EXPECT_EQ(Globals().service.CurrentState(), platform::service::kStopped);  // untouched
}

TEST_F(ServiceStateTest, StartParametersInBothLayouts) {
  // A leading debug switch takes one place, so four or five arguments are accepted without it and
  // five or six with it. The values become eight characters wide: "site" gains four blanks and
  // "123456789" is cut to "12345678".
  struct Case {
    std::vector<std::string> args;
    int result;
    const char* site;
    const char* pin;
    const char* device;
  } cases[] = {
      {{"TevoGateService", "site", "pw", "123456789"}, 1, "site    ", "12345678", ""},
      {{"TevoGateService", "site", "pw", "1234", "dev"}, 1, "site    ", "1234    ", "dev     "},
      {{"TevoGate", "-debug", "SITE0001", "pw", "pin"}, 1, "SITE0001", "pin     ", ""},
      {{"TevoGate", "/Debug", "SITE0001", "pw", "pin", "devpassword"}, 1, "SITE0001", "pin     ", "devpassw"},
      {{"TevoGateService", "site", "pw"}, 0, "", "", ""},
      {{"TevoGate", "-debug", "SITE0001", "pw"}, 0, "", "", ""},
      {{"TevoGate", "-debug", "a", "b", "c", "d", "e"}, 0, "", "", ""},
      {{}, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    GateGlobals& g = Globals();
    // Emptied before each row, so a refused call must leave the fields as they are, and values
    // from the row before cannot satisfy a check.
    g.siteCode[0] = g.pin[0] = g.devicePassword[0] = '\0';
    EXPECT_EQ(TakeStartParams(c.args), c.result);
    EXPECT_STREQ(g.siteCode, c.site);
    EXPECT_STREQ(g.pin, c.pin);
    EXPECT_STREQ(g.devicePassword, c.device);
  }
}

TEST_F(ServiceStateTest, SharedLayersLogIntoTheGateLog) {
  std::filesystem::create_directories(prefix_.driveC() / "Tevo2000" / "Log");
  ASSERT_GE(Globals().log.Open("c:\\Tevo2000\\", "c:\\Tevo2000\\Log\\TevoGate.log"), 0);
  InstallGateLogSink();
  Printed([] { platform::LogText("socket error=%d\r\n", 10054); });
  std::string all;
  // Every file in the folder is read, so the check does not depend on which log file took the
  // line. The "-" expected before the text is what follows the time stamp.
  for (const auto& e : std::filesystem::directory_iterator(prefix_.driveC() / "Tevo2000" / "Log"))
    all += testing::ReadAll(e.path());
  EXPECT_NE(all.find("-socket error=10054\r\n"), std::string::npos) << all;
}

}  // namespace
}  // namespace tevo::gateway
