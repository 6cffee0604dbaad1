// TevoGate started on an installed site against the simulated central side: the start-up
// in its order, the four listeners, the administration port's peer check, the stop by
// Ctrl+C and by tevosc, and each start-up failure with its one reason in c:\tevogate.err.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/integration/site_fixture.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GateLogs;
using testing::kTevoGateBin;
using testing::kTevoscBin;
using testing::Listening;
using testing::Program;
using testing::Site;
using testing::StartErrorFile;
using testing::TestPrefix;
using testing::WaitFor;

constexpr auto kStartTimeout = 60s;
constexpr auto kStopTimeout = 30s;

// The position of text in log, npos when missing.
std::size_t At(const std::string& log, const std::string& text) { return log.find(text); }

// True when the peer closes the socket without sending anything (recv gives 0 or an
// error) within timeout.
bool ClosedByPeer(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

// True when `count` bytes arrive within timeout (a client session sends its login
// challenge first).
bool Receives(int fd, std::size_t count, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::size_t got = 0;
  char buf[64];
  while (got < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - got), 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

class StartupTest : public ::testing::Test {
 protected:
  bool LogHas(const std::string& text) const { return At(GateLogs(prefix_), text) != std::string::npos; }
  // Starts TevoGate -debug on the site and waits for "Service is started!".
  std::unique_ptr<Program> StartGate(Site& site) {
    std::string error;
    auto gate = site.StartGateway([&] { return site.DebugArgs(); }, error);
    EXPECT_NE(gate, nullptr) << error;
    return gate;
  }
  // Sends Ctrl+C and waits for the end; its exit code.
  int StopGate(Program& gate) {
    gate.Signal(SIGINT);
    EXPECT_TRUE(gate.Wait(kStopTimeout)) << "no end after SIGINT";
    return gate.exitCode();
  }

  TestPrefix prefix_;
};

// "-debug SITE -" takes the secrets from standard input, and no start parameter after the
// switch stays readable in the process list.
TEST_F(StartupTest, SecretsFromStandardInputAndNeverInTheProcessList) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  const std::vector<std::string> full = site.DebugArgs();
  std::string secrets;
  for (std::size_t i = 2; i < full.size(); ++i) secrets += full[i] + "\n";
  std::string error;
  auto gate = site.StartGateway([&] { return std::vector<std::string>{"-debug", full[1], "-"}; }, error, secrets);
  ASSERT_NE(gate, nullptr) << error;
  std::ifstream in("/proc/" + std::to_string(gate->pid()) + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("-debug"), std::string::npos);
  for (std::size_t i = 1; i < full.size(); ++i) EXPECT_EQ(cmdline.find(full[i]), std::string::npos) << full[i];
  // Its memory holds the secrets: no core file.
  std::ifstream limits("/proc/" + std::to_string(gate->pid()) + "/limits");
  const std::string limitText((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_search(limitText, std::regex("Max core file size +0 +0 "))) << limitText;
  EXPECT_EQ(StopGate(*gate), 0);

  // Given on the command line, they are blanked as soon as the gateway has read them.
  error.clear();
  auto plain = site.StartGateway([&] { return site.DebugArgs(); }, error);
  ASSERT_NE(plain, nullptr) << error;
  ASSERT_FALSE(plain->Wait(0ms)) << "the gateway ended: " << GateLogs(prefix_);
  std::ifstream again("/proc/" + std::to_string(plain->pid()) + "/cmdline", std::ios::binary);
  const std::string shown((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  for (std::size_t i = 1; i < full.size(); ++i) EXPECT_EQ(shown.find(full[i]), std::string::npos) << full[i];
  EXPECT_EQ(StopGate(*plain), 0);
}

// A port that halvik-sim init chose and another process took before run bound it: the site
// is made again on fresh ports instead of failing.
TEST_F(StartupTest, SiteMakesTheSimulatorAgainWhenItsPortWasTaken) {
  int taken = -1;
  int attempts = 0;
  Site::Options options;
  options.beforeRun = [&](const fs::path& simDir) -> std::string {
    if (++attempts > 1) return "";
    const std::optional<std::string> port = platform::profile::ReadString((simDir / "halvik.ini").string(), "server_0", "Port");
    if (!port) return "no port in halvik.ini";
    taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(*port)));
    if (::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(taken, 1) != 0)
      return "cannot take port " + *port;
    return "";
  };
  Site site(prefix_, options);
  if (taken >= 0) ::close(taken);
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_EQ(attempts, 2);
}

TEST_F(StartupTest, DebugModeStartsListensAndEndsCleanlyOnCtrlC) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  auto gate = StartGate(site);
  ASSERT_TRUE(LogHas("Service is started!\r\n")) << GateLogs(prefix_) << gate->out();
  for (std::uint16_t port : site.gatewayPorts()) {
    EXPECT_TRUE(Listening(port)) << port;
    EXPECT_TRUE(testing::ProcessListensOn(gate->pid(), port)) << port;
  }
  // The accept loop's first lines come after "Service is started!"; stop only once it runs.
  ASSERT_TRUE(WaitFor([&] { return LogHas("faster ftp nSock=4,FALSE\r\n"); }, kStartTimeout)) << GateLogs(prefix_);

  const testing::HeldListeners held(gate->pid(), site.gatewayPorts());
  EXPECT_EQ(StopGate(*gate), 0);
  EXPECT_EQ(held.StillListening(), std::vector<std::uint16_t>{});
  EXPECT_EQ(StartErrorFile(prefix_), "");

  // The lines of the start-up and of the shutdown, in their order, each its own line.
  const std::string log = GateLogs(prefix_);
  const std::vector<std::string> order = {
      "Welcome to tevogate!\r\n",  "InitIcmp....\r\n",         "InitWinInet....\r\n",
      "InitSslLib....\r\n",        "InitSslCtx ......\r\n",    "InitSslCtx OK!\r\n",
      "login to Server[HALVIK0001] OK!\r\n",
      "Service is started!\r\n",   "nHttpSock=1,FALSE\r\n",    "nSock=2,FALSE\r\n",
      "nSock=3,FALSE\r\n",         "faster ftp nSock=4,FALSE\r\n",
      "User stop tevogate service ! \r\n",                     "DA_SSL_env_free start\r\n",
      "DA_SSL_env_free end\r\n",   "DA_SSL_end end\r\n",       "Service is normal end!\r\n",
      "LogClose out\r\n",          "Service is ended! Thank you use TevoGate!\r\n"};
  std::size_t last = 0;
  for (const std::string& line : order) {
    const std::size_t pos = At(log, line);
    ASSERT_NE(pos, std::string::npos) << line << log;
    EXPECT_GE(pos, last) << line << " out of order";
    EXPECT_TRUE(std::regex_search(log.substr(pos >= 15 ? pos - 15 : 0, 15), std::regex(R"(\d{14}-$)")))
        << "not a line of its own: " << line;
    last = pos;
  }
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d{14}-Service is ended! Thank you use TevoGate!\r\n$)")));
  // The day's transaction log was opened, the service log stays empty.
  const fs::path logDir = prefix_.driveC() / "Tevo2000" / "Log";
  EXPECT_EQ(fs::file_size(logDir / "TevoGate.log"), 0u);
  EXPECT_FALSE(LogHas("LogOpen error!"));
  bool transLog = false;
  for (const auto& e : fs::directory_iterator(logDir))
    transLog = transLog || std::regex_match(e.path().filename().string(), std::regex(R"(\d{8}AppLog\.zdb)"));
  EXPECT_TRUE(transLog) << "the day's transaction log database";
  const std::string console = gate->out();
  EXPECT_EQ(console.substr(console.size() >= 6 ? console.size() - 6 : 0), "end!\r\n");
}

TEST_F(StartupTest, LogsOnToAnotherServerWhenTheMainServerIsDown) {
  Site::Options options;
  options.faults = {"HALVIK0001 refuse-connect"};
  Site site(prefix_, options);
  ASSERT_TRUE(site.ok()) << site.error();
  auto gate = StartGate(site);
  ASSERT_TRUE(LogHas("Service is started!\r\n")) << GateLogs(prefix_);
  EXPECT_TRUE(LogHas("login to Server[HALVIK0002] OK!\r\n")) << GateLogs(prefix_);
  EXPECT_FALSE(LogHas("login to Server[HALVIK0001] OK!"));
  EXPECT_TRUE(Listening(site.gatePort()));
  EXPECT_EQ(StopGate(*gate), 0);
}

TEST_F(StartupTest, WithoutServerInfoLogsOnToTheBuiltInServerAddress) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  // The registry's HalvikIp and HalvikPort name the main server (tevoinit), so the
  // built-in server is reachable.
  const fs::path info = prefix_.driveC() / "Tevo2000" / "Public" / "Config" / "serverinfo.conf";
  ASSERT_TRUE(fs::remove(info));
  auto gate = StartGate(site);
  const std::string log = GateLogs(prefix_);
  ASSERT_TRUE(LogHas("Service is started!\r\n")) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\d{14}-服务器地址配置文件:c:\\Tevo2000\\Public\\Config\\serverinfo\.conf不存在,)"
                      R"(系统使用默认的服务器地址登录\r\n)")))
      << log;
  EXPECT_TRUE(LogHas("login to Server[HALVIK0001] OK!\r\n")) << log;
  EXPECT_EQ(StopGate(*gate), 0);
}

TEST_F(StartupTest, AdministrationPortKeepsOnlyConnectionsFrom127001) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  auto gate = StartGate(site);
  ASSERT_TRUE(LogHas("Service is started!\r\n")) << GateLogs(prefix_);

  // From 127.0.0.2: closed at once, never handed over to a session (no challenge).
  const int remote = testing::ConnectLoopback(site.adminPort(), "127.0.0.2");
  ASSERT_GE(remote, 0);
  EXPECT_TRUE(ClosedByPeer(remote, 10s));
  ::close(remote);
  EXPECT_TRUE(WaitFor([&] { return LogHas("administration port: connection from 127.0.0.2:"); }, 10s))
      << GateLogs(prefix_);

  // From 127.0.0.1 the connection becomes a client session, which sends its login
  // challenge (16 characters); the gate port takes any peer.
  for (auto [port, from] : {std::pair{site.adminPort(), "127.0.0.1"}, std::pair{site.gatePort(), "127.0.0.2"}}) {
    SCOPED_TRACE(from);
    const int fd = testing::ConnectLoopback(port, from);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Receives(fd, 16, 20s)) << GateLogs(prefix_);
    ::close(fd);
  }
  EXPECT_FALSE(LogHas("administration port: connection from 127.0.0.1"));
  // Every accept was posted again after its connection.
  EXPECT_TRUE(LogHas("nSock=7,FALSE\r\n")) << GateLogs(prefix_);
  EXPECT_EQ(StopGate(*gate), 0);
}

// The PID line of `tevosc query`, 0 when missing.
int QueriedPid(const std::string& query) {
  const std::size_t at = query.find("PID                : ");
  return at == std::string::npos ? 0 : std::atoi(query.c_str() + at + 21);
}

TEST_F(StartupTest, TevoscStartsAndStopsTheInstalledService) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  auto run = [&](const std::string& path, const std::vector<std::string>& args, const std::string& input = "") {
    Program p(path, args, site.OutDir("sc"), input);
    EXPECT_TRUE(p.Wait(100s)) << path;
    EXPECT_EQ(p.exitCode(), 0) << p.out() << p.err();
    return p.out();
  };
  run(kTevoGateBin, {"-install"});
  // tevosc start waits for the outcome; a port chosen free but taken by another process
  // before the gateway bound it fails the start, which is made again on fresh ports.
  for (int attempt = 0;; ++attempt) {
    Program start(kTevoscBin, {"start", "TevoGateService", "-"}, site.OutDir("sc"), site.StartParamLines());
    ASSERT_TRUE(start.Wait(150s));
    if (start.exitCode() == 0) break;
    ASSERT_LT(attempt, 2) << start.out() << start.err();
    ASSERT_TRUE(LogHas("bind() failed with error 10048")) << start.out() << start.err() << GateLogs(prefix_);
    ASSERT_TRUE(site.PickPorts());
    ASSERT_EQ(site.SetRegistryDword("GatePort", site.gatePort()), "");
    ASSERT_EQ(site.SetRegistryDword("FastFTPPort", site.fastFtpPort()), "");
  }
  EXPECT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n"); }, kStartTimeout)) << GateLogs(prefix_);
  EXPECT_TRUE(WaitFor([&] { return run(kTevoscBin, {"query", "TevoGateService"}).find("RUNNING") != std::string::npos; },
                      30s));
  const int pid = QueriedPid(run(kTevoscBin, {"query", "TevoGateService"}));
  for (std::uint16_t port : site.gatewayPorts()) EXPECT_TRUE(testing::ProcessListensOn(pid, port)) << port;
  const testing::HeldListeners held(pid, site.gatewayPorts());

  run(kTevoscBin, {"stop", "TevoGateService", "wait=", "110"});
  const std::string stopped = run(kTevoscBin, {"query", "TevoGateService"});
  EXPECT_NE(stopped.find("STOPPED"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("WIN32_EXIT_CODE    : 0  (0x0)"), std::string::npos) << stopped;
  EXPECT_TRUE(LogHas("Service is ended! Thank you use TevoGate!\r\n"));
  EXPECT_EQ(held.StillListening(), std::vector<std::uint16_t>{});
  run(kTevoGateBin, {"-remove"});
}

// A UTF-8 text (what a UTF-8 terminal shows) as bytes; plain literals here are GBK.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Under systemd (Type=notify) the console mode tells the supervisor READY=1 once it serves
// and STOPPING=1 at SIGTERM, the supervisor's stop, which runs the whole shutdown.
TEST_F(StartupTest, DebugModeNotifiesTheSupervisorAndStopsOnSigterm) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  const fs::path socketPath = prefix_.driveC().parent_path() / "notify.sock";
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);  // for the gateway this test starts
  auto received = [fd](const std::string& what, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string all;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) all.append(buf, static_cast<std::size_t>(n)).append("\n");
      if (all.find(what) != std::string::npos) return true;
    }
    return false;
  };
  auto gate = StartGate(site);
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_TRUE(received("READY=1", 10s)) << "no READY=1";
  ASSERT_TRUE(WaitFor([&] { return LogHas("faster ftp nSock=4,FALSE\r\n"); }, kStartTimeout)) << GateLogs(prefix_);
  gate->Signal(SIGTERM);
  EXPECT_TRUE(received("STOPPING=1", 10s)) << "no STOPPING=1";
  ASSERT_TRUE(gate->Wait(kStopTimeout));
  EXPECT_EQ(gate->exitCode(), 0);
  const std::string log = GateLogs(prefix_);
  const std::size_t stop = At(log, "User stop tevogate service ! \r\n");
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_LT(stop, At(log, "Service is ended! Thank you use TevoGate!\r\n")) << log;
  ::close(fd);
}

// A supervisor's SIGTERM stops the service as the stop control does: the stop line, the
// whole shutdown in the gate log and a clean exit code; SIGHUP changes nothing.
TEST_F(StartupTest, ServiceStopsOnSigtermAsOnTheStopControl) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  auto run = [&](const std::vector<std::string>& args, const std::string& input = "") {
    Program p(kTevoscBin, args, site.OutDir("sc"), input);
    EXPECT_TRUE(p.Wait(150s));
    return std::make_pair(p.exitCode(), p.out() + p.err());
  };
  Program install(kTevoGateBin, {"-install"}, site.OutDir("install"));
  ASSERT_TRUE(install.Wait(30s));
  ASSERT_EQ(install.exitCode(), 0) << install.out();
  // tevosc start returns once the service reports RUNNING.
  auto [startCode, startOut] = run({"start", "TevoGateService", "-"}, site.StartParamLines());
  ASSERT_EQ(startCode, 0) << startOut;
  EXPECT_NE(startOut.find("RUNNING"), std::string::npos) << startOut;
  EXPECT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n"); }, kStartTimeout)) << GateLogs(prefix_);
  const int pid = QueriedPid(run({"query", "TevoGateService"}).second);
  ASSERT_GT(pid, 0);

  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(run({"query", "TevoGateService"}).second.find("RUNNING"), std::string::npos) << "SIGHUP stopped it";

  const testing::HeldListeners held(pid, site.gatewayPorts());
  ASSERT_FALSE(held.empty());
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  std::string stopped;
  EXPECT_TRUE(WaitFor(
      [&] {
        stopped = run({"query", "TevoGateService"}).second;
        return stopped.find("STOPPED") != std::string::npos;
      },
      110s))
      << stopped;
  EXPECT_NE(stopped.find("WIN32_EXIT_CODE    : 0  (0x0)"), std::string::npos) << stopped;
  const std::string log = GateLogs(prefix_);
  const std::size_t stop = At(log, "User stop tevogate service ! \r\n");
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_LT(stop, At(log, "Service is ended! Thank you use TevoGate!\r\n")) << log;
  EXPECT_EQ(held.StillListening(), std::vector<std::uint16_t>{});
  Program remove(kTevoGateBin, {"-remove"}, site.OutDir("remove"));
  EXPECT_TRUE(remove.Wait(30s));
}

// tevosc start waits for the outcome: a wrong PIN stops the service while it starts, and
// tevosc says so with the reason in the terminal's character set and exit status 1. A
// reason left by an earlier start is named as such.
TEST_F(StartupTest, TevoscStartWithAWrongPinFailsWithTheReason) {
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  ::setenv("LC_ALL", "C.UTF-8", 1);  // for the programs this test starts
  Program install(kTevoGateBin, {"-install"}, site.OutDir("install"));
  ASSERT_TRUE(install.Wait(30s));
  std::vector<std::string> args = site.DebugArgs();
  std::string lines = args[1] + "\n" + args[2] + "\n87654321\n";
  if (args.size() > 4) lines += args[4] + "\n";
  Program start(kTevoscBin, {"start", "TevoGateService", "-"}, site.OutDir("sc"), lines);
  ASSERT_TRUE(start.Wait(150s));
  EXPECT_EQ(start.exitCode(), 1) << start.out() << start.err();
  EXPECT_NE(start.out().find("STOPPED"), std::string::npos) << start.out();
  EXPECT_NE(start.out().find("WIN32_EXIT_CODE    : 1066"), std::string::npos) << start.out();
  EXPECT_NE(start.err().find(Utf8(u8"Reason (c:\\tevogate.err): 无效的Pin!")), std::string::npos) << start.err();

  // --no-wait returns once the start was taken; the next start's reason replaces the last.
  Program again(kTevoscBin, {"start", "TevoGateService", "--no-wait", "-"}, site.OutDir("sc"), "x\n");
  ASSERT_TRUE(again.Wait(60s));
  EXPECT_EQ(again.exitCode(), 0) << again.err();  // --no-wait: the start itself was taken
  EXPECT_TRUE(WaitFor([&] {
    Program q(kTevoscBin, {"query", "TevoGateService"}, site.OutDir("sc"));
    return q.Wait(30s) && q.out().find("STOPPED") != std::string::npos;
  }, 60s));
  Program third(kTevoscBin, {"start", "TevoGateService", "-"}, site.OutDir("sc"), "x\n");
  ASSERT_TRUE(third.Wait(150s));
  EXPECT_EQ(third.exitCode(), 1);
  // The short parameter list is refused at once and the gateway rewrites the file.
  EXPECT_NE(third.err().find(Utf8(u8"Reason (c:\\tevogate.err): 无效的用户名及密码!")), std::string::npos) << third.err();
  Program remove(kTevoGateBin, {"-remove"}, site.OutDir("remove"));
  EXPECT_TRUE(remove.Wait(30s));
}

// One start-up failure: how the site is spoilt or the gateway started, and the reason.
struct FailureCase {
  const char* name;
  Site::Options options;
  std::function<void(const TestPrefix&)> spoil;                         // after the install
  std::function<std::vector<std::string>(std::vector<std::string>)> args;  // from DebugArgs
  std::string reason;  // the whole content of c:\tevogate.err
};

// gtest shows a case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

fs::path PinFile(const TestPrefix& prefix) { return prefix.driveC() / "Tevo2000" / "Data" / "GatePin.dat"; }

std::vector<FailureCase> FailureCases() {
  auto same = [](std::vector<std::string> a) { return a; };
  Site::Options down;
  down.runCentral = false;
  return {
      {"WrongParameterCount", {}, nullptr, [](std::vector<std::string> a) { a.pop_back(); return a; },
       "无效的用户名及密码!\r\n"},
      {"MissingPinFile", {}, [](const TestPrefix& p) { fs::remove(PinFile(p)); }, same, "Pin尚未初始化!\r\n"},
      {"DamagedPinFile", {}, [](const TestPrefix& p) { fs::resize_file(PinFile(p), 9); }, same,
       "Pin文件被破坏,或无效!\r\n"},
      {"WrongPin", {}, nullptr, [](std::vector<std::string> a) { a[3] = "87654321"; return a; }, "无效的Pin!\r\n"},
      {"CertificateOfAnotherSite", {}, nullptr, [](std::vector<std::string> a) { a[1] = "SITE0002"; return a; },
       "您输入的用户名与用户证书不匹配!"},
      // The logon's last reason (which carries its own line end), and the line end added.
      {"CentralSideUnreachable", down, nullptr, same,
       "连接登记公司地址: 127.0.0.1 失败!请与网关管理员联系!\r\n\r\n"},
  };
}

class StartupFailure : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, LeavesItsReasonAndOpensNoListener) {
  const FailureCase& c = GetParam();
  Site site(prefix_, c.options);
  ASSERT_TRUE(site.ok()) << site.error();
  if (c.spoil) c.spoil(prefix_);
  Program gate(kTevoGateBin, c.args(site.DebugArgs()), site.OutDir("gate"));
  ASSERT_TRUE(gate.started());
  bool listened = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (std::uint16_t port : site.gatewayPorts())
          listened = listened || testing::ProcessListensOn(gate.pid(), port);
        return gate.Wait(0ms);
      },
      kStartTimeout))
      << "start-up should end by itself\n" << GateLogs(prefix_);
  EXPECT_EQ(gate.exitCode(), 1) << "a failed start-up is a failure of the program";
  EXPECT_FALSE(listened);

  EXPECT_EQ(StartErrorFile(prefix_), c.reason);
  const std::string log = GateLogs(prefix_);
  EXPECT_EQ(At(log, "Service is started!"), std::string::npos);
  EXPECT_EQ(At(log, "nSock="), std::string::npos);
  EXPECT_EQ(At(log, "nHttpSock="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailure, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tevo::gateway
