#include "platform/eventlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevo::platform {
namespace {

struct Captured {
  std::string source;
  EventType type;
  std::string text;
};
std::vector<Captured> gCaptured;

void Capture(std::string_view source, EventType type, std::string_view text) {
  gCaptured.push_back({std::string(source), type, std::string(text)});
}

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCaptured.clear();
    SetEventSink(Capture);
  }
  void TearDown() override { SetEventSink(nullptr); }
};

TEST_F(EventLogTest, StringsAreJoinedIntoOneRecordUnderTheSource) {
  ReportEvent("TevoGateService", EventType::Error, {"TevoGateService error: 1063", "StartServiceCtrlDispatcher failed."});
  ReportEvent("Other", EventType::Information, {"only one"});
  ReportEvent("Other", EventType::Warning, {});
  ASSERT_EQ(gCaptured.size(), 3u);
  EXPECT_EQ(gCaptured[0].source, "TevoGateService");
  EXPECT_EQ(gCaptured[0].type, EventType::Error);
  EXPECT_EQ(gCaptured[0].text, "TevoGateService error: 1063; StartServiceCtrlDispatcher failed.");
  EXPECT_EQ(gCaptured[1].text, "only one");
  EXPECT_EQ(gCaptured[1].type, EventType::Information);
  EXPECT_EQ(gCaptured[2].text, "");
  EXPECT_EQ(gCaptured[2].type, EventType::Warning);
}

TEST_F(EventLogTest, GbkBytesAndPercentSignsPassUnchanged) {
  const std::string gbk = "\xbc\xd3\xd4\xd8 100%s %n";  // GBK text and printf directives
  ReportEvent("TevoGateService", EventType::Error, {gbk});
  ASSERT_EQ(gCaptured.size(), 1u);
  EXPECT_EQ(gCaptured[0].text, gbk);
}

TEST(EventLog, SyslogTakesTheTextAsTextNotAsFormat) {
  // Without a sink the record goes to syslog (dropped quietly when no daemon listens); were
  // the text used as a format, "%n" would write through a garbage pointer.
  ReportEvent("tevo-test", EventType::Information, {"platform event log test %n%n%s%s"});
}

}  // namespace
}  // namespace tevo::platform
