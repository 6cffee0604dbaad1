// Runs the real tevosc program against a temporary machine prefix, with the service
// layer's test service as the program it controls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/service.h"
#include "platform/sync.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace tevo::tools {
namespace {

namespace svc = platform::service;

const std::string kTevosc = std::string(TEVO_BIN_DIR) + "/tevosc";
// RelativeProgramPathIsMadeAbsolute compares the stored program path with this string, so
// TEVO_BIN_DIR has to be an absolute path.
const std::string kHelper = std::string(TEVO_BIN_DIR) + "/tevo_test_service";
constexpr const char* kName = "TevoTestService";

using Result = testing::ProgramResult;

// Runs tevosc with args and input on its standard input; killed after 60 s.
Result RunTevosc(const std::vector<std::string>& args, const std::string& input = "") {
  // The limit stays above the longest wait a case asks of tevosc, 20 s, so that tevosc can report
  // its own result before it is killed.
  return testing::RunProgram(kTevosc, args, input, std::chrono::seconds(60));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A started service outlives the tevosc run that started it, so each case needs cleaning up.
// GoogleTest calls TearDown before it destroys the fixture, so prefix_ still holds the service's
// record when TearDown looks for it.
class TevoscTest : public ::testing::Test {
 protected:
  // Whatever a case left running is stopped, and killed when it does not stop.
  void TearDown() override {
    svc::Status s;
    std::uint32_t pid = 0;
    // No record, or a process id of 0, means that nothing is running and there is nothing to stop.
    if (!svc::QueryStatusProcess(kName, s, pid) || pid == 0) return;
    // Repeats the stop request only while the service refuses controls; success or a different
    // error ends the loop. With 1000 tries 10 ms apart it gives up after about 10 s.
    for (int i = 0; i < 1000 && !svc::ControlService(kName, svc::kControlStop, s) &&
                    platform::GetLastError() == svc::kErrorServiceCannotAcceptCtrl;
         ++i)
      platform::Sleep(10);  // still starting: ask again
    // An accepted stop is not yet a finished one, so this waits up to about 10 s more for the
    // process id to become 0.
    for (int i = 0; i < 1000 && svc::QueryStatusProcess(kName, s, pid) && pid != 0; ++i) platform::Sleep(10);
    // The negative id sends the signal to the process group with that number, which also reaches
    // children the service started in its group.
    if (pid != 0) kill(-static_cast<pid_t>(pid), SIGKILL);
  }

  std::string PrefixFile(const std::string& name) const { return testing::ReadAll(prefix_.path() / name); }

  // Polls tevosc query (bounded) until it shows state.
  bool WaitForState(const std::string& state) {
    // Makes up to 300 queries with 20 ms between them, at least 6 s in all. The state is matched
    // as part of the output, so "STOPPED" is not satisfied by STOP_PENDING.
    for (int i = 0; i < 300; ++i) {
      Result r = RunTevosc({"query", kName});
      if (r.status == 0 && Contains(r.out, state)) return true;
      platform::Sleep(20);
    }
    return false;
  }

  // Returns void because ASSERT_EQ leaves the enclosing function without a value; a failure here
  // ends this helper, not the test that called it.
  void CreateHelper() {
    Result r = RunTevosc({"create", kName, "binPath=", kHelper, "DisplayName=", "Tevo Test Service"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[SC] CreateService SUCCESS\n");
  }

  testing::TempPrefix prefix_;
};

TEST_F(TevoscTest, HelpAndBadCommandLines) {
  Result r = RunTevosc({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "binPath=")) << r.out;
  EXPECT_TRUE(Contains(r.out, "start NAME -"));

  // Each row breaks one rule of the command line and names a part of the expected message. An
  // option's value may be joined to it or be the next argument, so both "wait=", "soon" and
  // "wait=99999" must be checked.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"query"}, "needs a service name"},
      {{"frobnicate", kName}, "unknown command"},
      {{"create", kName}, "needs the program path"},
      {{"create", kName, "binPath="}, "no value after"},
      {{"create", kName, "/bin/true", "start=", "sometimes"}, "start= takes"},
      {{"create", kName, "/bin/true", "colour=", "red"}, "unknown option"},
      {{"create", kName, "/bin/true", "/bin/false"}, "more than one program path"},
      {{"query", kName, "extra"}, "too many arguments"},
      {{"stop", kName, "wait=", "soon"}, "wait= takes"},
      {{"stop", kName, "wait=99999"}, "wait= takes"},
      {{"stop", kName, "now"}, "stop takes only wait="},
  };
  for (const Case& c : cases) {
    r = RunTevosc(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    // Complaints belong on standard error; standard output stays empty.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Several create rows carry a usable program path, so this shows that the whole command line is
  // checked before a record is stored.
  svc::Record none;
  EXPECT_EQ(svc::QueryConfig(kName, none), 0) << "nothing was created";
}

TEST_F(TevoscTest, CreateQueryConfigAndDelete) {
  // Here the path stands without binPath= and start=auto is one argument; the later create calls
  // use the split forms, and both must work.
  Result r = RunTevosc({"create", kName, kHelper, "start=auto", "DisplayName=", "Tevo Test Service"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The name is given in lower case to show that service names are found regardless of case.
  r = RunTevosc({"qc", "tevotestservice"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "START_TYPE         : 2   AUTO_START")) << r.out;
  EXPECT_TRUE(Contains(r.out, "BINARY_PATH_NAME   : " + kHelper)) << r.out;
  EXPECT_TRUE(Contains(r.out, "DISPLAY_NAME       : Tevo Test Service")) << r.out;

  r = RunTevosc({"create", kName, "binPath=", kHelper});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "CreateService FAILED 1073")) << r.err;

  // A disabled service can be created, but starting it is refused with 1058.
  r = RunTevosc({"create", "Off", kHelper, "start=", "disabled"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTevosc({"start", "Off"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "StartService FAILED 1058")) << r.err;

  // Creating a service as AUTO_START stores its record without starting it, so it is still
  // STOPPED.
  r = RunTevosc({"query", kName});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "STATE              : 1  STOPPED")) << r.out;

  r = RunTevosc({"delete", kName});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[SC] DeleteService SUCCESS\n");
  // Once the record is gone, all five commands must report the same error, 1060, for the name.
  for (const char* command : {"query", "start", "stop", "delete", "qc"}) {
    r = RunTevosc({command, kName});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(Contains(r.err, "FAILED 1060")) << command << ": " << r.err;
  }
}

TEST_F(TevoscTest, RelativeProgramPathIsMadeAbsolute) {
  std::string dir = kHelper.substr(0, kHelper.rfind('/'));
  // Run from the program's folder: tevosc resolves "./tevo_test_service" at create time.
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    execl(kTevosc.c_str(), kTevosc.c_str(), "create", kName, "binPath=", "./tevo_test_service", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  svc::Record r;
  ASSERT_EQ(svc::QueryConfig(kName, r), 1);
  EXPECT_EQ(r.binaryPath, kHelper);
}

TEST_F(TevoscTest, StartQueryStopWithParametersFromArguments) {
  CreateHelper();
  // The argument code=9 sets the exit code the service reports when it stops, which is checked at
  // the end of this test.
  Result r = RunTevosc({"start", kName, "SITE0001", "code=9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "SERVICE_NAME: TevoTestService")) << r.out;
  // A successful start may return before the service is running, so the state is polled before
  // received-args is read.
  ASSERT_TRUE(WaitForState("STATE              : 4  RUNNING"));
  // The service's own name comes first, followed by the start arguments in their given order.
  EXPECT_EQ(PrefixFile("received-args"), "TevoTestService\nSITE0001\ncode=9\npipe-variable=unset\n");

  r = RunTevosc({"query", kName});
  EXPECT_TRUE(Contains(r.out, "(STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)")) << r.out;
  EXPECT_FALSE(Contains(r.out, "PID                : 0\n")) << r.out;

  r = RunTevosc({"start", kName});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "StartService FAILED 1056")) << r.err;
  // A running service cannot be deleted; the refusal carries the same number as a second start.
  r = RunTevosc({"delete", kName});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "DeleteService FAILED 1056")) << r.err;

  r = RunTevosc({"stop", kName, "wait=", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "STATE              : 1  STOPPED")) << r.out << " stop waits for the stopped report";
  // 1066 in this field goes with a code of the service's own, here the 9 passed at start, shown on
  // the next line.
  EXPECT_TRUE(Contains(r.out, "WIN32_EXIT_CODE    : 1066  (0x42a)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "SERVICE_EXIT_CODE  : 9  (0x9)")) << r.out;

  r = RunTevosc({"stop", kName});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "ControlService FAILED 1062")) << r.err;
}

TEST_F(TevoscTest, StartParametersFromStandardInput) {
  // The mode file must exist before the start. With "holdstop" the service stays in STOP_PENDING
  // after a stop request until the release file appears. The temporary stream closes at the end of
  // the statement, so the text is on disk by then.
  std::ofstream(prefix_.path() / "mode") << "holdstop\n";
  CreateHelper();
  // The argument "-" takes the parameters from standard input, one per line. The carriage return
  // is dropped, and "admin secret" stays one parameter despite its space.
  Result r = RunTevosc({"start", kName, "-"}, "SITE0002\r\nadmin secret\nPIN-5678\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(WaitForState("RUNNING"));
  EXPECT_EQ(PrefixFile("received-args"), "TevoTestService\nSITE0002\nadmin secret\nPIN-5678\npipe-variable=unset\n");
  r = RunTevosc({"stop", kName, "wait=0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "STOP_PENDING")) << r.out << " wait=0 shows the handler's report and returns";
  // Lets the held service finish; otherwise TearDown would wait out its limit and kill it.
  std::ofstream(prefix_.path() / "release") << "go\n";
  ASSERT_TRUE(WaitForState("STOPPED"));
}

TEST_F(TevoscTest, StopGivesUpAfterItsWait) {
  std::ofstream(prefix_.path() / "mode") << "holdstop\n";
  CreateHelper();
  ASSERT_EQ(RunTevosc({"start", kName}).status, 0);
  ASSERT_TRUE(WaitForState("RUNNING"));
  // The service is held, so the one second runs out: tevosc fails but still prints the last state
  // it saw.
  Result r = RunTevosc({"stop", kName, "wait=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "STOP_PENDING")) << r.out;
  EXPECT_TRUE(Contains(r.err, "did not stop within 1 seconds")) << r.err;
  // Giving up does not withdraw the stop request, so the service reaches STOPPED once released,
  // without a second stop.
  std::ofstream(prefix_.path() / "release") << "go\n";
  EXPECT_TRUE(WaitForState("STOPPED"));
}

TEST_F(TevoscTest, AProgramThatIsNoServiceFailsToStart) {
  // In this mode the program ends without ever reporting itself as a service, and start must
  // return 1067 for it.
  std::ofstream(prefix_.path() / "mode") << "exit\n";
  CreateHelper();
  Result r = RunTevosc({"start", kName});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "StartService FAILED 1067")) << r.err;
}

// A start that ends in STOPPED shows the reason of this start, and says so when
// c:\tevogate.err is older than the start; a good start shows no old reason at all.
TEST_F(TevoscTest, StartTellsThisStartsReasonFromAnEarlierOne) {
  const std::filesystem::path errFile = prefix_.driveC() / "tevogate.err";
  const auto writeStale = [&] {
    std::filesystem::create_directories(errFile.parent_path());
    std::ofstream(errFile, std::ios::binary) << "old reason\r\n";
    std::filesystem::last_write_time(errFile, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  writeStale();
  std::ofstream(prefix_.path() / "mode") << "failstart\n";
  CreateHelper();

  Result r = RunTevosc({"start", kName});  // fails and leaves no reason of its own
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "STATE              : 1  STOPPED")) << r.out;
  EXPECT_TRUE(Contains(r.err, "TevoTestService stopped while starting")) << r.err;
  EXPECT_TRUE(Contains(r.err, "[SC] c:\\tevogate.err is from an earlier start (not this one): old reason\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "Reason (")) << r.err;

  std::ofstream(prefix_.path() / "reason") << "new reason\n";
  r = RunTevosc({"start", kName});  // fails and writes its reason over the old one
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "[SC] Reason (c:\\tevogate.err): new reason\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "earlier start")) << r.err;

  writeStale();
  std::ofstream(prefix_.path() / "mode") << "run\n";
  r = RunTevosc({"start", kName});  // starts: the old file is no reason of anything
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "RUNNING")) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tevo::tools
