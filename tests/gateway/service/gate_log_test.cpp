// The gate log writer: line form, the day switch, cut texts, console-only lines, threads,
// and the start-up error file.
#include "gateway/service/gate_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/temp_prefix.h"
#include "tests/support/calendar.h"
#include "tests/support/files.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;

using tevo::testing::Tm;

// The log's clock is a lambda that reads now_, so a test moves time by assigning now_ before a
// write. now_ is declared before log_, so it is built first and outlives the log that reads it.
// The console is off, which leaves the files as the only output to check.
class GateLogTest : public ::testing::Test {
 protected:
  GateLogTest() : log_([this] { return now_; }, /*console=*/false) {
    fs::create_directories(logDir());
  }
  fs::path logDir() const { return prefix_.driveC() / "Tevo2000" / "Log"; }
  std::string Day(const char* stamp) const {
    return tevo::testing::ReadAll(logDir() / (std::string("Gate") + stamp + ".log"));
  }
  // Opens the service log. The day file comes later, with the first line written.
  void Open() { ASSERT_GE(log_.Open("c:\\Tevo2000\\", "c:\\Tevo2000\\Log\\TevoGate.log"), 0); }

  tevo::testing::TempPrefix prefix_;
  std::tm now_ = Tm(2024, 1, 31, 8, 5, 9);
  GateLog log_;
};

TEST_F(GateLogTest, FirstLineGoesToTheDayFileAndServiceLogStaysEmpty) {
  Open();
  log_.Write("Welcome to tevogate!\r\n");
  // Each text is preceded by a 14-digit local stamp and a dash: 2024-01-31 08:05:09 gives
  // 20240131080509-.
  EXPECT_EQ(Day("20240131"), "20240131080509-Welcome to tevogate!\r\n");
  ASSERT_TRUE(fs::exists(logDir() / "TevoGate.log"));
  EXPECT_EQ(fs::file_size(logDir() / "TevoGate.log"), 0u);
  EXPECT_EQ(log_.openName(), "c:\\Tevo2000\\Log\\Gate20240131.log");
}

TEST_F(GateLogTest, FormatsLikePrintfAndAddsNoLineEnd) {
  Open();
  log_.Write("nSock=%d,True\r\n", 3);
  // With no line end added, the next write's stamp follows directly on the same line.
  log_.Write("no end ");
  log_.Write("%s|%5s|\r\n", "加载地址表失败!", "ab");
  EXPECT_EQ(Day("20240131"),
            "20240131080509-nSock=3,True\r\n"
            "20240131080509-no end 20240131080509-加载地址表失败!|   ab|\r\n");
  // The system's texts are GBK bytes in the file: 加 is BC D3.
  EXPECT_NE(Day("20240131").find("\xBC\xD3"), std::string::npos);
}

TEST_F(GateLogTest, MidnightSwitchesToTheNextDaysFile) {
  Open();
  now_ = Tm(2024, 1, 31, 23, 59, 59);
  log_.Write("last of the day\r\n");
  // One second later the date part differs, and the next write alone must bring the switch: no
  // call announces the new day.
  now_ = Tm(2024, 2, 1, 0, 0, 0);
  log_.Write("first of the next\r\n");
  EXPECT_EQ(Day("20240131"), "20240131235959-last of the day\r\n");
  EXPECT_EQ(Day("20240201"), "20240201000000-first of the next\r\n");
  EXPECT_EQ(log_.openName(), "c:\\Tevo2000\\Log\\Gate20240201.log");
}

TEST_F(GateLogTest, BeforeOpeningOnlyTheConsoleShowsTexts) {
  // A separate logger, because the fixture's log_ has its console off. Neither logger is opened,
  // so the folder must stay empty.
  GateLog console([this] { return now_; }, /*console=*/true);
  ::testing::internal::CaptureStdout();
  console.Write("读取注册表失败!使用默认配置!\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "读取注册表失败!使用默认配置!\r\n");
  EXPECT_EQ(console.handle(), kNoLog);
  EXPECT_TRUE(fs::is_empty(logDir()));
}

TEST_F(GateLogTest, LongTextsAreCutKeepingTheirLineEnd) {
  Open();
  // Longer than a line may be. It goes through both Write and WriteText, since each must cut it.
  const std::string big(3000, 'x');
  log_.Write("%s\r\n", big.c_str());
  log_.WriteText(big + "\r\n");
  log_.Write("after\r\n");
  std::istringstream lines(Day("20240131"));
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Had a cut lost its line feed, two entries would have merged and fewer than three lines would
  // come back.
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(got[i].size() + 1, kLogLineCap);  // the '\n' taken by getline
    EXPECT_EQ(got[i].substr(0, 15), "20240131080509-");
    // getline has taken the line feed, so a final CR shows that the whole CR LF survived the cut.
    EXPECT_EQ(got[i].back(), '\r');
  }
  EXPECT_EQ(got[2], "20240131080509-after\r");
}

TEST_F(GateLogTest, ADayFileThatCannotBeOpenedLosesThatDayOnly) {
  Open();
  // A folder cannot be opened as a file for writing. Open succeeded before this because it does
  // not touch the day file.
  fs::create_directories(logDir() / "Gate20240131.log");  // a folder in its place
  log_.Write("lost\r\n");
  EXPECT_EQ(log_.handle(), kBadLog);
  // The new date makes the log try another file, so the bad state does not outlast its day.
  now_ = Tm(2024, 2, 1, 0, 0, 1);
  log_.Write("kept\r\n");
  EXPECT_EQ(Day("20240201"), "20240201000001-kept\r\n");
}

TEST_F(GateLogTest, LinesFromManyThreadsNeverInterleave) {
  Open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // The threads read now_ without a lock, which is sound because nothing changes it until they
      // are joined.
      for (int i = 0; i < 200; ++i) log_.Write("thread %d line %03d %s\r\n", t, i, "payload-payload");
    });
  for (std::thread& th : threads) th.join();
  std::istringstream lines(Day("20240131"));
  std::string line;
  // regex_match needs the whole line to fit, so a fragment of another thread's text anywhere in it
  // fails.
  const std::regex form(R"(20240131080509-thread [0-3] line \d{3} payload-payload\r)");
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
  // Four threads of 200 lines each; a lost or split line would change the count.
  EXPECT_EQ(n, 800);
}

TEST_F(GateLogTest, CloseGoesBackToConsoleOnly) {
  Open();
  log_.Write("one\r\n");
  log_.Close();
  log_.Write("two\r\n");
  EXPECT_EQ(Day("20240131"), "20240131080509-one\r\n");
  // Closing gives kNoLog, the state before opening, and not the kBadLog of a failed day file. With
  // the console off, "two" goes nowhere.
  EXPECT_EQ(log_.handle(), kNoLog);
}

TEST(StartError, HoldsOnlyTheLastReason) {
  tevo::testing::TempPrefix prefix;
  fs::create_directories(prefix.driveC());
  WriteStartError("无效的用户名及密码!\r\n");
  WriteStartError("无效的Pin!\r\n");
  EXPECT_EQ(tevo::testing::ReadAll(prefix.driveC() / "tevogate.err"), "无效的Pin!\r\n");
  // Nothing is left beside it.
  int entries = 0;
  // Counts the entries on the drive: just tevogate.err, so writing twice left no temporary or
  // second file.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(prefix.driveC())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tevo::gateway
