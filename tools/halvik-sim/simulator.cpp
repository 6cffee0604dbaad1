/*
 * Brings the simulated servers up, runs them and takes them down. Start() builds the listeners
 * first and launches threads last: an accept loop per listener and one control loop. Accept loops
 * pass accepted sockets to Spawn(), which serves each on its own thread; the control loop feeds
 * lines to Command(), which acts on the shared run_. The loops watch run_.stop, which Stop() sets
 * before it joins the threads and only then frees what they were using.
 */
#include "tools/halvik-sim/simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tools/halvik-sim/connection.h"
#include "tools/halvik-sim/fastftp.h"
#include "tools/halvik-sim/hall.h"
#include "tools/halvik-sim/publish.h"
#include "tools/halvik-sim/service_push.h"
#include "tools/halvik-sim/setup.h"
#include "tools/halvik-sim/tls_link.h"
#include "tools/halvik-sim/transids.h"

namespace tevo::tools::halvik {

namespace {

// Longest wait before a loop looks at run_.stop again, so it bounds how long an idle listener
// delays Stop().
constexpr int kPollMs = 200;

// Returns a listening descriptor that the caller must close, or -1 with why set. With port 0 the
// kernel chooses, and getsockname() supplies the real number for bound.
int ListenLoopback(int port, int& bound, std::string& why) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  // Lets a new run bind a fixed port while connections of the previous one linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // errno is turned into text before close() can overwrite it.
    why = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  bound = ntohs(a.sin_port);
  return fd;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

Simulator::Simulator() = default;

Simulator::~Simulator() { Stop(); }

// A failed Start() leaves what it already opened in the members; Stop(), which the destructor also
// runs, releases it.
bool Simulator::Start(const std::filesystem::path& dir, const std::vector<std::string>& faults,
                      const TlsOptions& tls, bool anyPort, std::string& why) {
  if (!LoadConfig(dir, run_.cfg, why)) return false;
  if (!run_.journal.Open(dir)) {
    why = "cannot open the logs in " + dir.string();
    return false;
  }
  for (const auto& text : faults) {
    Fault f;
    // A malformed fault ends Start() here, before any port is bound.
    if (!ParseFault(text, f, why)) return false;
    run_.faults.Add(f);
  }
  std::error_code ec;
  std::filesystem::create_directories(dir / "state", ec);
  // With anyPort the kernel picks each port as it binds, so no other program can take one
  // between the choice and the bind.
  const auto portFor = [anyPort](int configured) { return anyPort ? 0 : configured; };
  for (const auto& serverConf : run_.cfg.servers) {
    // Listeners and threads keep raw pointers to this object. It lives on the heap, so moving the
    // unique_ptr into servers_ leaves its address unchanged.
    auto s = std::make_unique<ServerRuntime>();
    s->serverConf = serverConf;
    auto sdir = layout::ServerDir(dir, serverConf.id);
    s->key = ReadKeyPem(sdir / "server.key");
    s->cert = ReadCertPem(sdir / "server.pem");
    if (!s->key || !s->cert) {
      why = "cannot read the key or certificate in " + sdir.string();
      return false;
    }
    s->issuer = std::make_unique<TransIdIssuer>();
    if (!s->issuer->Open(layout::TransIdFile(dir, serverConf.id), serverConf.transPrefix, why)) return false;
    Listener l;
    l.server = s.get();
    l.ctx = NewServerContext((sdir / "server.pem").string(), (sdir / "server.key").string(),
                             layout::RootPem(dir).string(), tls, why);
    if (l.ctx == nullptr) return false;
    l.fd = ListenLoopback(portFor(serverConf.port), l.port, why);
    if (l.fd < 0) {
      // The listener is not in listeners_ yet, so Stop() would not find this context.
      SSL_CTX_free(l.ctx);
      return false;
    }
    listeners_.push_back(l);
    // The configured port also decides whether the listener exists: 0 means none, even with
    // anyPort, while 9000 with anyPort means one on a port the kernel picks.
    if (serverConf.fastFtpPort > 0) {
      Listener f;
      f.server = s.get();
      f.kind = Listener::Kind::kFast;
      f.fd = ListenLoopback(portFor(serverConf.fastFtpPort), f.port, why);
      if (f.fd < 0) return false;
      listeners_.push_back(f);
    }
    if (serverConf.hallPort > 0) {
      Listener h;
      h.server = s.get();
      h.kind = Listener::Kind::kHall;
      // A context of its own, though built from the same files: Stop() frees one per listener, and
      // a shared one would be freed twice.
      h.ctx = NewServerContext((sdir / "server.pem").string(), (sdir / "server.key").string(),
                               layout::RootPem(dir).string(), tls, why);
      if (h.ctx == nullptr) return false;
      h.fd = ListenLoopback(portFor(serverConf.hallPort), h.port, why);
      if (h.fd < 0) {
        SSL_CTX_free(h.ctx);
        return false;
      }
      listeners_.push_back(h);
    }
    servers_.push_back(std::move(s));
  }
  // Must come before the threads start, as it rewrites the serverConf they read without a lock.
  if (anyPort && !RecordBoundPorts(why)) return false;
  auto sock = layout::ControlSocket(dir);
  // bind() fails when the path exists, so a socket file left by an earlier run has to go first.
  std::filesystem::remove(sock, ec);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // The >= keeps room for the terminating null that strcpy() writes: with a 108-byte sun_path the
  // longest path is 107 bytes.
  if (sock.string().size() >= sizeof un.sun_path) {
    why = "control socket path too long: " + sock.string();
    return false;
  }
  std::strcpy(un.sun_path, sock.c_str());
  controlFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only the owner may command the run.
  mode_t old = umask(077);
  // The umask belongs to the whole process, so it is narrowed just around bind(), which creates
  // the socket file, and before the loops start.
  bool bound = controlFd_ >= 0 && ::bind(controlFd_, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0;
  umask(old);
  if (!bound || ::listen(controlFd_, 8) != 0) {
    why = "control socket " + sock.string() + ": " + std::strerror(errno);
    return false;
  }
  // Each accept thread holds a reference into listeners_, so the vector must not change from here
  // until Stop() has joined the loops.
  for (auto& l : listeners_) loops_.emplace_back([this, &l] { AcceptLoop(l); });
  loops_.emplace_back([this] { ControlLoop(); });
  run_.journal.Event("halvik", ReadyLine());
  return true;
}

bool Simulator::RecordBoundPorts(std::string& why) {
  for (const auto& l : listeners_) {
    ServerConf& conf = l.server->serverConf;
    (l.kind == Listener::Kind::kFast   ? conf.fastFtpPort
     : l.kind == Listener::Kind::kHall ? conf.hallPort
                                       : conf.port) = l.port;
  }
  std::vector<ServerConf> bound;
  for (const auto& s : servers_) bound.push_back(s->serverConf);
  // The configuration holds its own copy of the server list, replaced here to match the runtimes.
  run_.cfg.servers = bound;
  return RecordPorts(run_.cfg.dir, bound, why);
}

// A server "01" with a fast listener gives "ready 01=5001 01_FastFtp=5002 control=PATH". Command()
// cuts the leading "ready " by its length of 6, so the two must change together.
std::string Simulator::ReadyLine() const {
  std::string line = "ready";
  for (const auto& l : listeners_)
    line += " " + l.server->serverConf.id +
            (l.kind == Listener::Kind::kFast   ? "_FastFtp="
             : l.kind == Listener::Kind::kHall ? "_Wsyyt="
                                               : "=") +
            std::to_string(l.port);
  return line + " control=" + layout::ControlSocket(run_.cfg.dir).string();
}

void Simulator::AcceptLoop(Listener& l) {
  while (!run_.stop) {
    if (!Readable(l.fd)) continue;
    int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // fetch_add returns the old value, so the first connection is number 1. The counter belongs to
    // the server and its listeners share it: "c1" may be followed by "fast c2".
    unsigned conn = l.server->connections.fetch_add(1) + 1;
    if (run_.faults.Take(l.server->serverConf.id, FaultKind::kRefuseConnect, "")) {
      run_.journal.Event(l.server->serverConf.id, "fault refuse-connect: c" + std::to_string(conn) + " closed");
      ::close(fd);
      continue;
    }
    const char* what = l.kind == Listener::Kind::kFast   ? "fast c"
                       : l.kind == Listener::Kind::kHall ? "hall c"
                                                         : "c";
    run_.journal.Event(l.server->serverConf.id, what + std::to_string(conn) + " accepted");
    switch (l.kind) {
      case Listener::Kind::kFast:
        Spawn([this, &l, fd, conn] { ServeFastConnection(run_, *l.server, fd, conn); });
        break;
      case Listener::Kind::kHall:
        Spawn([this, &l, fd, conn] { ServeHallConnection(run_, *l.server, l.ctx, fd, conn); });
        break;
      case Listener::Kind::kLogon:
        Spawn([this, &l, fd, conn] { ServeConnection(run_, *l.server, l.ctx, fd, conn); });
        break;
    }
  }
}

// Several accept loops call this, hence the lock. Joining finished workers here keeps the list
// from growing throughout the run; those still serving are skipped, so accepting does not wait for
// them.
void Simulator::Spawn(std::function<void()> serve) {
  std::lock_guard lock(threadsMutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (*it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  // Shared by the thread and its list entry. The thread sets it after serve() returns, so a join
  // that follows a true flag has next to nothing to wait for.
  auto done = std::make_shared<std::atomic<bool>>(false);
  connections_.push_back({std::thread([serve = std::move(serve), done] {
                            serve();
                            *done = true;
                          }),
                          done});
}

void Simulator::ControlLoop() {
  while (!run_.stop) {
    if (!Readable(controlFd_)) continue;
    int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Clients are served one at a time. A read that waits two seconds fails and ends the
    // connection, so a silent client cannot hold up the next one, or Stop(), for longer.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string buf;
    char c;
    // One command per connection line; several lines may follow on one connection.
    while (!run_.stop && ::read(fd, &c, 1) == 1) {
      if (c != '\n') {
        // Characters past 4096 are dropped, and the shortened line still runs at its newline. Text
        // that never gets a newline is not run.
        if (buf.size() < 4096) buf += c;
        continue;
      }
      if (!buf.empty() && buf.back() == '\r') buf.pop_back();
      std::string answer = Command(buf) + "\n";
      if (::write(fd, answer.data(), answer.size()) < 0) break;
      buf.clear();
    }
    ::close(fd);
  }
}

std::string Simulator::Command(const std::string& line) {
  run_.journal.Event("control", line);
  if (line.rfind("fault ", 0) == 0) {
    Fault f;
    std::string why;
    if (!ParseFault(line.substr(6), f, why)) return "error " + why;
    run_.faults.Add(f);
    return std::string("ok ") + FaultName(f.kind);
  }
  if (line == "clear" || line.rfind("clear ", 0) == 0) {
    // "clear" and "clear " both pass "*"; "clear 01" passes "01".
    run_.faults.Clear(line.size() > 6 ? line.substr(6) : "*");
    return "ok";
  }
  if (line == "ports") return "ok " + ReadyLine().substr(6);
  if (line.rfind("zip ", 0) == 0) {
    const std::string level = line.substr(4);
    if (level.size() != 1 || level[0] < '0' || level[0] > '9') return "error zip level is 0-9";
    run_.zipLevel = level[0] - '0';
    return "ok zip " + level;
  }
  if (line.rfind("push ", 0) == 0) {
    // "push 01 abc" gives the id "01" and passes on "abc"; "push 01" passes on an empty text.
    std::string rest = line.substr(5);
    std::string id = rest.substr(0, rest.find(' '));
    for (auto& s : servers_)
      if (s->serverConf.id == id) return PushToService(run_, *s, rest.size() > id.size() ? rest.substr(id.size() + 1) : "");
    return "error unknown server " + id;
  }
  // An empty result means the line was not taken there, and the checks below go on.
  if (auto answer = PublishCommand(run_, line)) return *answer;
  if (line == "stop") {
    // Only a flag is set: Stop() joins the control thread, which is the one running this, so
    // calling it here would make the thread join itself.
    stopRequested_ = true;
    return "ok";
  }
  return "error unknown command";
}

// The order matters: the loops end first so that nothing calls Spawn() any more, then the
// connection threads, and only then go the contexts they use. A second call finds the containers
// empty and controlFd_ at -1.
void Simulator::Stop() {
  run_.stop = true;
  for (auto& t : loops_)
    if (t.joinable()) t.join();
  loops_.clear();
  {
    std::lock_guard lock(threadsMutex_);
    for (auto& w : connections_)
      if (w.thread.joinable()) w.thread.join();
    connections_.clear();
  }
  for (auto& l : listeners_) {
    if (l.fd >= 0) ::close(l.fd);
    if (l.ctx != nullptr) SSL_CTX_free(l.ctx);
  }
  listeners_.clear();
  if (controlFd_ >= 0) {
    ::close(controlFd_);
    std::error_code ec;
    std::filesystem::remove(layout::ControlSocket(run_.cfg.dir), ec);
    controlFd_ = -1;
  }
}

}  // namespace tevo::tools::halvik
