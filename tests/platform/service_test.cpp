/*
 * Runs the service layer against a real helper program and checks what its calls return, what they
 * leave in the machine prefix and what the helper saw. Each case registers the helper with Create,
 * may write a mode file that steers it, starts it, and then polls the status until the expected
 * state shows. The mode has to be written before the start, because the helper reads it as it
 * comes up. Test and helper share nothing but the prefix folder: the helper leaves its findings
 * there as files, and the test releases a held helper by creating one. Started names are kept so
 * that the fixture can stop their processes before the prefix goes away.
 */
#include "platform/service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

extern char** environ;

namespace tevo::platform::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kName = "TevoTestService";
const std::string kHelper = std::string(TEVO_BIN_DIR) + "/tevo_test_service";

// A process that has gone, or is a zombie nobody has reaped yet.
bool ProcessGone(std::uint32_t pid) {
  // The program name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the search runs from the right. The state letter follows one space later: in "412
  // (tevo_test_servi) Z 1" the text from close + 2 begins with "Z".
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// Every case runs on its own machine prefix; services it started are stopped at the end.
class ServiceTest : public ::testing::Test {
 protected:
  // The path is empty when the temporary folder could not be made. A fatal failure here keeps the
  // test body from running without a prefix of its own.
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

  // Runs before the members are destroyed, so the prefix and its status files still exist while
  // services are being stopped. Names without a live process are skipped, which makes it harmless
  // to list a service twice or one that failed to start. Each wait gives up after 1000 rounds of
  // 10 ms, about 10 seconds.
  void TearDown() override {
    for (const auto& name : started_) {
      Status s;
      std::uint32_t pid = 0;
      if (!QueryStatusProcess(name, s, pid) || pid == 0) continue;
      // A service still starting refuses the stop: ask again until it takes it.
      for (int i = 0; i < 1000 && !ControlService(name, kControlStop, s) && GetLastError() == kErrorServiceCannotAcceptCtrl; ++i)
        Sleep(10);
      // The last resort is a kill with a negative pid, which addresses the process group of that
      // number. It relies on the service leading its own group.
      for (int i = 0; i < 1000 && !ProcessGone(pid); ++i) Sleep(10);
      if (!ProcessGone(pid)) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
  }

  // A failed assertion here leaves only this helper function, not the calling test, which goes on
  // and fails at its next step.
  void Create(const std::string& name, const std::string& path = kHelper) {
    Record r;
    r.name = name;
    r.displayName = "Tevo Test Service";
    r.binaryPath = path;
    ASSERT_EQ(CreateService(r), 1) << GetLastError();
  }

  // The name is noted before the start is tried, so a service that comes up although the test then
  // fails is still stopped in TearDown.
  int Start(const std::string& name, const std::vector<std::string>& args) {
    started_.push_back(name);
    return StartService(name, args);
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // following Start. With no mode file, the helper reads an empty mode and simply runs until
  // stopped.
  void SetMode(const std::string& mode) { std::ofstream(prefix_ / "mode") << mode << "\n"; }

  std::string ReadPrefixFile(const std::string& name) const { return testing::ReadAll(prefix_ / name); }

  // Waits (bounded) until the service shows state.
  bool WaitForState(const std::string& name, std::uint32_t state, Status& s) {
    // Up to 3000 rounds of 10 ms, about 30 seconds. A state that lasts less than one round can be
    // missed, so a test that waits for a passing state has to hold the helper in it. On success s
    // holds the status that matched.
    for (int i = 0; i < 3000; ++i) {
      if (QueryStatus(name, s) && s.currentState == state) return true;
      Sleep(10);
    }
    return false;
  }

  // For files the helper writes, being there also means being complete, since it renames them into
  // place.
  bool WaitForFile(const std::string& name) {
    for (int i = 0; i < 3000; ++i) {
      if (fs::exists(prefix_ / name)) return true;
      Sleep(10);
    }
    return false;
  }

  tevo::testing::TempPrefix temp_;
  // Bound to the path inside temp_, so temp_ has to stay declared above it: members are
  // initialized in order of declaration.
  const fs::path& prefix_ = temp_.path();
  std::vector<std::string> started_;
};

// The program path names a file the test never creates: registering a service does not need the
// program to exist.
TEST_F(ServiceTest, RecordsAreKeptCreatedOnceAndDeleted) {
  Record r;
  r.name = kName;
  r.displayName = "Tevo Test Service";
  r.binaryPath = "/opt/tevo/bin/TevoGate";
  r.startType = kAutoStart;
  ASSERT_EQ(CreateService(r), 1);

  // The lookup uses another spelling, yet the record returns the name as it was first written.
  Record back;
  ASSERT_EQ(QueryConfig("tevotestSERVICE", back), 1) << "names match without regard to case";
  EXPECT_EQ(back.name, kName);
  EXPECT_EQ(back.displayName, "Tevo Test Service");
  EXPECT_EQ(back.binaryPath, "/opt/tevo/bin/TevoGate");
  EXPECT_EQ(back.startType, kAutoStart);
  EXPECT_EQ(back.serviceType, kServiceWin32OwnProcess);

  // A name that differs only in case counts as the same service, so this is a duplicate and not a
  // second record.
  r.name = "TEVOTESTSERVICE";
  EXPECT_EQ(CreateService(r), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceExists);

  Status s;
  ASSERT_EQ(QueryStatus(kName, s), 1);
  EXPECT_EQ(s.currentState, kStopped) << "never started";

  struct stat dir {};
  ASSERT_EQ(::stat((prefix_ / "services").c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  for (const auto& entry : fs::directory_iterator(prefix_ / "services"))
    EXPECT_NE(entry.path().filename().string().rfind(".tmp", 0), 0u) << "no temporary file is left";

  ASSERT_EQ(DeleteService(kName), 1);
  EXPECT_EQ(QueryConfig(kName, back), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
}

TEST_F(ServiceTest, UnknownNamesAndBadRecordsAreRefused) {
  Status s;
  Record out;
  EXPECT_EQ(QueryConfig("NoSuch", out), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
  EXPECT_EQ(QueryStatus("NoSuch", s), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
  EXPECT_EQ(StartService("NoSuch", {}), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
  EXPECT_EQ(ControlService("NoSuch", kControlStop, s), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
  EXPECT_EQ(DeleteService("NoSuch"), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);

  // The names are refused for being empty, for path separators, a leading dot, a line break, or a
  // length of 257. The refused display name and paths are empty or hold a line break. The last
  // path shows why that matters: in a file of Key=value lines, its second half would read as
  // another BinaryPath entry.
  struct Case {
    std::string name, display, path;
    std::uint32_t error;
  } cases[] = {
      {"", "", "/bin/true", kErrorInvalidName},
      {"../escape", "", "/bin/true", kErrorInvalidName},
      {"a/b", "", "/bin/true", kErrorInvalidName},
      {"a\\b", "", "/bin/true", kErrorInvalidName},
      {".hidden", "", "/bin/true", kErrorInvalidName},
      {"line\nbreak", "", "/bin/true", kErrorInvalidName},
      {std::string(257, 'x'), "", "/bin/true", kErrorInvalidName},
      {"Good", "two\nlines", "/bin/true", kErrorInvalidParameter},
      {"Good", "", "", kErrorInvalidParameter},
      {"Good", "", "/bin/true\nBinaryPath=/bin/sh", kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    Record r;
    r.name = c.name;
    r.displayName = c.display;
    r.binaryPath = c.path;
    EXPECT_EQ(CreateService(r), 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // One field is wrong at a time. The service type is set back to a valid value before the start
  // type is spoiled, so each refusal has a single cause.
  Record kernel;
  kernel.name = "Driver";
  kernel.binaryPath = "/bin/true";
  kernel.serviceType = 1;  // a kernel driver
  EXPECT_EQ(CreateService(kernel), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  kernel.serviceType = kServiceWin32OwnProcess;
  kernel.startType = 0;  // boot start
  EXPECT_EQ(CreateService(kernel), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  // Taken as a path from the services folder, "../escape" would have put its record here, one
  // level up. Lookups check the name too, and so report an invalid name instead of a missing
  // service.
  EXPECT_FALSE(fs::exists(prefix_ / "escape.svc"));
  EXPECT_EQ(QueryStatus("../escape", s), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidName);
}

TEST_F(ServiceTest, StartHandsOverParametersAndStopReachesTheHandler) {
  Create(kName);
  // Holds the helper in stop pending until the file "release" appears. Without it the service
  // could be stopped before the checks on the pending state get their turn.
  SetMode("holdstop");
  // One value holds a space, to show that parameters are not split, and "code=7" sets the exit
  // code checked at the end.
  const std::vector<std::string> args{"SITE0001", "admin pw", "PIN-1234", "code=7"};
  ASSERT_EQ(Start(kName, args), 1) << GetLastError();

  Status s;
  std::uint32_t pid = 0;
  ASSERT_TRUE(WaitForState(kName, kRunning, s));
  ASSERT_EQ(QueryStatusProcess(kName, s, pid), 1);
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(s.controlsAccepted, kAcceptStop);
  // The helper writes its files before it reports running, so they can be read once that state
  // shows. The service name comes first, ahead of the caller's parameters, and the pipe variable
  // is no longer in the environment when service main runs.
  EXPECT_EQ(ReadPrefixFile("received-args"),
            "TevoTestService\nSITE0001\nadmin pw\nPIN-1234\ncode=7\npipe-variable=unset\n");
  EXPECT_EQ(ReadPrefixFile("cwd"), (prefix_ / "drive_c").string()) << "a service starts in C:\\";

  // The arguments in this file are separated by zero bytes. Reading through iterators takes them
  // all in, so the search covers every argument.
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_EQ(command.find("PIN-1234"), std::string::npos) << "parameters never travel on the command line";

  EXPECT_EQ(Start(kName, args), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceAlreadyRunning);
  EXPECT_EQ(DeleteService(kName), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceAlreadyRunning);

  // The helper's handler answers any control other than stop by repeating its present status. The
  // refusal of 200 therefore comes from the service layer and not from the helper.
  ASSERT_EQ(ControlService(kName, kControlInterrogate, s), 1);
  EXPECT_EQ(s.currentState, kRunning);
  EXPECT_EQ(ControlService(kName, 200, s), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidServiceControl);

  ASSERT_EQ(ControlService(kName, kControlStop, s), 1) << GetLastError();
  EXPECT_EQ(s.currentState, kStopPending) << "the handler's own report comes back";
  EXPECT_EQ(s.waitHint, 5000u);
  ASSERT_TRUE(WaitForState(kName, kStopPending, s));
  // The helper goes on reporting that it accepts a stop while it is stopping. The refusal thus
  // follows from the stop pending state, not from the accepted controls.
  EXPECT_EQ(ControlService(kName, kControlStop, s), 0) << "a second stop while stopping";
  EXPECT_EQ(GetLastError(), kErrorServiceCannotAcceptCtrl);
  std::ofstream(prefix_ / "release") << "go\n";
  ASSERT_TRUE(WaitForState(kName, kStopped, s));
  // The first field only says that the code is the service's own; the 7 from "code=7" is in the
  // second.
  EXPECT_EQ(s.win32ExitCode, kErrorServiceSpecificError);
  EXPECT_EQ(s.serviceSpecificExitCode, 7u);
  // The handler runs on the thread that called the dispatcher, while service main waits on a
  // thread of its own.
  EXPECT_EQ(ReadPrefixFile("handler-thread"), "dispatcher");
  // The helper reports stopped before its process ends, so the control socket is looked for only
  // once the process has gone.
  for (int i = 0; i < 1000 && !ProcessGone(pid); ++i) Sleep(10);
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_FALSE(fs::exists(prefix_ / "services" / "tevotestservice.ctl"));

  EXPECT_EQ(ControlService(kName, kControlStop, s), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceNotActive);

  // It can be started again, and deleted once stopped.
  ASSERT_EQ(Start(kName, {"again"}), 1) << GetLastError();
  // The mode is still "holdstop", but the file "release" is still there too, so this run stops
  // without being held. It gets no "code=" parameter and has to end with 0, not with the 7 of the
  // run before.
  ASSERT_TRUE(WaitForState(kName, kRunning, s));
  ASSERT_EQ(ControlService(kName, kControlStop, s), 1);
  ASSERT_TRUE(WaitForState(kName, kStopped, s));
  EXPECT_EQ(s.win32ExitCode, 0u);
  // Deletion can be refused for a moment after stopped is reported, while the process is still
  // ending, hence the retries. The query that follows proves that one of them succeeded.
  for (int i = 0; i < 1000 && DeleteService(kName) == 0; ++i) Sleep(10);
  EXPECT_EQ(QueryStatus(kName, s), 0);
}

TEST_F(ServiceTest, ParametersUpToTheLimitArriveWhole) {
  Create(kName);
  // 30000 characters in one parameter are accepted; StartFailuresAreReported shows that 40000 are
  // not. The empty parameter must arrive as one of its own, seen below as a blank line.
  const std::string big(30000, 'q');
  ASSERT_EQ(Start(kName, {big, "", "last"}), 1) << GetLastError();
  Status s;
  ASSERT_TRUE(WaitForState(kName, kRunning, s));
  EXPECT_EQ(ReadPrefixFile("received-args"), "TevoTestService\n" + big + "\n\nlast\npipe-variable=unset\n");
  ASSERT_EQ(ControlService(kName, kControlStop, s), 1);
  EXPECT_TRUE(WaitForState(kName, kStopped, s));
}

TEST_F(ServiceTest, AWindowsProgramPathMapsIntoTheMachine) {
  // The copy keeps the helper's permissions, so it can be executed. It is registered with a drive
  // letter, backslashes and another case, all of which the start has to resolve to this file under
  // drive_c.
  fs::create_directories(prefix_ / "drive_c" / "Tevo2000");
  fs::copy_file(kHelper, prefix_ / "drive_c" / "Tevo2000" / "TevoGate");
  Create(kName, "C:\\TEVO2000\\tevogate");
  ASSERT_EQ(Start(kName, {"mapped"}), 1) << GetLastError();
  Status s;
  ASSERT_TRUE(WaitForState(kName, kRunning, s));
  EXPECT_EQ(ReadPrefixFile("received-args"), "TevoTestService\nmapped\npipe-variable=unset\n");
  ASSERT_EQ(ControlService(kName, kControlStop, s), 1);
  EXPECT_TRUE(WaitForState(kName, kStopped, s));
}

TEST_F(ServiceTest, StopIsRefusedWhileStartIsPending) {
  Create(kName);
  SetMode("pending");
  ASSERT_EQ(Start(kName, {}), 1) << GetLastError();
  Status s;
  ASSERT_TRUE(WaitForState(kName, kStartPending, s));
  // Start pending can already show before service main has reported anything. The check point of 1
  // comes from the helper's first report, made together with the wait hint of 3000 checked below.
  for (int i = 0; i < 3000 && s.checkPoint != 1; ++i) {  // until service main's own report
    Sleep(10);
    QueryStatus(kName, s);
  }
  EXPECT_EQ(s.checkPoint, 1u);
  EXPECT_EQ(s.waitHint, 3000u);
  // The helper accepts no controls while it is starting, so the stop is refused. Interrogate is
  // answered all the same.
  EXPECT_EQ(ControlService(kName, kControlStop, s), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceCannotAcceptCtrl);
  ASSERT_EQ(ControlService(kName, kControlInterrogate, s), 1);
  EXPECT_EQ(s.currentState, kStartPending);

  std::ofstream(prefix_ / "go") << "go\n";
  ASSERT_TRUE(WaitForState(kName, kRunning, s));
  ASSERT_EQ(ControlService(kName, kControlStop, s), 1);
  EXPECT_TRUE(WaitForState(kName, kStopped, s));
}

TEST_F(ServiceTest, ConcurrentStartsStartOneInstance) {
  Create(kName);
  // Added by hand instead of through Start, which would change the vector from both threads at
  // once.
  started_.push_back(kName);
  int results[2] = {-1, -1};
  std::uint32_t errors[2] = {0, 0};
  // The last error is kept per thread, so each thread has to read its own before it ends.
  std::thread a([&] { results[0] = StartService(kName, {}); errors[0] = GetLastError(); });
  std::thread b([&] { results[1] = StartService(kName, {}); errors[1] = GetLastError(); });
  a.join();
  b.join();
  // One call returns 1 and the other 0, in either order; the error is then taken from the one that
  // lost.
  EXPECT_EQ(results[0] + results[1], 1);
  EXPECT_EQ(results[0] == 0 ? errors[0] : errors[1], kErrorServiceAlreadyRunning);
}

// The start time of this test process, as the status file records it.
std::string OwnStartTime() {
  std::ifstream in("/proc/self/stat");
  std::string stat;
  std::getline(in, stat);
  // Counting starts after the program name, which may hold spaces. The first word read is field 3,
  // the state, and the loop ends with field 22, the start time, in hand.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;
  return field;
}

TEST_F(ServiceTest, AliveMeansTheSameProcessNotTheSamePid) {
  Create(kName);
  // Stands in for a running service by writing its status file with the pid of this test process.
  // The folder exists because Create has run. The name is kept out of started_, since TearDown
  // would otherwise take this process for the service and could kill its group.
  auto writeStatus = [&](const std::string& startTime) {
    std::ofstream(prefix_ / "services" / "tevotestservice.status")
        << "ServiceType=16\nState=4\nControlsAccepted=1\nWin32ExitCode=0\nServiceSpecificExitCode=0\n"
        << "CheckPoint=0\nWaitHint=0\nPid=" << ::getpid() << "\nStartTime=" << startTime << "\n";
  };
  Status s;
  std::uint32_t pid = 0;
  writeStatus(OwnStartTime());
  ASSERT_EQ(QueryStatusProcess(kName, s, pid), 1);
  EXPECT_EQ(s.currentState, kRunning);
  EXPECT_EQ(pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(ControlService(kName, kControlStop, s), 0) << "no control socket served by that process";
  EXPECT_EQ(GetLastError(), kErrorServiceNotActive);

  // The pid is alive but its start time does not match, so the service counts as stopped by an
  // aborted process and no pid is returned.
  writeStatus("1");  // the pid now belongs to another process
  ASSERT_EQ(QueryStatusProcess(kName, s, pid), 1);
  EXPECT_EQ(s.currentState, kStopped);
  EXPECT_EQ(s.win32ExitCode, kErrorProcessAborted);
  EXPECT_EQ(pid, 0u);

  // A status file that cannot be understood is no error for the caller: the query succeeds and
  // shows a stopped service.
  std::ofstream(prefix_ / "services" / "tevotestservice.status") << "State=garbage\n";
  ASSERT_EQ(QueryStatus(kName, s), 1);
  EXPECT_EQ(s.currentState, kStopped);
}

TEST_F(ServiceTest, ADeadProcessShowsAsStopped) {
  Create(kName);
  // The helper reports running and then exits without reporting stopped. The start therefore
  // succeeds, and the later stopped state has to come from noticing that the process is gone.
  SetMode("crash");
  ASSERT_EQ(Start(kName, {}), 1) << GetLastError();
  Status s;
  ASSERT_TRUE(WaitForState(kName, kStopped, s));
  EXPECT_EQ(s.win32ExitCode, kErrorProcessAborted);
  EXPECT_EQ(ControlService(kName, kControlInterrogate, s), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceNotActive);
}

TEST_F(ServiceTest, AProgramThatNeverReachesItsDispatcherIsEnded) {
  Create(kName);
  SetMode("hang");
  started_.push_back(kName);
  // The helper sleeps for 120 seconds in this mode, far beyond the 3 seconds allowed, so only the
  // timeout can end the start. The pid has to come from the helper's own file, as it never becomes
  // a running service.
  EXPECT_EQ(StartServiceWithin(kName, {}, 3000ms), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceRequestTimeout);
  ASSERT_TRUE(WaitForFile("hang-pid"));
  auto pid = static_cast<std::uint32_t>(std::stoul(ReadPrefixFile("hang-pid")));
  for (int i = 0; i < 1000 && !ProcessGone(pid); ++i) Sleep(10);
  EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(ServiceTest, StartFailuresAreReported) {
  SetMode("exit");
  Create(kName);
  EXPECT_EQ(Start(kName, {}), 0);
  EXPECT_EQ(GetLastError(), kErrorProcessAborted) << "ended before its dispatcher";

  // Not a mode the helper knows, so it behaves normally. It offers only its own fixed service name
  // to the dispatcher, so a service registered as "OtherService" is not found in it.
  SetMode("run");
  Create("OtherService");
  EXPECT_EQ(Start("OtherService", {}), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceNotInExe);

  // Creation succeeds for a missing program, and below for an unknown account; both come to light
  // only at the start.
  Create("Missing", (prefix_ / "no-such-program").string());
  EXPECT_EQ(Start("Missing", {}), 0);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);

  Record r;
  r.name = "Elsewhere";
  r.binaryPath = kHelper;
  r.account = "tevo-no-such-user";
  ASSERT_EQ(CreateService(r), 1);
  EXPECT_EQ(Start("Elsewhere", {}), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceLogonFailed);

  EXPECT_EQ(Start(kName, {std::string(40000, 'p')}), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

  // The record is used again with its account cleared, so the start type is the only reason left
  // for a refusal.
  r.name = "Disabled";
  r.account.clear();
  r.startType = kDisabled;
  ASSERT_EQ(CreateService(r), 1);
  EXPECT_EQ(Start("Disabled", {}), 0);
  EXPECT_EQ(GetLastError(), kErrorServiceDisabled);
}

// Runs the helper directly with the given value of the pipe variable (nullptr: unset).
int RunDirectly(const char* pipeValue) {
  // A value inherited from the test's own environment is left out first, so nullptr really means
  // unset and no second entry can shadow the given one.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("TEVO_SERVICE_PIPE=", 0) != 0) env.emplace_back(*e);
  if (pipeValue) env.push_back(std::string("TEVO_SERVICE_PIPE=") + pipeValue);
  std::vector<char*> envp;
  // Takes pointers into the strings of env, so env must be complete by now: adding to it later
  // could move them.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = kHelper;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The result is -1 both when the program could not be spawned and when a signal ended it, so
  // neither is mistaken for an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServiceTest, TheDispatcherFailsWhenNotStartedByTheManager) {
  // 63 is what the helper returns when the dispatcher reports that it cannot connect to the
  // service manager. A missing, an unusable and a non-numeric value all have to end that way.
  EXPECT_EQ(RunDirectly(nullptr), 63);
  EXPECT_EQ(RunDirectly("999"), 63);
  EXPECT_EQ(RunDirectly("not-a-number"), 63);

  // This process never entered a dispatcher, so it can neither register a handler nor own a status
  // handle.
  EXPECT_EQ(RegisterServiceCtrlHandler(kName, [](std::uint32_t) {}), 0u);
  EXPECT_EQ(GetLastError(), kErrorFailedServiceControllerConnect);
  EXPECT_FALSE(SetServiceStatus(1, Status{}));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

}  // namespace
}  // namespace tevo::platform::service
