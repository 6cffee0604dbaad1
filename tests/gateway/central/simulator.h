#pragma once
// halvik-sim run on a simulator directory, on ports the kernel chose (its ready line names
// them), with its control socket; stopped at the end. Shared by the central-link tests.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/gateway/security/site_fixture.h"

namespace tevo::gateway::testing {

// The simulator serving the site's central directory; stopped at the end.
class Simulator {
 public:
  explicit Simulator(const std::filesystem::path& dir, const std::filesystem::path& outDir) : dir_(dir) {
    std::filesystem::create_directories(outDir);
    using namespace std::chrono_literals;
    proc_ = std::make_unique<Program>(BinPath("halvik-sim"),
                                      std::vector<std::string>{"run", dir.string(), "--any-port"}, outDir);
    WaitFor([&] { return proc_->out().find("control=") != std::string::npos || proc_->Wait(0ms); }, 20s);
    std::istringstream in(proc_->out());
    std::string word;
    while (in >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) ports_[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  ~Simulator() {
    using namespace std::chrono_literals;
    proc_->Signal(SIGTERM);
    if (!proc_->Wait(10s)) proc_->Signal(SIGKILL);
    proc_->Wait(5s);
  }
  bool ready() const { return ports_.count("HALVIK0001") != 0; }
  std::string err() const { return proc_->err(); }
  int port(const std::string& id) const { return std::stoi(ports_.at(id)); }
  // One control command; its answer line.
  std::string Control(const std::string& command) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", ports_.at("control").c_str());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      const std::string line = command + "\n";
      if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        char c;
        while (tevo::platform::net::WaitReadable(fd, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
          answer += c;
      }
    }
    ::close(fd);
    return answer;
  }
  std::string Frames() const { return ReadAll(dir_ / "frames.log"); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Program> proc_;
  std::map<std::string, std::string> ports_;
};

}  // namespace tevo::gateway::testing
