#include "platform/service.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path.h"
#include "platform/service_internal.h"
#include "platform/sync.h"

extern char** environ;

// Start: the manager writes the start parameters into one end of a socket pair, starts the
// program detached (own session and process group, stdin /dev/null, stdout/err the log) with
// the other end as descriptor 3 named by TEVO_SERVICE_PIPE, and waits for the dispatcher's
// one-word answer on the same pair. Controls go over the program's KEY.ctl socket.

namespace tevo::platform::service {

namespace {

namespace fs = std::filesystem;
using namespace detail;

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
[[noreturn]] void RunChild(const char* program, char* const* argv, char* const* envp, const char* folder, int devNull,
                           int log, int pipeEnd, int reportFd) {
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
  if (::chdir(folder) != 0 && ::chdir("/") != 0) ::_exit(127);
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

// Ends the program's process group, if that program still runs.
void KillGroup(std::uint32_t pid, std::uint64_t startTime) {
  if (pid > 1 && startTime != 0 && ProcessStartTime(pid) == startTime) ::kill(-static_cast<pid_t>(pid), SIGKILL);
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

}  // namespace

int CreateService(const Record& record) {
  if (!ValidName(record.name)) return Fail(kErrorInvalidName);
  Record r = record;
  if (r.displayName.empty()) r.displayName = r.name;
  if (r.binaryPath.empty() || !ValidField(r.displayName) || !ValidField(r.binaryPath) || !ValidField(r.account))
    return Fail(kErrorInvalidParameter);
  if ((r.serviceType & ~kServiceInteractiveProcess) != kServiceWin32OwnProcess ||
      (r.startType != kAutoStart && r.startType != kDemandStart && r.startType != kDisabled))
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
  if (r.startType == kDisabled) return Fail(kErrorServiceDisabled);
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
  // The parameters fit the socket buffer, so they go in before the program exists; a send
  // that would wait fails instead of waiting for a reader that is not there yet.
  int buffer = static_cast<int>(2 * kMaxParameterBytes);
  bool written = ours.valid() && theirs.valid() &&
                 ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer) == 0 &&
                 ::fcntl(ours.get(), F_SETFL, O_NONBLOCK) == 0 && SendAll(ours.get(), parameters) &&
                 ::shutdown(ours.get(), SHUT_WR) == 0 && ::fcntl(ours.get(), F_SETFL, 0) == 0;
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

  // A service starts in the root of drive C:, not wherever its starter happened to be.
  const std::string folder = NativePathString("c:\\");
  std::vector<std::string> argvStrings{program};
  std::vector<std::string> envStrings = ChildEnvironment(prefix);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);

  pid_t child = ::fork();
  if (child < 0) return Fail(ErrorFromErrno(errno, kErrorWriteFault));
  if (child == 0)
    RunChild(program.c_str(), argv.data(), envp.data(), folder.c_str(), devNull.get(), log.get(), theirs.get(),
             reportWrite.get());
  theirs.reset();
  reportWrite.reset();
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
  auto ms = timeout.count();
  const int waitMs = static_cast<int>(ms < 0 ? 0 : (ms > 3600000 ? 3600000 : ms));
  const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(waitMs);
  int rc = ReadExact(ours.get(), buf, 4, waitMs);
  if (rc == -1) {
    // The channel closed unanswered: the program is ending, or runs on without a dispatcher.
    std::uint64_t now = NowMs();
    if (WaitGone(pid, startTime, now < deadline ? static_cast<int>(deadline - now) : 0))
      return Fail(kErrorProcessAborted);
  }
  if (rc != 1) {
    KillGroup(pid, startTime);  // as the Windows manager ends a program that never connects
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
  if (rc != 1) return Fail(rc == 0 ? kErrorServiceRequestTimeout : kErrorServiceNotActive);
  std::uint32_t error = 0;
  Status reported;
  if (!DecodeStatus(std::string_view(reply, sizeof reply), error, reported)) return Fail(kErrorServiceNotActive);
  out = reported;
  if (error != 0) return Fail(error);
  return 1;
}

}  // namespace tevo::platform::service
