// The TevoGate program: switches, the dispatcher, the debug mode's start-up and stop, and
// the service round trip through tevosc. A gateway that is to come up runs on a site
// installed by tevoinit against the simulated central side (tests/integration/site_fixture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/gateway/service/program_runner.h"
#include "tests/gateway/service/test_prefix.h"
#include "tests/integration/site_fixture.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::ReadAll;
using testing::Site;
using testing::WaitFor;

const std::string kTevoGate = std::string(TEVO_BIN_DIR) + "/TevoGate";
const std::string kTevosc = std::string(TEVO_BIN_DIR) + "/tevosc";

// These tests run the built program as a separate process and judge it by its output, its exit
// code and the files it leaves below the test's own prefix. Each test gets a new prefix, so no
// installation, registry value or log carries over from another.
class TevoGateProgram : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing binary is reported
  // once instead of as a series of timeouts.
  void SetUp() override { ASSERT_TRUE(fs::exists(kTevoGate)) << "build the TevoGate target first"; }
  // Creating a folder that already exists is no error, so one name may be used for several runs,
  // as Sc and Gate do.
  fs::path out(const char* name) const {
    const fs::path dir = fs::path(prefix_.dir()) / "out" / name;
    fs::create_directories(dir);
    return dir;
  }
  fs::path logDir() const { return prefix_.driveC() / "Tevo2000" / "Log"; }
  // The day's gate logs (normally one; two when the test ran over midnight).
  std::string DayLogs() const {
    std::string all;
    // This is polled while the gateway is still starting, and directory_iterator would throw on a
    // folder that does not exist yet.
    if (!fs::exists(logDir())) return all;
    // regex_match needs the whole name to fit, so Gate20261218.log counts and TevoGate.log does
    // not.
    const std::regex name(R"(Gate\d{8}\.log)");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(logDir()))
      if (std::regex_match(e.path().filename().string(), name)) files.push_back(e.path());
    // The eight digits sort as a date, so the older day comes first and the joined text keeps the
    // order in which it was logged.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) all += ReadAll(f);
    return all;
  }
  bool LogHas(const std::string& text) const { return DayLogs().find(text) != std::string::npos; }

  testing::TestPrefix prefix_;
};

TEST_F(TevoGateProgram, UnknownSwitchPrintsUsageAndTheDispatcherFails) {
  // One dash switch, one slash switch and one bare word: all three are unknown and take the same
  // way through usage text and dispatcher.
  for (const char* sw : {"-bogus", "/x", "plain"}) {
    SCOPED_TRACE(sw);
    Program p(kTevoGate, {sw}, out("bogus"));
    ASSERT_TRUE(p.Wait(20s));
    EXPECT_EQ(p.out(),
              "TevoGate -install          to install the service\n"
              "TevoGate -remove           to remove the service\n"
              "TevoGate -debug <params>   to run as a console app for debugging\n"
              "\nStartServiceCtrlDispatcher being called.\n"
              "This may take several seconds.  Please wait.\n");
    // The dispatcher works only in a process started by the service manager. Started directly, as
    // here, the program reports the failure on standard error and exits with 1.
    EXPECT_EQ(p.err(), "StartServiceCtrlDispatcher failed.\n");
    EXPECT_EQ(p.exitCode(), 1);
  }
}

TEST_F(TevoGateProgram, DebugModeStartsLogsAndStopsOnCtrlC) {
  // The site must be complete before the program starts, because start-up ends early without an
  // initialised PIN.
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  Program p(kTevoGate, {"-debug", "SITE0001", "PASSWORD", "12345678"}, out("debug"));
  ASSERT_TRUE(p.started());
  // The signal is held back until this line is logged; sent sooner, it would test a stop during
  // start-up instead of a stop of a running gateway.
  ASSERT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n"); }, 60s)) << p.out() << DayLogs();
  // The folders of the installation.
  for (const char* dir : {"Log", "Data", "Public", "Public/Config", "GateLog"})
    EXPECT_TRUE(fs::is_directory(prefix_.driveC() / "Tevo2000" / dir)) << dir;
  p.Signal(SIGINT);
  ASSERT_TRUE(p.Wait(20s));
  EXPECT_EQ(p.exitCode(), 0);

  const std::string log = DayLogs();
  // A log line is 14 digits of time, a dash and the text. The anchor also requires the welcome to
  // be the first line of the log, as the "$" further down requires the farewell to be the last.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{14}-Welcome to tevogate!\r\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\r\n\d{14}-InitIcmp\.\.\.\.\r\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\r\n\d{14}-User stop tevogate service ! \r\n)")));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\r\n\d{14}-Service is ended! Thank you use TevoGate!\r\n$)")))
      << log;
  ASSERT_TRUE(fs::exists(logDir() / "TevoGate.log"));
  // TevoGate.log is created but stays empty: the lines go to the dated Gate files that DayLogs
  // reads.
  EXPECT_EQ(fs::file_size(logDir() / "TevoGate.log"), 0u);

  const std::string console = p.out();
  // rfind with start 0 can match only at the very beginning, so this is a test for a prefix.
  EXPECT_EQ(console.rfind("Debugging TevoGate Service.\n", 0), 0u) << console;
  // Everything logged also went to the console.
  EXPECT_NE(console.find("Welcome to tevogate!\r\n"), std::string::npos);
  EXPECT_NE(console.find("Stopping TevoGate Service.\n"), std::string::npos);
  // "end!" with its carriage return and line feed is six characters, so nothing may be printed
  // after it.
  EXPECT_EQ(console.substr(console.size() - 6), "end!\r\n");
}

TEST_F(TevoGateProgram, RegistryFallBacksComeBeforeTheLogIsOpen) {
  // No site: the start-up ends at the PIN check, after the configuration was read.
  Program p(kTevoGate, {"-debug", "SITE0001", "PASSWORD", "12345678"}, out("fallback"));
  ASSERT_TRUE(p.Wait(20s)) << "start-up should end by itself";
  const std::string console = p.out();
  EXPECT_NE(console.find("读取注册表失败!使用默认配置GatePort!\r\n"), std::string::npos) << console;
  // The message was printed before there was a log to write to, so it must show on the console and
  // be absent from the day's log.
  EXPECT_EQ(DayLogs().find("读取注册表失败"), std::string::npos);
  EXPECT_EQ(ReadAll(prefix_.driveC() / "tevogate.err"), "Pin尚未初始化!\r\n");
}

TEST_F(TevoGateProgram, DebugModeStopsOnSigtermAndTakesADevicePassword) {
  Site::Options options;
  // The same value is passed as the last argument below; the site is set up with a device password
  // and the start has to present it.
  options.devicePassword = "devpw";
  Site site(prefix_, options);
  ASSERT_TRUE(site.ok()) << site.error();
  Program p(kTevoGate, {"/DEBUG", "SITE0001", "PASSWORD", "12345678", "devpw"}, out("term"));
  ASSERT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n"); }, 60s)) << p.out();
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(20s));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(LogHas("Service is ended! Thank you use TevoGate!\r\n"));
  // Start-up writes its reason into this file when it fails, so its absence shows that nothing was
  // refused on the way.
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "tevogate.err"));
}

TEST_F(TevoGateProgram, WrongParameterCountEndsStartUpWithItsReason) {
  // The PIN is left out, which leaves one argument too few for console mode.
  Program p(kTevoGate, {"-debug", "SITE0001", "PASSWORD"}, out("count"));
  ASSERT_TRUE(p.Wait(20s)) << "start-up should end by itself";
  EXPECT_EQ(p.exitCode(), 1) << "a failed start-up fails the program";
  EXPECT_EQ(ReadAll(prefix_.driveC() / "tevogate.err"), "无效的用户名及密码!\r\n");
  // The closing line is logged after a failed start too, so on its own it does not prove a good
  // run; the exit code and tevogate.err tell the two apart.
  EXPECT_TRUE(LogHas("Service is ended! Thank you use TevoGate!\r\n"));
}

TEST_F(TevoGateProgram, RegistrySettingsDecideWhereTheGatewayLives) {
  ASSERT_TRUE(fs::exists(std::string(TEVO_BIN_DIR) + "/tevoreg")) << "tevoreg is missing";
  // The value is written by another process and has to be in the registry before the gateway
  // starts, hence the wait and the exit code check first.
  Program reg(std::string(TEVO_BIN_DIR) + "/tevoreg",
              {"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "gatepath", "/d", "d:\\Gate", "/f"}, out("reg"));
  ASSERT_TRUE(reg.Wait(20s));
  ASSERT_EQ(reg.exitCode(), 0) << reg.err();
  Program p(kTevoGate, {"-debug", "SITE0001", "PASSWORD", "12345678"}, out("path"));
  // A drive letter maps to a folder below the prefix, so d:\Gate becomes drive_d/Gate.
  const fs::path log = fs::path(prefix_.dir()) / "drive_d" / "Gate" / "Log";
  // No site is installed, so the gateway does not come up and the started line cannot be waited
  // for. The log file is enough to show which path was used, and the exit code is left unchecked.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(log / "TevoGate.log"); }, 20s)) << p.out();
  p.Signal(SIGINT);
  ASSERT_TRUE(p.Wait(20s));
  EXPECT_FALSE(fs::exists(logDir()));
}

// Adds the service manager's side to the program fixture: Gate runs TevoGate with a single switch,
// Sc and StartService run tevosc. All of them work on the prefix of the test, so a service
// installed in one test does not exist in the next.
class TevoGateService : public TevoGateProgram {
 protected:
  void SetUp() override {
    TevoGateProgram::SetUp();
    ASSERT_TRUE(fs::exists(kTevosc)) << kTevosc << " is missing: the service tests need it";
  }
  // Runs tevosc to its end; its standard output.
  std::string Sc(const std::vector<std::string>& args, int expectedExit = 0, const std::string& input = "") {
    Program p(kTevosc, args, out("sc"), input);
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions can be used only in functions
    // returning void and this one returns the output.
    EXPECT_TRUE(p.Wait(60s));
    EXPECT_EQ(p.exitCode(), expectedExit) << p.out() << p.err();
    return p.out();
  }
  // tevosc start waits for the outcome; a port chosen free but taken by another process
  // before the gateway bound it fails the start, which is made again on fresh ports.
  void StartService(Site& site) {
    for (int attempt = 0;; ++attempt) {
      Program p(kTevosc, {"start", "TevoGateService", "-"}, out("sc"), "SITE0001\nPASSWORD\n12345678\n");
      ASSERT_TRUE(p.Wait(150s));
      if (p.exitCode() == 0) return;
      // Attempts 0 and 1 may fail and be repeated; a failure of attempt 2, the third start, ends
      // the helper with the output of tevosc.
      ASSERT_LT(attempt, 2) << p.out() << p.err();
      // Only error 10048, an address already in use, earns another attempt. Any other failure is a
      // real one and must not be hidden by the loop.
      ASSERT_NE((p.out() + p.err()).find("failed with error 10048"), std::string::npos) << p.out() << p.err();
      ASSERT_TRUE(site.PickPorts());
      // The gateway takes its ports from the registry, so picking new ones has no effect until
      // both values are written. An empty text from SetRegistryDword means success.
      ASSERT_EQ(site.SetRegistryDword("GatePort", site.gatePort()), "");
      ASSERT_EQ(site.SetRegistryDword("FastFTPPort", site.fastFtpPort()), "");
    }
  }
  std::string Gate(const char* sw, int expectedExit = 0) {
    Program p(kTevoGate, {sw}, out("gate"));
    EXPECT_TRUE(p.Wait(60s));
    EXPECT_EQ(p.exitCode(), expectedExit) << sw;
    return p.out();
  }
};

TEST_F(TevoGateService, InstallStartStopRemove) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_EQ(Gate("-install"), "TevoGate Service installed.\n");
  // The slash form of the switch is accepted as well, and a second install must fail with exit
  // code 1 and leave the first registration in place, as the query below shows.
  EXPECT_EQ(Gate("/install", 1), "CreateService failed - The specified service already exists. (0x431)\n");
  EXPECT_NE(Sc({"query", "TevoGateService"}).find("STOPPED"), std::string::npos);

  // The start parameters travel on standard input, never on a command line.
  StartService(site);
  ASSERT_TRUE(WaitFor([&] { return Sc({"query", "TevoGateService"}).find("RUNNING") != std::string::npos; }, 30s));
  // RUNNING comes from the service manager and this line from the gateway's own log, so the two
  // are waited for separately before the service is stopped.
  ASSERT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n"); }, 60s));
  const std::string running = Sc({"query", "TevoGateService"});
  EXPECT_NE(running.find("(STOPPABLE,"), std::string::npos) << running;
  // The checkpoint counts progress only while a start or stop is pending, so a running service
  // shows zero.
  EXPECT_NE(running.find("CHECKPOINT         : 0x0\n"), std::string::npos) << running;
  // Sc returns when tevosc has ended, and the query after it expects STOPPED without polling: the
  // stop command has to wait for the service.
  Sc({"stop", "TevoGateService"});
  const std::string stopped = Sc({"query", "TevoGateService"});
  EXPECT_NE(stopped.find("STOPPED"), std::string::npos);
  EXPECT_NE(stopped.find("WIN32_EXIT_CODE    : 0  (0x0)"), std::string::npos) << stopped;
  EXPECT_TRUE(LogHas("User stop tevogate service ! \r\n"));
  EXPECT_TRUE(LogHas("Service is ended! Thank you use TevoGate!\r\n"));

  EXPECT_EQ(Gate("-remove"), "TevoGate Service removed.\n");
  // The service is no longer registered, so opening it fails. Only the start of the message is
  // compared, which leaves the system's wording free.
  EXPECT_EQ(Gate("-remove", 1).rfind("OpenService failed - ", 0), 0u);
}

TEST_F(TevoGateService, RemovingARunningServiceStopsItFirst) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_EQ(Gate("-install"), "TevoGate Service installed.\n");
  StartService(site);
  ASSERT_TRUE(WaitFor([&] { return Sc({"query", "TevoGateService"}).find("RUNNING") != std::string::npos; }, 30s));
  const std::string removed = Gate("-remove");
  // One dot is required and more may follow, because the number of dots depends on how long the
  // service takes to stop.
  EXPECT_TRUE(std::regex_match(removed, std::regex(R"(Stopping TevoGate Service\.\.*\nTevoGate Service stopped\.\nTevoGate Service removed\.\n)")))
      << removed;
}

TEST_F(TevoGateService, AFailedStartLeavesItsReasonAndStops) {
  EXPECT_EQ(Gate("-install"), "TevoGate Service installed.\n");
  // tevosc waits for the outcome: stopped while starting, the service's own error code.
  const std::string start = Sc({"start", "TevoGateService", "-"}, 1, "SITE0001\nPASSWORD\n");
  EXPECT_NE(start.find("STOPPED"), std::string::npos) << start;
  // 1066 says that the service reported an error code of its own, and SERVICE_EXIT_CODE then
  // carries that code, here 1.
  EXPECT_NE(start.find("WIN32_EXIT_CODE    : 1066  (0x42a)"), std::string::npos) << start;
  EXPECT_NE(start.find("SERVICE_EXIT_CODE  : 1  (0x1)"), std::string::npos) << start;
  EXPECT_EQ(ReadAll(prefix_.driveC() / "tevogate.err"), "无效的用户名及密码!\r\n");
  // Gate expects exit code 0, so this also checks that a service whose start failed can still be
  // removed.
  Gate("-remove");
}

}  // namespace
}  // namespace tevo::gateway
