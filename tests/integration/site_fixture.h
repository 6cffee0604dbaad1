#pragma once
// An installed site for tests of the real programs: a simulated central side
// (`halvik-sim init` + `halvik-sim run`, waited for until it prints its ready line) and a
// site installed by `tevoinit` into the test's own machine prefix, on free loopback
// ports. Everything it starts is stopped when it goes.
//
//     testing::TestPrefix prefix;
//     testing::Site site(prefix);
//     ASSERT_TRUE(site.ok()) << site.error();
//     Program gate(testing::kTevoGateBin, site.DebugArgs(), site.OutDir("gate"));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "tests/gateway/service/program_runner.h"
#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway::testing {

inline const std::string kBinDir = TEVO_BIN_DIR;
inline const std::string kTevoGateBin = kBinDir + "/TevoGate";
inline const std::string kTevoInitBin = kBinDir + "/tevoinit";
inline const std::string kHalvikSimBin = kBinDir + "/halvik-sim";
inline const std::string kTevoscBin = kBinDir + "/tevosc";

// A loopback TCP port that is free now, and `count` free consecutive ports from it. 0 when
// none was found. Tried below the kernel's ephemeral range (32768 and up) first, so no
// outgoing connection of a test running beside this one takes the port before it is bound.
inline std::uint16_t FreePorts(int count) {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> below(20000, 32767 - count);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int first = attempt < 40 ? below(random) : 0;  // then any free port
    std::vector<int> held;
    std::uint16_t base = 0;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_ANY);  // the gateway binds every address
      sa.sin_port = htons(static_cast<std::uint16_t>(i == 0 ? first : base + i));
      ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
      if (ok && i == 0) {
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        base = ntohs(sa.sin_port);
        ok = base < 65535 - count;
      }
      if (fd >= 0) held.push_back(fd);
    }
    for (int fd : held) ::close(fd);
    if (ok) return base;
  }
  return 0;
}

// A port on which every connection is refused for as long as the object lives: bound on
// every address and never listening, so no program of another test can take it meanwhile.
class RefusedPort {
 public:
  RefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof sa;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      port_ = ntohs(sa.sin_port);
  }
  ~RefusedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  std::uint16_t port() const { return port_; }  // 0 when none could be bound

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Connects to 127.0.0.1:port, optionally from the source address `from`. The socket, or
// -1 when the connect failed.
inline int ConnectLoopback(std::uint16_t port, const char* from = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from != nullptr) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when something accepts connections on 127.0.0.1:port.
inline bool Listening(std::uint16_t port) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The inodes ("socket:[N]") of the sockets listening on TCP port (IPv4 or IPv6).
inline std::vector<std::string> ListeningSocketInodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos &&
          std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        inodes.push_back("socket:[" + inode + "]");
    }
  }
  return inodes;
}

// The sockets by which process pid itself listens on TCP port.
inline std::vector<std::string> ListeningSocketsOf(pid_t pid, std::uint16_t port) {
  const std::vector<std::string> inodes = ListeningSocketInodes(port);
  std::vector<std::string> held;
  if (inodes.empty()) return held;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && std::find(inodes.begin(), inodes.end(), target.string()) != inodes.end())
      held.push_back(target.string());
  }
  return held;
}

// True when process pid itself holds a socket listening on TCP port: unlike Listening(),
// a program of a test running beside this one cannot make it true.
inline bool ProcessListensOn(pid_t pid, std::uint16_t port) { return !ListeningSocketsOf(pid, port).empty(); }

// The listening sockets a process held on its ports, taken while it runs, so that a test
// can check after it has ended that every one of them is closed: a socket that another
// test's program has opened on a port set free since is not one of them.
class HeldListeners {
 public:
  HeldListeners(pid_t pid, const std::vector<std::uint16_t>& ports) {
    for (std::uint16_t port : ports)
      for (auto& socket : ListeningSocketsOf(pid, port)) sockets_.emplace_back(port, std::move(socket));
  }
  bool empty() const { return sockets_.empty(); }
  // The ports on which one of the sockets still listens (whoever holds it now).
  std::vector<std::uint16_t> StillListening() const {
    std::vector<std::uint16_t> open;
    for (const auto& [port, socket] : sockets_) {
      const auto now = ListeningSocketInodes(port);
      if (std::find(now.begin(), now.end(), socket) != now.end()) open.push_back(port);
    }
    return open;
  }

 private:
  std::vector<std::pair<std::uint16_t, std::string>> sockets_;
};

// The gate logs of the prefix's "c:\Tevo2000\Log" ("Gate<yyyymmdd>.log", oldest first;
// two when a test runs over midnight), concatenated.
inline std::string GateLogs(const TestPrefix& prefix) {
  const std::filesystem::path dir = prefix.driveC() / "Tevo2000" / "Log";
  std::string all;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return all;
  const std::regex name(R"(Gate\d{8}\.log)");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (std::regex_match(e.path().filename().string(), name)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& f : files) all += ReadAll(f);
  return all;
}

// The start-up error file "c:\tevogate.err" ("" when there is none).
inline std::string StartErrorFile(const TestPrefix& prefix) { return ReadAll(prefix.driveC() / "tevogate.err"); }

class Site {
 public:
  struct Options {
    std::string site = "SITE0001";
    std::string adminPassword = "PASSWORD";
    std::string pin = "12345678";
    std::string devicePassword;         // empty: none
    std::vector<std::string> faults;    // "--fault" texts of `halvik-sim run`
    std::vector<std::string> runArgs;   // further arguments of `halvik-sim run` (its TLS)
    bool runCentral = true;             // false: installed against a central side that is down
    // Runs between `halvik-sim init` and `run` (e.g. to edit halvik.ini); "" or an error.
    std::function<std::string(const std::filesystem::path& simDir)> beforeRun;
  };

  explicit Site(const TestPrefix& prefix) : Site(prefix, Options{}) {}
  Site(const TestPrefix& prefix, Options options) : prefix_(prefix), options_(std::move(options)) {
    root_ = std::filesystem::path(prefix_.dir()) / "site-fixture";
    std::filesystem::create_directories(root_);
    simDir_ = root_ / "central";
    Setup();
  }
  ~Site() { StopCentral(); }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const Options& options() const { return options_; }
  std::uint16_t gatePort() const { return gatePort_; }
  std::uint16_t adminPort() const { return static_cast<std::uint16_t>(gatePort_ + 1); }
  std::uint16_t businessHallPort() const { return static_cast<std::uint16_t>(gatePort_ + 2); }
  std::uint16_t fastFtpPort() const { return fastFtpPort_; }
  // Picks fresh free ports (a port chosen free may be taken by another process before the
  // gateway binds it); the caller writes them to the registry. false when none was found.
  bool PickPorts() {
    // Nothing is bound yet, so the fast port may be picked inside the gate block: pick again.
    for (int attempt = 0; attempt < 20; ++attempt) {
      gatePort_ = FreePorts(3);
      fastFtpPort_ = FreePorts(1);
      if (gatePort_ == 0 || fastFtpPort_ == 0) return false;
      if (fastFtpPort_ < gatePort_ || fastFtpPort_ > gatePort_ + 2) return true;
    }
    return false;
  }
  std::vector<std::uint16_t> gatewayPorts() const {
    return {gatePort(), adminPort(), fastFtpPort(), businessHallPort()};
  }
  const std::filesystem::path& simDir() const { return simDir_; }
  // The simulator's ready line ("ready HALVIK0001=PORT ...").
  const std::string& readyLine() const { return ready_; }

  // {"-debug", site, password, PIN [, device password]}.
  std::vector<std::string> DebugArgs() const {
    std::vector<std::string> args{"-debug", options_.site, options_.adminPassword, options_.pin};
    if (!options_.devicePassword.empty()) args.push_back(options_.devicePassword);
    return args;
  }
  // The start parameters one per line, as `tevosc start NAME -` reads them.
  std::string StartParamLines() const {
    std::string s = options_.site + "\n" + options_.adminPassword + "\n" + options_.pin + "\n";
    if (!options_.devicePassword.empty()) s += options_.devicePassword + "\n";
    return s;
  }

  // A fresh folder for a program's output.
  std::filesystem::path OutDir(const std::string& name) {
    const std::filesystem::path dir = root_ / "out" / (name + "-" + std::to_string(++outCount_));
    std::filesystem::create_directories(dir);
    return dir;
  }

  // Sets a DWORD value of the gateway's registry key with tevoreg ("" or an error).
  std::string SetRegistryDword(const std::string& name, int value) {
    Program reg(std::string(TEVO_BIN_DIR) + "/tevoreg",
                {"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value), "/f"},
                OutDir("tevoreg"));
    if (!reg.started() || !reg.Wait(std::chrono::seconds(30)) || reg.exitCode() != 0)
      return "tevoreg add " + name + " failed: " + reg.out() + reg.err();
    return "";
  }

  // Starts TevoGate with args (and input on its standard input) and waits for "Service is
  // started!". A port chosen free can be taken by another process before the gateway binds
  // it: the gateway then ends at start-up ("bind() failed with error 10048") and is started
  // again on fresh ports, at most three times. nullptr with error when it did not start.
  std::unique_ptr<Program> StartGateway(const std::function<std::vector<std::string>()>& args,
                                        std::string& error, const std::string& input = "") {
    static constexpr const char* kStarted = "Service is started!\r\n";
    static constexpr const char* kPortTaken = "bind() failed with error 10048";
    for (int attempt = 0;; ++attempt) {
      // Only what this start adds to the gate logs counts: an earlier run of the test's
      // gateway has left its own lines there.
      const std::size_t from = GateLogs(prefix_).size();
      const auto added = [&] { return GateLogs(prefix_).substr(std::min(from, GateLogs(prefix_).size())); };
      auto gate = std::make_unique<Program>(kTevoGateBin, args(), OutDir("gate"), input);
      const bool started =
          WaitFor([&] { return added().find(kStarted) != std::string::npos || gate->Wait(std::chrono::milliseconds(0)); },
                  std::chrono::seconds(60)) &&
          added().find(kStarted) != std::string::npos;
      if (started) return gate;
      error = "TevoGate did not start: " + added() + gate->out();
      if (attempt == 2 || added().find(kPortTaken) == std::string::npos || !gate->Wait(std::chrono::seconds(30)))
        return nullptr;
      if (!PickPorts()) return nullptr;
      std::string reg = SetRegistryDword("GatePort", gatePort());
      if (reg.empty()) reg = SetRegistryDword("FastFTPPort", fastFtpPort());
      if (!reg.empty()) {
        error += reg;
        return nullptr;
      }
      // The gate logs and start-up error file then tell of the successful start alone.
      std::error_code ec;
      const std::regex gateLog(R"(Gate\d{8}\.log)");
      for (const auto& e : std::filesystem::directory_iterator(prefix_.driveC() / "Tevo2000" / "Log", ec))
        if (std::regex_match(e.path().filename().string(), gateLog)) std::filesystem::remove(e.path(), ec);
      std::filesystem::remove(prefix_.driveC() / "tevogate.err", ec);
      error.clear();
    }
  }

  // Stops the simulator (SIGTERM, then SIGKILL after 10 s).
  void StopCentral() {
    if (!central_) return;
    central_->Signal(SIGTERM);
    if (!central_->Wait(std::chrono::seconds(10))) central_->Signal(SIGKILL);
    central_->Wait(std::chrono::seconds(5));
    central_.reset();
  }

 private:
  // Runs a program to its end (at most 60 s); "" on success, else what went wrong.
  std::string Run(const std::string& path, const std::vector<std::string>& args) {
    Program p(path, args, OutDir(std::filesystem::path(path).filename().string()));
    if (!p.started()) return "cannot start " + path;
    if (!p.Wait(std::chrono::seconds(60))) return path + " did not end";
    if (p.exitCode() != 0) return path + " failed: " + p.out() + p.err();
    return "";
  }

  void Setup() {
    for (const std::string& bin : {kHalvikSimBin, kTevoInitBin, kTevoGateBin}) {
      if (!std::filesystem::exists(bin)) {
        error_ = bin + " is not built";
        return;
      }
    }
    // halvik-sim init chooses free ports and run binds them: another process may take one in
    // between ("Address already in use"), and the simulator is then made again on fresh ports.
    for (int attempt = 0;; ++attempt) {
      std::error_code ec;
      if (attempt > 0) std::filesystem::remove_all(simDir_, ec);
      if (error_ = Run(kHalvikSimBin, {"init", simDir_.string()}); !error_.empty()) return;
      if (options_.beforeRun) error_ = options_.beforeRun(simDir_);
      if (!error_.empty()) return;
      if (!options_.runCentral) break;
      std::vector<std::string> args{"run", simDir_.string()};
      for (const std::string& f : options_.faults) {
        args.push_back("--fault");
        args.push_back(f);
      }
      args.insert(args.end(), options_.runArgs.begin(), options_.runArgs.end());
      central_ = std::make_unique<Program>(kHalvikSimBin, args, OutDir("central"));
      const bool up = WaitFor(
          [&] {
            const std::string out = central_->out();
            const std::size_t pos = out.find("ready ");
            if (pos == std::string::npos || out.find('\n', pos) == std::string::npos) return central_->Wait(std::chrono::milliseconds(0));
            ready_ = out.substr(pos, out.find('\n', pos) - pos);
            return true;
          },
          std::chrono::seconds(30)) &&
          !ready_.empty();
      if (up) break;
      error_ = "halvik-sim run did not get ready: " + central_->out() + central_->err();
      const bool portTaken = (central_->out() + central_->err()).find("Address already in use") != std::string::npos;
      central_->Signal(SIGKILL);
      central_->Wait(std::chrono::seconds(5));
      central_.reset();
      if (attempt == 2 || !portTaken) return;
      error_.clear();
    }
    if (!PickPorts()) {
      error_ = "no free ports";
      return;
    }
    std::vector<std::string> args{"--prefix", prefix_.dir(), "--site", options_.site, "--admin-password",
                                  options_.adminPassword, "--pin", options_.pin, "--central", simDir_.string(),
                                  "--gate-port", std::to_string(gatePort_), "--fast-ftp-port",
                                  std::to_string(fastFtpPort_)};
    if (!options_.devicePassword.empty()) {
      args.push_back("--device-password");
      args.push_back(options_.devicePassword);
    }
    error_ = Run(kTevoInitBin, args);
  }

  const TestPrefix& prefix_;
  Options options_;
  std::filesystem::path root_;
  std::filesystem::path simDir_;
  std::unique_ptr<Program> central_;
  std::string ready_;
  std::string error_;
  std::uint16_t gatePort_ = 0;
  std::uint16_t fastFtpPort_ = 0;
  int outCount_ = 0;
};

}  // namespace tevo::gateway::testing
