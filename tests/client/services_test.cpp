// Registry values, time differences, rate lines, log lines (also from two processes)
// and system error texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/services/log_file.h"
#include "client/services/registry_values.h"
#include "platform/fileutil.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/session_services.h"

namespace tevo::client {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// A session as the library's session class uses these services.
class Session : public SessionServices {
 public:
  // One entry for each OnTransferTimed call, so tests can check what EndTimer hands to the derived
  // session.
  struct Timed {
    float seconds;
    int type;
    int bytes;
  };
  std::vector<Timed> timed;

 protected:
  void OnTransferTimed(float seconds, int type, int bytes) override { timed.push_back({seconds, type, bytes}); }
};

// A file that cannot be opened gives an empty string, which Lines turns into an empty list; a
// missing log therefore shows up as a wrong line count.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at "\r\n" and marks a last line without one: "a\r\nb" gives "a" and "b<no line end>".
// Thus a line written without its end cannot pass for a whole one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

_timeb Stamp(std::int64_t seconds, int millis) {
  _timeb t;
  t.time = seconds;
  t.millitm = static_cast<std::uint16_t>(millis);
  return t;
}

TEST(RegistryValues, PublicAndPrivateNumbers) {
  testing::TempPrefix prefix;
  Session s;
  // A value that does not exist reads as 0, the same as a stored 0.
  EXPECT_EQ(s.GetPublicRegistValue("FTP_CONTINUE"), 0);
  std::string name;
  EXPECT_EQ(reg::KeyName("SOFTWARE\\TEVO2000", name), 1);  // the reader created the key

  s.SetPublicRegistValue("FTP_CONTINUE", 1);
  s.SetPublicRegistValue("Negative", -5);
  EXPECT_EQ(s.GetPublicRegistValue("ftp_continue"), 1);
  // The registry number is unsigned with 32 bits, so -5 has to get its sign back when read.
  EXPECT_EQ(s.GetPublicRegistValue("Negative"), -5);
  std::uint32_t raw = 0;
  ASSERT_EQ(reg::ReadDword("SOFTWARE\\TEVO2000", "FTP_CONTINUE", raw), 1);
  EXPECT_EQ(raw, 1u);

  // The product id names the subkey for private values, so it is set before they are used. The
  // same value name can then hold 1 in the public key and 7 in the private one.
  s.m_strProductId = "DIRU0001";
  EXPECT_EQ(s.GetPrivateRegistValue("FTP_CONTINUE"), 0);
  s.SetPrivateRegistValue("FTP_CONTINUE", 7);
  EXPECT_EQ(s.GetPrivateRegistValue("FTP_CONTINUE"), 7);
  EXPECT_EQ(s.GetPublicRegistValue("FTP_CONTINUE"), 1);
  ASSERT_EQ(reg::ReadDword("SOFTWARE\\TEVO2000\\DIRU0001", "FTP_CONTINUE", raw), 1);
  EXPECT_EQ(raw, 7u);
  Session other;
  other.m_strProductId = "RORE0001";
  EXPECT_EQ(other.GetPrivateRegistValue("FTP_CONTINUE"), 0);

  // A string under the name is no number.
  ASSERT_EQ(reg::WriteString("SOFTWARE\\TEVO2000", "Text", "1"), 1);
  EXPECT_EQ(s.GetPublicRegistValue("Text"), 0);
}

TEST(RegistryValues, Strings) {
  testing::TempPrefix prefix;
  // Start values that no read would give, to show that a missing value leaves both outputs alone.
  std::string text = "untouched";
  int length = -1;
  EXPECT_EQ(regvalues::ReadRegString("ConfigVersion", text, length), 0);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(length, -1);

  EXPECT_EQ(regvalues::WriteRegString("ConfigVersion", "2026121801"), 1);
  ASSERT_EQ(regvalues::ReadRegString("configversion", text, length), 1);
  EXPECT_EQ(text, "2026121801");
  EXPECT_EQ(length, 10);

  const std::string longText(300, 'x');
  regvalues::WriteRegString("UserType", longText);
  ASSERT_EQ(regvalues::ReadRegString("UserType", text, length), 1);
  // The 300 characters written come back as 255.
  EXPECT_EQ(text, std::string(255, 'x'));
  // A stored value longer than 255 characters is read cut, never half a character.
  ASSERT_EQ(reg::WriteString("SOFTWARE\\TEVO2000", "Wide", "x" + std::string(200, 'a') + std::string("中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文")), 1);
  ASSERT_EQ(regvalues::ReadRegString("Wide", text, length), 1);
  EXPECT_EQ(length, 255);
  // The 201 single bytes before left 54 of the 255, which whole characters fill exactly. With 200,
  // 55 are left, one byte too few for another character, so the length is 254.
  ASSERT_EQ(reg::WriteString("SOFTWARE\\TEVO2000", "Wide", std::string(200, 'a') + std::string("中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文")), 1);
  ASSERT_EQ(regvalues::ReadRegString("Wide", text, length), 1);
  EXPECT_EQ(length, 254);

  // A registry that cannot be read: the reader reports missing, the writer still 1.
  std::ofstream(prefix.path() / "system.reg") << "not a registry\r\n";
  EXPECT_EQ(regvalues::ReadRegString("ConfigVersion", text, length), 0);
  EXPECT_EQ(regvalues::WriteRegString("ConfigVersion", "x"), 1);
  Session s;
  // An unreadable registry looks like a missing value to the number reader too.
  EXPECT_EQ(s.GetPublicRegistValue("FTP_CONTINUE"), 0);
}

TEST(TransferTiming, TimeMinus) {
  struct Case {
    _timeb start, end;
    float seconds;
    std::int64_t span;
  };
  // The float form adds the milliseconds and drops whole days: 10.900 to 11.400 is 1 s - 500 ms =
  // 0.5. The other form counts whole seconds, keeps the days and ignores milliseconds, so it gives
  // 1. A negative difference keeps its sign: -172805 s is two days and -5 s.
  const Case cases[] = {
      {Stamp(10, 900), Stamp(11, 400), 0.5f, 1},
      {Stamp(1000, 0), Stamp(1000 + 25 * 3600, 0), 3600.0f, 25 * 3600},  // whole days removed
      {Stamp(500, 250), Stamp(498, 750), -1.5f, -2},
      {Stamp(0, 0), Stamp(86400 * 3, 1), 0.001f, 86400 * 3},
      {Stamp(86400 * 2 + 5, 0), Stamp(0, 0), -5.0f, -(86400 * 2 + 5)},
  };
  Session s;
  for (const Case& c : cases) {
    // A start value that matches no case, so a call that leaves it unset fails.
    float seconds = 99;
    s.TimeMinus(c.start, c.end, seconds);
    EXPECT_FLOAT_EQ(seconds, c.seconds) << c.start.time << "." << c.start.millitm;
    std::chrono::seconds span;
    s.TimeMinus(c.start, c.end, span);
    EXPECT_EQ(span.count(), c.span);
  }
}

// Rate lines go to the program's own log folder; each test uses its own log name and
// removes the file.
class RateLineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    // The error code form does not throw, so a test that stopped before writing its log still ends
    // normally.
    fs::remove(logfile::ProgramLogFolder() / (log_ + ".Log"), ec);
  }
  std::vector<std::string> LogLines() { return Lines(ReadFile(logfile::ProgramLogFolder() / (log_ + ".Log"))); }

  // Moves the start back instead of sleeping: EndTimer then measures the given seconds plus the
  // short time the test itself takes.
  static _timeb Ago(int seconds) {
    Session s;
    _timeb t;
    s.StartTimer(t);
    t.time -= seconds;
    return t;
  }

  // Numbers of a rate line matched by pattern.
  static std::vector<double> Numbers(const std::string& line, const std::string& pattern) {
    std::smatch m;
    std::vector<double> out;
    // The whole line must match; otherwise the result is empty. Callers check the size before they
    // use an index.
    if (!std::regex_match(line, m, std::regex(pattern))) return out;
    for (std::size_t i = 1; i < m.size(); ++i) out.push_back(std::stod(m[i].str()));
    return out;
  }

  testing::TempPrefix prefix_;
  // The log folder is the program's own and not under the prefix, so the process id keeps test
  // runs at the same time apart.
  std::string log_ = "tobrin-rate-" + std::to_string(::getpid());
};

TEST_F(RateLineTest, UploadDownloadAndSummary) {
  Session s;
  s.EndTimer(Ago(10), kTimerUpload, 3 * 1024, log_.c_str());
  // m_Rate is static and each logged EndTimer may replace it, so the numbers are taken out before
  // the next call.
  const auto up = Numbers(SessionServices::m_Rate, "上传数据:(\\d+) K,速率:(\\d+\\.\\d{4}) K/秒,时间:(\\d+\\.\\d{4})");
  ASSERT_EQ(up.size(), 3u) << SessionServices::m_Rate;
  EXPECT_EQ(up[0], 3);
  // There is just a lower limit, since a slow machine can make the time longer. Rate times seconds
  // must give back the 3 K whatever the time was.
  EXPECT_GE(up[2], 9.9);
  EXPECT_NEAR(up[1] * up[2], 3.0, 0.01);

  s.EndTimer(Ago(20), kTimerDownload, 1536, log_.c_str());
  const auto down = Numbers(SessionServices::m_Rate, "下载数据:(\\d+) K,速率:(\\d+\\.\\d{4}) K/秒,时间:(\\d+\\.\\d{4})");
  ASSERT_EQ(down.size(), 3u) << SessionServices::m_Rate;
  EXPECT_EQ(down[0], 2);  // 1.5 K shown without decimals
  EXPECT_NEAR(down[1] * down[2], 1.5, 0.01);
  // Upload and download seconds add up in the session; the summary's average below is taken over
  // this total.
  EXPECT_NEAR(s.TotalSeconds(), up[2] + down[2], 0.01);

  // The summary rate is over the seconds of the lines, not over the summary's own time.
  s.EndTimer(Ago(100), kTimerSummary, 8 * 1024, log_.c_str());
  const auto sum = Numbers(SessionServices::m_Rate, "数据共:(\\d+) K,所花时间:(\\d+\\.\\d{4}),平均速率:(\\d+\\.\\d{4})");
  ASSERT_EQ(sum.size(), 3u) << SessionServices::m_Rate;
  EXPECT_EQ(sum[0], 8);
  EXPECT_GE(sum[1], 99.9);
  // With about 10 + 20 seconds this is 8 / 30 = 0.267 K per second; the summary's own 100 seconds
  // would give 0.08.
  EXPECT_NEAR(sum[2], 8.0 / (up[2] + down[2]), 0.001);
  EXPECT_NEAR(s.TotalSeconds(), up[2] + down[2], 0.01);  // the summary adds nothing

  // Another type keeps the last line, and writes it again.
  const std::string last = SessionServices::m_Rate;
  s.EndTimer(Ago(1), 9, 100, log_.c_str());
  EXPECT_EQ(SessionServices::m_Rate, last);

  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\d{14}--上传数据:3 K,.*"))) << lines[0];
  // The first 16 characters are the 14-digit time stamp and "--".
  EXPECT_EQ(lines[3].substr(16), last);

  // The unknown type 9 is handed over as well, so there are four entries.
  ASSERT_EQ(s.timed.size(), 4u);
  EXPECT_EQ(s.timed[1].type, kTimerDownload);
  EXPECT_EQ(s.timed[1].bytes, 1536);
  EXPECT_NEAR(s.timed[1].seconds, down[2], 0.01);
}

TEST_F(RateLineTest, ZeroDivisorsShowZeroRate) {
  Session s;
  // A new session has no transfer seconds yet, so the average would divide by 0; it is shown as
  // 0.0000.
  s.EndTimer(Ago(0), kTimerSummary, 2048, log_.c_str());
  EXPECT_TRUE(std::regex_match(SessionServices::m_Rate, std::regex("数据共:2 K,所花时间:\\d+\\.\\d{4},平均速率:0\\.0000")))
      << SessionServices::m_Rate;
  // A start exactly now can measure 0 seconds: the rate is then 0, never inf or nan.
  s.EndTimer(Ago(0), kTimerUpload, 1024, log_.c_str());
  EXPECT_EQ(SessionServices::m_Rate.find("inf"), std::string::npos);
  EXPECT_EQ(SessionServices::m_Rate.find("nan"), std::string::npos);
}

TEST(TransferTiming, EndTimerWithoutLogOnlyHandsOverTheSeconds) {
  testing::TempPrefix prefix;
  Session s;
  // m_Rate is shared by all sessions and may hold another test's line, so it gets a known text
  // first.
  SessionServices::m_Rate = "before";
  _timeb start;
  s.StartTimer(start);
  start.time -= 5;
  s.EndTimer(start, kTimerDownload, 4096);
  EXPECT_EQ(SessionServices::m_Rate, "before");
  // Without a log name the 5 seconds are not added to the total, but OnTransferTimed still
  // receives them.
  EXPECT_EQ(s.TotalSeconds(), 0.0f);
  ASSERT_EQ(s.timed.size(), 1u);
  EXPECT_GE(s.timed[0].seconds, 4.9f);
  EXPECT_EQ(s.timed[0].bytes, 4096);
}

// WriteMessageV takes a va_list, so a variadic function is needed to call it with plain arguments.
// It writes a message that is empty or starts with "*****" without a time stamp, judging the text
// after formatting.
int WriteMessage(const fs::path& folder, const char* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = logfile::WriteMessageV(folder, log, format, args);
  va_end(args);
  return r;
}

// Unlike WriteMessageV, WriteFormatV puts the time stamp before a text starting with "*****" too.
// Its limit counts the whole line, stamp and line end included, where the other limits the message
// alone.
int WriteFormat(const fs::path& folder, const char* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = logfile::WriteFormatV(folder, log, format, args);
  va_end(args);
  return r;
}

TEST(LogLines, StampsAndCuts) {
  testing::TempPrefix prefix;
  // The folder does not exist yet; the first line written creates it.
  const fs::path folder = prefix.path() / "bin" / "log";
  ASSERT_EQ(WriteMessage(folder, "Ftp", "file %s, %d bytes", "a.txt", 12), 0);
  ASSERT_EQ(WriteMessage(folder, "Ftp", "*****banner"), 0);
  ASSERT_EQ(WriteMessage(folder, "Ftp", "%s", ""), 0);
  ASSERT_EQ(WriteMessage(folder, "Ftp", "%s", "*****from an argument"), 0);
  ASSERT_EQ(WriteFormat(folder, "Ftp", "%s", "*****from an argument"), 0);
  ASSERT_EQ(WriteMessage(folder, "Ftp", "%s", std::string(2000, 'm').c_str()), 0);
  ASSERT_EQ(WriteFormat(folder, "Ftp", "%s", std::string(2000, 'f').c_str()), 0);
  // 600 characters of two bytes each, longer than either limit, so the cut falls inside this text.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "中";
  ASSERT_EQ(WriteFormat(folder, "Ftp", "%s", wide.c_str()), 0);
  ASSERT_EQ(WriteMessage(folder, "Ftp", "x%s", wide.c_str()), 0);

  const auto lines = Lines(ReadFile(folder / "Ftp.Log"));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("20\\d{12}--file a.txt, 12 bytes"))) << lines[0];
  EXPECT_EQ(lines[1], "*****banner");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "*****from an argument");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("\\d{14}--\\*\\*\\*\\*\\*from an argument"))) << lines[4];
  EXPECT_EQ(lines[5].size(), 16u + 1022u);  // the message cut to 1022
  EXPECT_EQ(lines[6].size() + 2, 1024u);    // the whole line cut to 1024
  // Stamp and line end take 18 of the 1024 bytes, leaving 1006, which is 503 characters of two
  // bytes.
  EXPECT_EQ(lines[7].size() + 2, 1024u);    // 16 + 1006: ends on a whole character
  // The x makes the count odd: 1 + 510 * 2 = 1021, and one more character would need 1023 of the
  // 1022 bytes.
  EXPECT_EQ(lines[8].size(), 16u + 1021u);  // "x" and 510 characters
  EXPECT_EQ(ReadFile(folder / "Ftp.Log").substr(ReadFile(folder / "Ftp.Log").size() - 2), "\r\n");

  // An existing file of another letter case is the same log.
  ASSERT_EQ(WriteMessage(folder, "FTP", "again"), 0);
  EXPECT_EQ(Lines(ReadFile(folder / "Ftp.Log")).size(), 10u);
  EXPECT_FALSE(fs::exists(folder / "FTP.Log"));

  // No folder can be created under /proc, so the write fails and says so in its result.
  EXPECT_EQ(WriteMessage(fs::path("/proc/no/such/folder"), "Ftp", "x"), -1);
}

#ifdef TOBRIN_LOG_WRITER
// Two programs lying in C:\App\bin write to the log Ftp at once; the log folder beside them
// is created by the first line and every line arrives whole.
TEST(LogLines, TwoProcessesShareOneLog) {
  testing::TempPrefix prefix;
  const fs::path bin = prefix.driveC() / "App" / "bin";
  fs::create_directories(bin);
  // The program looks for its log folder beside itself, so it is copied into the temporary drive.
  fs::copy_file(TOBRIN_LOG_WRITER, bin / "writer");
  fs::permissions(bin / "writer", fs::perms::owner_all);

  // While another writer holds the log mutex, a program's line waits for it.
  auto lock = std::make_unique<platform::fileutil::FileLock>(logfile::LogMutexPath(),
                                                            platform::fileutil::FileLock::Mode::Exclusive);
  ASSERT_TRUE(lock->ok());
  // Tag, number and payload make 911 characters, below the limit for a message, so no line is cut
  // and the pattern can ask for all 900.
  const std::string payload(900, 'p');
  std::vector<pid_t> pids;
  for (const char* tag : {"AAAA", "BBBB"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not return into the test: it either becomes the writer or leaves through
    // _exit, which skips destructors, so it cannot clean up the prefix that its parent still uses.
    if (pid == 0) {
      const std::string exe = (bin / "writer").string();
      ::execl(exe.c_str(), exe.c_str(), "Ftp", "400", tag, payload.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  // Gives both writers time to start and reach the mutex. The log file itself is also created
  // under the mutex, so it must not exist yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(bin / "log" / "Ftp.Log"));
  // Must come before waitpid: the writers wait for this lock, and the test would otherwise wait
  // for them forever.
  lock.reset();

  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = Lines(ReadFile(bin / "log" / "Ftp.Log"));
  // Two programs with 400 lines each; a lost or split line changes the count or breaks the
  // pattern.
  ASSERT_EQ(lines.size(), 800u);
  // The next number expected from each program. Their lines may mix in any way, but within one tag
  // the numbers must rise by one from 0.
  int next[2] = {0, 0};
  const std::regex shape("\\d{14}--(AAAA|BBBB) (\\d{5}) p{900}");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
    int& expected = next[m[1].str() == "AAAA" ? 0 : 1];
    EXPECT_EQ(std::stoi(m[2].str()), expected);  // each program's lines in its order
    ++expected;
  }
}
#endif

TEST(SystemErrors, MessageTexts) {
  std::string text = "unchanged";
  EXPECT_EQ(SessionServices::GetSysErrMsg(text, 10054), 0);
  EXPECT_EQ(text, "An existing connection was forcibly closed by the remote host.\r\n");
  EXPECT_EQ(SessionServices::GetSysErrMsg(text, 2), 0);
  EXPECT_EQ(text, "The system cannot find the file specified.\r\n");
  // With code -1 the text is that of the last error, so this is set just before the call.
  platform::SetLastError(5);
  EXPECT_EQ(SessionServices::GetSysErrMsg(text, -1), 0);
  EXPECT_EQ(text, "Access is denied.\r\n");
  text = "unchanged";
  // An unknown code gives -1 and leaves the caller's text as it was.
  EXPECT_EQ(SessionServices::GetSysErrMsg(text, 987654), -1);
  EXPECT_EQ(text, "unchanged");
  // A last error without a known text, so a negative code that falls back on it fails as well.
  platform::SetLastError(970101);
  EXPECT_EQ(SessionServices::GetSysErrMsg(text, -5), -1);
  for (long code : {0L, 3L, 10035L, 10060L, 10061L, 11001L}) {
    EXPECT_EQ(SessionServices::GetSysErrMsg(text, code), 0) << code;
    // The texts keep their closing line break, so a caller that joins them to other text has to
    // expect it. Code 0 has a text too.
    EXPECT_EQ(text.substr(text.size() - 3), ".\r\n") << code;
  }
}

}  // namespace
}  // namespace tevo::client
