// The crash report, produced by child processes that really crash.
#include "gateway/service/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;

// A child killed by a signal or leaving with 0 fails ExitedWithCode(42), so this status proves
// that PreviousHandler ran.
constexpr int kPreviousExit = 42;

// Killed by the signal, or (under the sanitizers, whose handler comes first) ended by it.
bool DiedOfCrash(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// Uses _exit because it may be called from a signal handler and runs no atexit work in the crashed
// process. Returning instead would run the faulting instruction again.
void PreviousHandler(int) { ::_exit(kPreviousExit); }

// Has to run before Arm in the child, so that the crash handler finds these handlers already in
// place and has something to pass the signal on to.
void InstallPrevious() {
  struct sigaction sa {};
  sa.sa_handler = PreviousHandler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

// A comparator called by the C library's qsort, so the stack has exported frames to name.
__attribute__((no_sanitize("undefined"))) int CrashingCompare(const void*, const void*) {
  // The outer volatile makes the compiler reload the pointer instead of assuming null, and the
  // inner one makes the store an access it may not drop.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Sorting four elements needs at least one comparison, and the first one faults, so the order of
// the values does not matter.
void CrashInsideQsort() {
  int values[4] = {4, 3, 2, 1};
  std::qsort(values, 4, sizeof values[0], CrashingCompare);
}

// The volatile copies keep the division at run time, where a constant 0 could otherwise be folded.
// The attribute stops the undefined-behaviour sanitizer from reporting the division before the
// processor faults.
__attribute__((no_sanitize("undefined"))) int Divide(int a, int b) {
  volatile int x = a;
  volatile int y = b;
  return x / y;
}

// Each frame takes at least 4096 bytes, so an 8 MiB stack is used up in about 2,000 calls. The
// addition after the call keeps it from becoming a tail call, which would reuse one frame and
// never overflow.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  return depth == -1 ? pad[0] : Recurse(depth + 1) + pad[0];
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this prefix
    fs::create_directories(prefix_.driveC() / "tevo2000");
  }
  std::string Report() const { return tevo::testing::ReadAll(prefix_.driveC() / "tevo2000" / "tevodebug.txt"); }
  static std::string ThisProgram() { return fs::read_symlink("/proc/self/exe").string(); }
  // Called inside the death-test statement, so only the child gets the handler. The path is set
  // before the handler goes in, and an empty path turns the report file off.
  static void Arm(const char* path = "c:\\tevo2000\\tevodebug.txt") {
    SetCrashReportPath(path);
    InstallCrashHandler();
  }
  tevo::testing::TempPrefix prefix_;
};

TEST_F(CrashReportTest, AccessViolationReportsFaultModuleSectionAndFrames) {
  EXPECT_EXIT((Arm(), CrashInsideQsort()), DiedOfCrash, "");
  const std::string report = Report();
  const std::string dashes(67, '-');
  // Exception block: dashes, date, headline with the code, address, module, section.
  const std::regex head(dashes + "\r\n\\d{4}年\\d{2}月\\d{2}日  \\d{2}时\\d{2}分\\d{2}秒\r\n" +
                        "错误信息：非法内存操作   异常代码 = c0000005   异常地址：0x[0-9a-f]+\r\n\r\n" +
                        "模块名：" + ThisProgram() +
                        "\r\n\r\nSection name: \\.text - offset\\(rva\\) : [0-9a-f]+\r\n\r\n");
  EXPECT_TRUE(std::regex_search(report, head)) << report;
  // Stack block: banner, faulting module, one line per named frame, dashes.
  const std::string stackHead =
      ":::::::::::::::::::::: 堆栈信息 :::::::::::::::::::::\r\n堆栈信息:\r\n\r\n异常模块名：" +
      ThisProgram() + "\r\n";
  // The frame pattern is searched for only from this position on, so text in the exception block
  // cannot satisfy it.
  const std::size_t stack = report.find(stackHead);
  ASSERT_NE(stack, std::string::npos) << report;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own qsort replaces the C library's: any named frame will do.
  const char* named = "\r\n函数名 : [A-Za-z_][A-Za-z_0-9]*    内存地址: [0-9a-f]+\r\n";
#else
  // Letters and underscores are allowed around the name, so an internal frame such as qsort_r
  // matches as well as qsort.
  const char* named = "\r\n函数名 : [A-Za-z_]*qsort[A-Za-z_]*    内存地址: [0-9a-f]+\r\n";
#endif
  EXPECT_TRUE(std::regex_search(report.substr(stack), std::regex(named))) << report;
  // The report must end with its closing rule: 67 dashes plus two CR LF pairs, 71 bytes in all.
  EXPECT_EQ(report.substr(report.size() - dashes.size() - 4), dashes + "\r\n\r\n");
}

TEST_F(CrashReportTest, HeadlinePerKindOfFault) {
  // Passing the quotient to exit keeps the call from being discarded. If no fault came and the
  // result were 0, DiedOfCrash would reject the exit.
  EXPECT_EXIT((Arm(), std::exit(Divide(1, 0))), DiedOfCrash, "");
  EXPECT_NE(Report().find("错误信息：除数为0   异常代码 = c0000094   "), std::string::npos) << Report();
  // Reports append, so the first is removed to let the second check see the overflow report alone.
  fs::remove(prefix_.driveC() / "tevo2000" / "tevodebug.txt");

  EXPECT_EXIT((Arm(), std::exit(Recurse(0))), DiedOfCrash, "");
  EXPECT_NE(Report().find("错误信息：堆栈溢出   异常代码 = c00000fd   "), std::string::npos) << Report();
}

TEST_F(CrashReportTest, StackOverflowOnAnotherThreadWithItsOwnCrashStack) {
  EXPECT_EXIT((Arm(), std::thread([] {
                 // A thread that has overflowed its stack has no room left to run a handler, and
                 // an alternate signal stack is set per thread, so this thread holds its own.
                 ThreadCrashStack stack;
                 // Status 0 is not a crash for DiedOfCrash, so a crash stack that failed to
                 // activate fails the test.
                 if (!stack.active()) std::exit(0);
                 std::exit(Recurse(0));
               }).join()),
              DiedOfCrash, "");
  EXPECT_NE(Report().find("错误信息：堆栈溢出   异常代码 = c00000fd   "), std::string::npos) << Report();
}

TEST_F(CrashReportTest, ReportsAppendAndThePreviousHandlerIsCalled) {
  EXPECT_EXIT((InstallPrevious(), Arm(), CrashInsideQsort()), ::testing::ExitedWithCode(kPreviousExit), "");
  EXPECT_EXIT((InstallPrevious(), Arm(), CrashInsideQsort()), ::testing::ExitedWithCode(kPreviousExit), "");
  const std::string report = Report();
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t p = report.find(what); p != std::string::npos; p = report.find(what, p + 1)) ++n;
    return n;
  };
  // Two children each add one report, and the code stands once in each.
  EXPECT_EQ(count("c0000005"), 2);
  EXPECT_EQ(count(":::::::::::::::::::::: 堆栈信息"), 2);
}

TEST_F(CrashReportTest, EmptyPathWritesNothingButStillCallsThePreviousHandler) {
  EXPECT_EXIT((InstallPrevious(), Arm(""), CrashInsideQsort()), ::testing::ExitedWithCode(kPreviousExit), "");
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "tevo2000" / "tevodebug.txt"));
}

TEST_F(CrashReportTest, RemovePutsThePreviousHandlerBack) {
  // With the crash handler removed again, the fault goes straight to PreviousHandler: status 42
  // and no report file.
  EXPECT_EXIT((InstallPrevious(), Arm(), RemoveCrashHandler(), CrashInsideQsort()),
              ::testing::ExitedWithCode(kPreviousExit), "");
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "tevo2000" / "tevodebug.txt"));
}

}  // namespace
}  // namespace tevo::gateway
