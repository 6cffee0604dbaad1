#pragma once
// A running gateway for the client-session tests: the site fixture's simulator and
// installed site, its srvdir.conf extended by a route and a login service to the second
// server, the installed
// passwords read from tevoinit's report, TevoGate -debug started and stopped, and the
// simulator's control socket for faults.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/integration/site_fixture.h"
#include "tests/integration/test_client.h"

namespace tevo::gateway::testing {

// The service name routed to the second server (relation '0').
inline constexpr const char* kSecondServerService = "TESTSVC2";
// The service a service program registers (routed to the main server).
inline constexpr const char* kServiceDomain = "SVCDOM";
inline constexpr const char* kServiceName = "SVCNAME";
// The product of the login-service list, served by the second server alone.
inline constexpr const char* kLoginServiceProduct = "LOGINSVC";

class SessionSite {
 public:
  // beforeStart runs once the site is installed, before TevoGate starts ("" or an error).
  explicit SessionSite(const std::function<std::string(SessionSite&)>& beforeStart = {},
                       std::vector<std::string> centralArgs = {})
      : site_(prefix_, SiteOptions(std::move(centralArgs))) {
    if (!site_.ok()) {
      error_ = site_.error();
      return;
    }
    ReadPasswords();
    WriteRoutes();
    if (beforeStart && error_.empty()) error_ = beforeStart(*this);
    if (!error_.empty()) return;
    gate_ = site_.StartGateway([this] { return site_.DebugArgs(); }, error_);
  }
  ~SessionSite() {
    if (gate_) {
      gate_->Signal(SIGINT);
      if (!gate_->Wait(std::chrono::seconds(60))) gate_->Signal(SIGKILL);
      gate_->Wait(std::chrono::seconds(5));
    }
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  Site& site() { return site_; }
  Program& gate() { return *gate_; }
  const TestPrefix& prefix() const { return prefix_; }
  const std::string& leaderPassword() const { return leaderPassword_; }
  const std::string& operatorPassword() const { return operatorPassword_; }
  std::string log() const { return GateLogs(prefix_); }
  std::string frames() const { return ReadAll(site_.simDir() / "frames.log"); }

  // Sets a DWORD value of the gateway's registry key with tevoreg ("" or an error).
  std::string SetRegistryDword(const std::string& name, int value) { return site_.SetRegistryDword(name, value); }

  // A connection to the gate port (or the administration port).
  std::unique_ptr<TestClient> Connect(bool admin = false) {
    return std::make_unique<TestClient>(ConnectLoopback(admin ? site_.adminPort() : site_.gatePort()));
  }
  // A logged-in client: nullptr when the login did not succeed.
  std::unique_ptr<TestClient> Login(const std::string& user, const std::string& password, bool admin = false,
                                    protocol::LoginReply* reply = nullptr) {
    auto c = Connect(admin);
    if (!c->connected() || !c->SendLogin(user, password)) return nullptr;
    auto p = c->Receive();
    if (!p || p->type() != "E1") return nullptr;
    const protocol::LoginReply r = p->loginReply();
    if (reply != nullptr) *reply = r;
    return r.Status == 'S' ? std::move(c) : nullptr;
  }

  // One command to the simulator's control socket; its answer line.
  std::string Control(const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string path = (site_.simDir() / "control.sock").string();
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      if (fd >= 0) ::close(fd);
      return "error connect";
    }
    const std::string msg = line + "\n";
    (void)!::write(fd, msg.data(), msg.size());
    std::string answer;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') answer += ch;
    ::close(fd);
    return answer;
  }

 private:
  static Site::Options SiteOptions(std::vector<std::string> centralArgs) {
    Site::Options o;
    o.runArgs = std::move(centralArgs);
    return o;
  }

  void ReadPasswords() {
    const std::regex leader(R"(password of group leader \S+: (\S+))");
    const std::regex oper(R"(password of operator \S+: (\S+))");
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(prefix_.dir()) / "site-fixture" / "out", ec)) {
      if (e.path().filename() != "stdout.txt") continue;
      const std::string text = ReadAll(e.path());
      std::smatch m;
      if (std::regex_search(text, m, leader)) leaderPassword_ = m[1];
      if (std::regex_search(text, m, oper)) operatorPassword_ = m[1];
    }
    if (leaderPassword_.empty() || operatorPassword_.empty()) error_ = "tevoinit printed no passwords";
  }

  // The central manager to the main server, kSecondServerService to the second one, the
  // service program's service to the main server.
  // The central side serves the same file, so the start-up's update keeps it.
  void WriteRoutes() {
    for (const std::filesystem::path& file :
         {prefix_.driveC() / "Tevo2000" / "Public" / "Config" / "srvdir.conf",
          site_.simDir() / "files" / "FASTER_FTP" / "public" / "Config" / "srvdir.conf"}) {
      WriteRoutes(file);
      if (!error_.empty()) return;
    }
  }
  void WriteRoutes(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[loginservice]\r\nNUMBER=1\r\n\r\n[loginservice_1]\r\nserverid=HALVIK0002\r\npdtid="
        << kLoginServiceProduct << "\r\n\r\n[service]\r\nNUMBER=3\r\n\r\n"
        << "[service_1]\r\ndomain=HALVIK\r\nname=TEVO_MANAGER\r\ntype=**\r\nserverid=HALVIK0001\r\n"
        << "rltiontype=0\r\nservtype=S\r\n\r\n"
        << "[service_2]\r\ndomain=HALVIK\r\nname=" << kSecondServerService
        << "\r\ntype=**\r\nserverid=HALVIK0002\r\nrltiontype=0\r\nservtype=S\r\n\r\n"
        << "[service_3]\r\ndomain=" << kServiceDomain << "\r\nname=" << kServiceName
        << "\r\ntype=**\r\nserverid=HALVIK0001\r\nrltiontype=0\r\nservtype=S\r\n";
    if (!out) error_ = "cannot write srvdir.conf";
  }

  TestPrefix prefix_;
  Site site_;
  std::unique_ptr<Program> gate_;
  std::string leaderPassword_;
  std::string operatorPassword_;
  std::string error_;
};

// The central peers the session tests run against: a stock TLS server (the library's
// newest version, session tickets after every handshake) and an older one (TLS 1.2, no
// tickets).
inline constexpr const char* kStockPeer = "StockTls";
inline constexpr const char* kOlderPeer = "Tls12NoTickets";
inline std::vector<std::string> PeerRunArgs(const std::string& peer) {
  if (peer == kOlderPeer) return {"--tls-max", "1.2", "--no-tickets"};
  return {};
}

// The test name suffix of a peer.
struct PeerName {
  std::string operator()(const ::testing::TestParamInfo<std::string>& peer) const { return peer.param; }
};

// One running site per central peer for a parameterised suite, made when its first test
// runs and ended with the suite.
class PeerSites {
 public:
  SessionSite* Get(const std::string& peer, const std::function<std::string(SessionSite&)>& beforeStart = {}) {
    std::unique_ptr<SessionSite>& site = sites_[peer];
    if (!site) site = std::make_unique<SessionSite>(beforeStart, PeerRunArgs(peer));
    return site.get();
  }
  void Clear() { sites_.clear(); }

 private:
  std::map<std::string, std::unique_ptr<SessionSite>> sites_;
};

}  // namespace tevo::gateway::testing
