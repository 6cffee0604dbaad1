#pragma once
// A run of the simulated central side: one TLS listener per configured server on
// 127.0.0.1, one thread per connection, and the control socket.

#include <openssl/ssl.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/halvik-sim/session.h"
#include "tools/halvik-sim/tls_link.h"

namespace tevo::tools::halvik {

class Simulator {
 public:
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Loads DIR, applies the given fault commands, starts every listener (TLS ones as tls
  // says) and the control socket; false with a reason. With anyPort every listener takes a
  // port the kernel hands out, and the directory records and publishes those ports.
  bool Start(const std::filesystem::path& dir, const std::vector<std::string>& faults,
             const TlsOptions& tls, bool anyPort, std::string& why);
  // "ready ID=PORT ... control=PATH".
  std::string ReadyLine() const;
  // True once a stop was asked for (control "stop").
  bool StopRequested() const { return stopRequested_; }
  // Stops accepting, ends every connection and joins all threads.
  void Stop();

 private:
  struct Listener {
    ServerRuntime* server = nullptr;
    SSL_CTX* ctx = nullptr;
    int fd = -1;
    int port = 0;
    enum class Kind { kLogon, kFast, kHall } kind = Kind::kLogon;
  };
  void AcceptLoop(Listener& l);
  // Writes the ports the listeners bound into the configuration, halvik.ini and the
  // published address files.
  bool RecordBoundPorts(std::string& why);
  void ControlLoop();
  std::string Command(const std::string& line);

  SimRun run_;
  std::vector<std::unique_ptr<ServerRuntime>> servers_;
  std::vector<Listener> listeners_;
  int controlFd_ = -1;
  std::atomic<bool> stopRequested_{false};
  std::vector<std::thread> loops_;
  std::mutex threadsMutex_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Starts a connection thread; finished ones are joined on the way.
  void Spawn(std::function<void()> serve);
  std::list<Worker> connections_;  // guarded by threadsMutex_
};

}  // namespace tevo::tools::halvik
