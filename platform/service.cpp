#include "platform/service.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/path.h"
#include "platform/sync.h"

extern char** environ;

// Layout of the database under $TEVO_PREFIX/services/ (folder mode 0700), for a service
// whose name folds to KEY:
//   KEY.svc     the record                     (written by CreateService)
//   KEY.status  the last reported status + pid (written by SetServiceStatus)
//   KEY.ctl     the control socket, mode 0600  (served by the program's dispatcher)
//   KEY.log     the program's standard output and error
//   .db.lock    taken by create, delete and start so that they do not overlap
// Every file is replaced atomically (temporary file, fsync, rename).
//
// Start: the manager writes the start parameters into one end of a socket pair, starts the
// program detached (own session and process group, stdin /dev/null, stdout/err the log) with
// the other end as descriptor 3 named by TEVO_SERVICE_PIPE, and waits for the dispatcher's
// one-word answer on the same pair.

namespace tevo::platform::service {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorWriteFault = 29;
constexpr std::uint32_t kErrorReadFault = 30;
constexpr std::uint32_t kErrorBadExeFormat = 193;
constexpr std::uint32_t kErrorFilenameTooLong = 206;
constexpr std::uint32_t kErrorServiceNoThread = 1054;
constexpr std::uint32_t kErrorFileCorrupt = 1392;

constexpr const char* kPipeVariable = "TEVO_SERVICE_PIPE";
constexpr int kChildPipeFd = 3;
constexpr std::size_t kMaxParameterBytes = 32 * 1024;
constexpr std::size_t kMaxNameBytes = 256;
constexpr StatusHandle kTheHandle = 1;  // one service per process

// ---------------------------------------------------------------------------------------
// Small helpers

std::uint32_t Fail(std::uint32_t code) {
  SetLastError(code);
  return 0;
}

std::uint32_t ErrorFromErrno(int err, std::uint32_t otherwise) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return otherwise;
  }
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool ValidField(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// The uint32 fields of the wire messages, little-endian.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool GetU32(std::string_view in, std::size_t& pos, std::uint32_t& v) {
  if (pos > in.size() || in.size() - pos < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Writes all of data; false with errno on failure.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// send on a socket whose peer may have gone: an error, never SIGPIPE.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until end of file, at most limit bytes, waiting at most timeoutMs in all. 1 done,
// 0 timed out or too long, -1 error.
int ReadToEnd(int fd, std::string& out, std::size_t limit, int timeoutMs) {
  std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  char buf[4096];
  for (;;) {
    std::uint64_t now = NowMs();
    if (now >= end) return 0;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(end - now));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 1;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return 0;
  }
}

// Reads exactly len bytes within timeoutMs: 1 done, 0 end of file or timed out, -1 error.
int ReadExact(int fd, char* buf, std::size_t len, int timeoutMs) {
  std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  std::size_t got = 0;
  while (got < len) {
    std::uint64_t now = NowMs();
    if (now >= end) return 0;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(end - now));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    ssize_t n = ::read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return 1;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Moves fd to a number of at least 10 (close-on-exec), so that the child's dup2 onto 0-3
// never lands on one of the descriptors it still has to copy.
Fd High(int fd) {
  if (fd < 0) return Fd();
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return Fd(moved);
}

// ---------------------------------------------------------------------------------------
// Database files

fs::path ServicesDir() {
  fs::path dir = MachinePrefix() / "services";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

fs::path FileOf(std::string_view name, const char* suffix) { return ServicesDir() / (Fold(name) + suffix); }

// Writes content to a temporary file beside path and moves it in place: rename (replace) or
// link (only when path does not exist yet; EEXIST otherwise). False with errno set.
bool WriteFileAtomic(const fs::path& path, std::string_view content, bool exclusive) {
  std::string tmpl = (path.parent_path() / ".tmp.XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    ok = exclusive ? ::link(tmpl.c_str(), path.c_str()) == 0 : ::rename(tmpl.c_str(), path.c_str()) == 0;
    err = errno;
  }
  if (!ok || exclusive) ::unlink(tmpl.c_str());
  errno = err;
  return ok;
}

// Reads a whole small file; false with errno set.
bool ReadFile(const fs::path& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 1024 * 1024) {
      errno = EFBIG;
      return false;
    }
  }
}

// "Key=Value" lines.
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields ParseFields(const std::string& text) {
  Fields fields;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

const std::string* Find(const Fields& fields, std::string_view key) {
  for (const auto& f : fields)
    if (f.first == key) return &f.second;
  return nullptr;
}

bool ToU32(const std::string* text, std::uint32_t& out) {
  if (text == nullptr || text->empty() || text->size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xffffffffull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool ToU64(const std::string* text, std::uint64_t& out) {
  if (text == nullptr || text->empty() || text->size() > 19) return false;
  out = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string FormatRecord(const Record& r) {
  std::ostringstream out;
  out << "Name=" << r.name << "\nDisplayName=" << r.displayName << "\nBinaryPath=" << r.binaryPath
      << "\nServiceType=" << r.serviceType << "\nStartType=" << r.startType << "\nAccount=" << r.account << "\n";
  return out.str();
}

// 1 loaded, 0 failed with the last error set (1060 when there is no record).
int LoadRecord(std::string_view name, Record& out) {
  if (!ValidName(name)) return Fail(kErrorInvalidName);
  std::string text;
  if (!ReadFile(FileOf(name, ".svc"), text))
    return Fail(errno == ENOENT ? kErrorServiceDoesNotExist : ErrorFromErrno(errno, kErrorReadFault));
  Fields f = ParseFields(text);
  const std::string* n = Find(f, "Name");
  const std::string* path = Find(f, "BinaryPath");
  Record r;
  if (n == nullptr || path == nullptr || !ToU32(Find(f, "ServiceType"), r.serviceType) ||
      !ToU32(Find(f, "StartType"), r.startType))
    return Fail(kErrorFileCorrupt);
  r.name = *n;
  r.binaryPath = *path;
  if (const std::string* d = Find(f, "DisplayName")) r.displayName = *d;
  if (const std::string* a = Find(f, "Account")) r.account = *a;
  out = std::move(r);
  return 1;
}

// The start time of a live (non-zombie) process in clock ticks since boot, 0 when there is
// none. Together with the pid it names one process: a reused pid has another start time.
std::uint64_t ProcessStartTime(std::uint32_t pid) {
  if (pid == 0) return 0;
  std::string stat;
  if (!ReadFile(fs::path("/proc") / std::to_string(pid) / "stat", stat)) return 0;
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  // Fields after the command: 3 state ... 22 starttime.
  std::vector<std::string> rest;
  while (in >> field && rest.size() < 20) rest.push_back(field);
  if (rest.size() < 20 || rest[0] == "Z" || rest[0] == "X") return 0;
  std::uint64_t start = 0;
  return ToU64(&rest[19], start) ? start : 0;
}

struct StoredStatus {
  Status status;
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;
  bool alive = false;  // the process that wrote it still runs
};

std::string FormatStatus(const Status& s, std::uint32_t pid, std::uint64_t startTime) {
  std::ostringstream out;
  out << "ServiceType=" << s.serviceType << "\nState=" << s.currentState << "\nControlsAccepted=" << s.controlsAccepted
      << "\nWin32ExitCode=" << s.win32ExitCode << "\nServiceSpecificExitCode=" << s.serviceSpecificExitCode
      << "\nCheckPoint=" << s.checkPoint << "\nWaitHint=" << s.waitHint << "\nPid=" << pid << "\nStartTime=" << startTime
      << "\n";
  return out.str();
}

// Reads KEY.status. A missing file is a service that never ran (stopped); a status whose
// process has gone is shown stopped.
StoredStatus LoadStatus(std::string_view name) {
  StoredStatus st;
  std::string text;
  if (!ReadFile(FileOf(name, ".status"), text)) return st;
  Fields f = ParseFields(text);
  Status s;
  std::uint32_t pid = 0;
  std::uint64_t start = 0;
  if (!ToU32(Find(f, "ServiceType"), s.serviceType) || !ToU32(Find(f, "State"), s.currentState) ||
      !ToU32(Find(f, "ControlsAccepted"), s.controlsAccepted) || !ToU32(Find(f, "Win32ExitCode"), s.win32ExitCode) ||
      !ToU32(Find(f, "ServiceSpecificExitCode"), s.serviceSpecificExitCode) ||
      !ToU32(Find(f, "CheckPoint"), s.checkPoint) || !ToU32(Find(f, "WaitHint"), s.waitHint) ||
      !ToU32(Find(f, "Pid"), pid) || !ToU64(Find(f, "StartTime"), start))
    return st;  // unreadable: treated as never started
  st.status = s;
  st.pid = pid;
  st.startTime = start;
  st.alive = start != 0 && ProcessStartTime(pid) == start;
  if (!st.alive && s.currentState != kStopped) {
    st.status.currentState = kStopped;
    st.status.controlsAccepted = 0;
    st.status.checkPoint = 0;
    st.status.waitHint = 0;
    st.status.win32ExitCode = kErrorProcessAborted;
    st.status.serviceSpecificExitCode = 0;
  }
  return st;
}

bool Running(const StoredStatus& st) { return st.alive && st.status.currentState != kStopped; }

// The database lock of create, delete and start.
class DatabaseLock {
 public:
  DatabaseLock() : fd_(::open((ServicesDir() / ".db.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.valid()) {
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  bool held() const { return fd_.valid(); }

 private:
  Fd fd_;
};

bool ControlAddress(std::string_view name, sockaddr_un& addr) {
  std::string path = FileOf(name, ".ctl").string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Control request: u32 control. Reply: u32 error (0 accepted) + the seven status words.
std::string EncodeStatus(std::uint32_t error, const Status& s) {
  std::string out;
  PutU32(out, error);
  for (std::uint32_t v : {s.serviceType, s.currentState, s.controlsAccepted, s.win32ExitCode, s.serviceSpecificExitCode,
                          s.checkPoint, s.waitHint})
    PutU32(out, v);
  return out;
}

bool DecodeStatus(std::string_view in, std::uint32_t& error, Status& s) {
  std::size_t pos = 0;
  return GetU32(in, pos, error) && GetU32(in, pos, s.serviceType) && GetU32(in, pos, s.currentState) &&
         GetU32(in, pos, s.controlsAccepted) && GetU32(in, pos, s.win32ExitCode) &&
         GetU32(in, pos, s.serviceSpecificExitCode) && GetU32(in, pos, s.checkPoint) && GetU32(in, pos, s.waitHint);
}
constexpr std::size_t kStatusReplyBytes = 32;

// ---------------------------------------------------------------------------------------
// Starting the program

bool IsLocalSystem(const std::string& account) {
  std::string a = Fold(account);
  return a.empty() || a == "localsystem" || a == ".\\localsystem" || a == "nt authority\\system";
}

// The account check: the service runs as the user who starts it.
bool AccountAllowed(const std::string& account) {
  if (IsLocalSystem(account)) return true;
  std::string user = account.rfind(".\\", 0) == 0 ? account.substr(2) : account;
  passwd* pw = ::getpwnam(user.c_str());
  return pw != nullptr && pw->pw_uid == ::geteuid();
}

std::string ProgramPath(const Record& r) {
  if (!r.binaryPath.empty() && r.binaryPath[0] == '/') return r.binaryPath;
  return NativePathString(r.binaryPath);
}

// The environment of the program: ours, with the prefix made absolute and the pipe named.
std::vector<std::string> ChildEnvironment(const fs::path& prefix) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.rfind("TEVO_PREFIX=", 0) == 0 || v.rfind(std::string(kPipeVariable) + "=", 0) == 0) continue;
    env.emplace_back(v);
  }
  env.push_back("TEVO_PREFIX=" + prefix.string());
  env.push_back(std::string(kPipeVariable) + "=" + std::to_string(kChildPipeFd));
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls from here to exec: the caller may have other threads.
[[noreturn]] void RunChild(const char* program, char* const* argv, char* const* envp, int devNull, int log, int pipeEnd,
                           int reportFd) {
  ::setsid();
  pid_t grandchild = ::fork();
  if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
  ::setpgid(0, 0);  // its own process group, so that it can be ended as a whole
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int pid = static_cast<int>(::getpid());
  (void)!::write(reportFd, &pid, sizeof pid);
  if (::dup2(devNull, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0 || ::dup2(pipeEnd, kChildPipeFd) < 0) {
    int err = errno;
    (void)!::write(reportFd, &err, sizeof err);
    ::_exit(127);
  }
  // Nothing else of the caller's reaches the service; reportFd closes itself on exec.
  auto report = static_cast<unsigned>(reportFd);
  if (report > kChildPipeFd + 1) ::close_range(kChildPipeFd + 1, report - 1, 0);
  ::close_range(report + 1, ~0U, 0);
  ::execve(program, argv, envp);
  int err = errno;
  (void)!::write(reportFd, &err, sizeof err);
  ::_exit(127);
}

void KillGroup(std::uint32_t pid) {
  if (pid > 1) ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

// Waits until the process is gone, at most timeoutMs.
bool WaitGone(std::uint32_t pid, std::uint64_t startTime, int timeoutMs) {
  std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  while (startTime != 0 && ProcessStartTime(pid) == startTime) {
    if (NowMs() >= end) return false;
    Sleep(20);  // a process leaving gives no descriptor to wait on
  }
  return true;
}

std::string EncodeParameters(const std::string& name, const std::vector<std::string>& args) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(args.size() + 1));
  PutU32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  for (const auto& a : args) {
    PutU32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  return out;
}

bool DecodeParameters(std::string_view in, std::vector<std::string>& args) {
  std::size_t pos = 0;
  std::uint32_t count = 0;
  if (!GetU32(in, pos, count) || count == 0 || count > 4096) return false;
  args.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!GetU32(in, pos, len) || len > in.size() - pos) return false;
    args.emplace_back(in.substr(pos, len));
    pos += len;
  }
  return pos == in.size();
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// ---------------------------------------------------------------------------------------
// The program side: one dispatcher per process, its state in one place.

struct DispatcherState {
  std::mutex mutex;
  bool active = false;  // a dispatcher runs in this process
  std::string name;     // the service it serves
  HandlerFn handler = nullptr;
  Status status;
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;
};

DispatcherState& Dispatcher() {
  static DispatcherState state;
  return state;
}

// Writes the status file; call with the dispatcher's mutex held.
bool StoreStatusLocked(DispatcherState& d) {
  if (!WriteFileAtomic(FileOf(d.name, ".status"), FormatStatus(d.status, d.pid, d.startTime), false)) {
    SetLastError(ErrorFromErrno(errno, kErrorWriteFault));
    return false;
  }
  return true;
}

// Checks a control against the current status; 0 when it may go to the handler.
std::uint32_t ControlRefusal(const Status& s, std::uint32_t control) {
  if (s.currentState == kStopped) return kErrorServiceNotActive;
  if (control == kControlInterrogate) return 0;
  if (control != kControlStop) return kErrorInvalidServiceControl;
  if (s.currentState == kStartPending || s.currentState == kStopPending) return kErrorServiceCannotAcceptCtrl;
  if ((s.controlsAccepted & kAcceptStop) == 0) return kErrorInvalidServiceControl;
  return 0;
}

// Serves one control connection on the dispatcher thread.
void ServeControl(int listener) {
  Fd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn.valid()) return;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
      (peer.uid != ::geteuid() && peer.uid != 0))
    return;  // only the service's own user (or root) may control it
  char request[4];
  if (ReadExact(conn.get(), request, sizeof request, 5000) != 1) return;
  std::size_t pos = 0;
  std::uint32_t control = 0;
  GetU32(std::string_view(request, sizeof request), pos, control);

  DispatcherState& d = Dispatcher();
  HandlerFn handler = nullptr;
  std::uint32_t refusal = 0;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    refusal = ControlRefusal(d.status, control);
    handler = d.handler;
  }
  if (refusal == 0 && handler != nullptr) handler(control);
  Status now;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    now = d.status;
  }
  SendAll(conn.get(), EncodeStatus(refusal, now));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Manager side

int CreateService(const Record& record) {
  if (!ValidName(record.name)) return Fail(kErrorInvalidName);
  Record r = record;
  if (r.displayName.empty()) r.displayName = r.name;
  if (r.binaryPath.empty() || !ValidField(r.displayName) || !ValidField(r.binaryPath) || !ValidField(r.account))
    return Fail(kErrorInvalidParameter);
  DatabaseLock lock;
  if (!lock.held()) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (!WriteFileAtomic(FileOf(r.name, ".svc"), FormatRecord(r), true))
    return Fail(errno == EEXIST ? kErrorServiceExists : ErrorFromErrno(errno, kErrorWriteFault));
  ::unlink(FileOf(r.name, ".status").c_str());  // nothing of an earlier service of that name
  return 1;
}

int DeleteService(std::string_view name) {
  Record r;
  if (!ValidName(name)) return Fail(kErrorInvalidName);
  DatabaseLock lock;
  if (!lock.held()) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (!LoadRecord(name, r)) return 0;
  if (Running(LoadStatus(name))) return Fail(kErrorServiceAlreadyRunning);
  if (::unlink(FileOf(name, ".svc").c_str()) != 0) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  ::unlink(FileOf(name, ".status").c_str());
  ::unlink(FileOf(name, ".ctl").c_str());
  return 1;
}

int QueryConfig(std::string_view name, Record& out) { return LoadRecord(name, out); }

int QueryStatusProcess(std::string_view name, Status& out, std::uint32_t& processId) {
  Record r;
  if (!LoadRecord(name, r)) return 0;
  StoredStatus st = LoadStatus(name);
  out = st.status;
  processId = st.alive ? st.pid : 0;
  return 1;
}

int QueryStatus(std::string_view name, Status& out) {
  std::uint32_t pid = 0;
  return QueryStatusProcess(name, out, pid);
}

int StartService(std::string_view name, const std::vector<std::string>& args) {
  return StartServiceWithin(name, args, kServiceRequestTimeout);
}

int StartServiceWithin(std::string_view name, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  Record r;
  if (!ValidName(name)) return Fail(kErrorInvalidName);
  DatabaseLock lock;
  if (!lock.held()) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (!LoadRecord(name, r)) return 0;
  StoredStatus st = LoadStatus(name);
  if (Running(st)) return Fail(kErrorServiceAlreadyRunning);
  // A process that has reported stopped may still be on its way out.
  if (st.alive && !WaitGone(st.pid, st.startTime, 5000)) return Fail(kErrorServiceAlreadyRunning);
  if (!AccountAllowed(r.account)) return Fail(kErrorServiceLogonFailed);

  std::string program = ProgramPath(r);
  if (::access(program.c_str(), X_OK) != 0) return Fail(ErrorFromErrno(errno, kErrorFileNotFound));

  std::string parameters = EncodeParameters(r.name, args);
  if (parameters.size() > kMaxParameterBytes) {
    Wipe(parameters);
    return Fail(kErrorInvalidParameter);
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Wipe(parameters);
    return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  }
  Fd ours = High(pair[0]);
  Fd theirs = High(pair[1]);
  // The parameters fit the socket buffer, so they go in before the program exists.
  bool written = ours.valid() && theirs.valid() && SendAll(ours.get(), parameters) && ::shutdown(ours.get(), SHUT_WR) == 0;
  Wipe(parameters);
  if (!written) return Fail(ErrorFromErrno(errno, kErrorWriteFault));

  fs::path prefix = fs::absolute(MachinePrefix());
  Fd devNull = High(::open("/dev/null", O_RDWR | O_CLOEXEC));
  Fd log = High(::open(FileOf(name, ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  int report[2];
  if (!devNull.valid() || !log.valid() || ::pipe2(report, O_CLOEXEC) != 0) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  Fd reportRead = High(report[0]);
  Fd reportWrite = High(report[1]);
  if (!reportRead.valid() || !reportWrite.valid()) return Fail(ErrorFromErrno(errno, kErrorWriteFault));

  std::vector<std::string> argvStrings{program};
  std::vector<std::string> envStrings = ChildEnvironment(prefix);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);

  pid_t child = ::fork();
  if (child < 0) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (child == 0)
    RunChild(program.c_str(), argv.data(), envp.data(), devNull.get(), log.get(), theirs.get(), reportWrite.get());
  theirs.Reset();
  reportWrite.Reset();
  int wstatus = 0;
  while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }

  int pidWord = 0;
  char buf[sizeof(int)];
  if (ReadExact(reportRead.get(), buf, sizeof buf, 10000) != 1) return Fail(kErrorProcessAborted);
  std::memcpy(&pidWord, buf, sizeof pidWord);
  auto pid = static_cast<std::uint32_t>(pidWord);
  std::uint64_t startTime = ProcessStartTime(pid);
  int execErr = 0;
  if (ReadExact(reportRead.get(), buf, sizeof buf, 10000) == 1) {
    std::memcpy(&execErr, buf, sizeof execErr);
    return Fail(execErr == ENOEXEC ? kErrorBadExeFormat : ErrorFromErrno(execErr, kErrorFileNotFound));
  }

  // The dispatcher answers with one word: 0 when it has taken the parameters.
  long ms = static_cast<long>(timeout.count());
  int rc = ReadExact(ours.get(), buf, 4, static_cast<int>(ms < 0 ? 0 : (ms > 3600000 ? 3600000 : ms)));
  if (rc != 1) {
    if (startTime == 0 || ProcessStartTime(pid) != startTime) return Fail(kErrorProcessAborted);
    KillGroup(pid);  // as the Windows manager ends a program that never connects
    WaitGone(pid, startTime, 5000);
    return Fail(kErrorServiceRequestTimeout);
  }
  std::size_t pos = 0;
  std::uint32_t answer = 0;
  GetU32(std::string_view(buf, 4), pos, answer);
  if (answer != 0) {
    WaitGone(pid, startTime, 5000);
    return Fail(answer);
  }
  return 1;
}

int ControlService(std::string_view name, std::uint32_t control, Status& out) {
  Record r;
  if (!LoadRecord(name, r)) return 0;
  StoredStatus st = LoadStatus(name);
  out = st.status;
  if (!Running(st)) return Fail(kErrorServiceNotActive);
  sockaddr_un addr;
  if (!ControlAddress(name, addr)) return Fail(kErrorFilenameTooLong);
  Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!conn.valid()) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (::connect(conn.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail(kErrorServiceNotActive);
  // The socket must be served by the very process whose status we read.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
      static_cast<std::uint32_t>(peer.pid) != st.pid)
    return Fail(kErrorServiceNotActive);
  std::string request;
  PutU32(request, control);
  if (!SendAll(conn.get(), request)) return Fail(kErrorServiceNotActive);
  char reply[kStatusReplyBytes];
  int rc = ReadExact(conn.get(), reply, sizeof reply, static_cast<int>(kServiceRequestTimeout.count()));
  if (rc != 1) return Fail(rc == 0 && ProcessStartTime(st.pid) == st.startTime ? kErrorServiceRequestTimeout : kErrorServiceNotActive);
  std::uint32_t error = 0;
  Status reported;
  if (!DecodeStatus(std::string_view(reply, sizeof reply), error, reported)) return Fail(kErrorServiceNotActive);
  out = reported;
  if (error != 0) return Fail(error);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Program side

bool StartServiceCtrlDispatcher(std::string_view name, ServiceMainFn main) {
  const char* pipeText = std::getenv(kPipeVariable);
  if (pipeText == nullptr) return Fail(kErrorFailedServiceControllerConnect);
  std::string fdText(pipeText);
  ::unsetenv(kPipeVariable);  // not for the service's own children
  std::uint32_t fdNumber = 0;
  struct stat info {};
  if (!ToU32(&fdText, fdNumber) || fdNumber > 1024 || ::fstat(static_cast<int>(fdNumber), &info) != 0 ||
      !S_ISSOCK(info.st_mode))
    return Fail(kErrorFailedServiceControllerConnect);
  Fd channel(static_cast<int>(fdNumber));
  ::fcntl(channel.get(), F_SETFD, FD_CLOEXEC);

  DispatcherState& d = Dispatcher();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.active) return Fail(kErrorServiceAlreadyRunning);
  }
  auto answer = [&channel](std::uint32_t code) {
    std::string word;
    PutU32(word, code);
    SendAll(channel.get(), word);
  };

  std::string payload;
  std::vector<std::string> args;
  bool taken = ReadToEnd(channel.get(), payload, kMaxParameterBytes, 10000) == 1 && DecodeParameters(payload, args);
  Wipe(payload);
  if (!taken) return Fail(kErrorFailedServiceControllerConnect);
  if (!SameName(args[0], name) || !ValidName(name)) {
    answer(kErrorServiceNotInExe);
    return Fail(kErrorServiceNotInExe);
  }

  // The control channel: a socket only this user can reach, in the 0700 services folder.
  sockaddr_un addr;
  if (!ControlAddress(args[0], addr)) {
    answer(kErrorFilenameTooLong);
    return Fail(kErrorFilenameTooLong);
  }
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ::unlink(addr.sun_path);  // left by a process that died
  if (!listener.valid() || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(addr.sun_path, 0600) != 0 || ::listen(listener.get(), 8) != 0) {
    std::uint32_t code = ErrorFromErrno(errno, kErrorWriteFault);
    answer(code);
    return Fail(code);
  }
  struct stat socketInfo {};
  ::stat(addr.sun_path, &socketInfo);

  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.active = true;
    d.name = args[0];
    d.handler = nullptr;
    d.status = Status{};
    d.status.currentState = kStartPending;
    d.pid = static_cast<std::uint32_t>(::getpid());
    d.startTime = ProcessStartTime(d.pid);
    if (!StoreStatusLocked(d)) {
      std::uint32_t code = GetLastError();
      d.active = false;
      answer(code);
      ::unlink(addr.sun_path);
      return Fail(code);
    }
  }
  answer(0);
  channel.Reset();

  ManualResetEvent mainDone;
  std::thread worker;
  try {
    worker = std::thread([&mainDone, main, args = std::move(args)]() mutable {
      main(args);
      for (auto& a : args) Wipe(a);
      mainDone.Set();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.status = Status{};
    StoreStatusLocked(d);
    d.active = false;
    ::unlink(addr.sun_path);
    return Fail(kErrorServiceNoThread);
  }

  // Controls are served here, on the dispatcher thread, until service main returns.
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {mainDone.PollFd(), POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[1].revents & POLLIN)) break;
    if (fds[0].revents & POLLIN) ServeControl(listener.get());
  }
  worker.join();

  struct stat now {};
  if (::stat(addr.sun_path, &now) == 0 && now.st_ino == socketInfo.st_ino && now.st_dev == socketInfo.st_dev)
    ::unlink(addr.sun_path);
  listener.Reset();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.status.currentState != kStopped) {
    // Service main returned without its final report.
    d.status.currentState = kStopped;
    d.status.controlsAccepted = 0;
    d.status.checkPoint = 0;
    d.status.waitHint = 0;
    StoreStatusLocked(d);
  }
  d.active = false;
  d.handler = nullptr;
  return true;
}

StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFn handler) {
  DispatcherState& d = Dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.active) return Fail(kErrorFailedServiceControllerConnect);
  if (!SameName(name, d.name)) return Fail(kErrorServiceDoesNotExist);
  if (handler == nullptr) return Fail(kErrorInvalidParameter);
  d.handler = handler;
  return kTheHandle;
}

bool SetServiceStatus(StatusHandle handle, const Status& status) {
  DispatcherState& d = Dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (handle != kTheHandle || !d.active) return Fail(kErrorInvalidHandle);
  if (status.currentState < kStopped || status.currentState > 7) return Fail(kErrorInvalidParameter);
  d.status = status;
  return StoreStatusLocked(d);
}

}  // namespace tevo::platform::service
