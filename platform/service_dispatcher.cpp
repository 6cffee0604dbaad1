#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/service.h"
#include "platform/service_internal.h"
#include "platform/sync.h"

// The program side: the dispatcher takes the start parameters from the channel that tevosc
// left on descriptor TEVO_SERVICE_PIPE, serves KEY.ctl and runs service main on a thread.

namespace tevo::platform::service {

namespace {

using namespace detail;

constexpr StatusHandle kTheHandle = 1;  // one service per process

struct DispatcherState {
  std::mutex mutex;
  bool claimed = false;  // a dispatcher call is under way in this process
  bool active = false;   // ... and serves its service (handler and status calls work)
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

bool StartServiceCtrlDispatcher(std::string_view name, ServiceMainFn main) {
  const char* pipeText = std::getenv(kPipeVariable);
  if (pipeText == nullptr) return Fail(kErrorFailedServiceControllerConnect);
  std::string fdText(pipeText);
  ::unsetenv(kPipeVariable);  // not for the service's own children
  int fdNumber = -1;
  auto [end, ec] = std::from_chars(fdText.data(), fdText.data() + fdText.size(), fdNumber);
  struct stat info {};
  if (ec != std::errc() || end != fdText.data() + fdText.size() || fdNumber < 0 || ::fstat(fdNumber, &info) != 0 ||
      !S_ISSOCK(info.st_mode))
    return Fail(kErrorFailedServiceControllerConnect);
  Fd channel(fdNumber);
  ::fcntl(channel.get(), F_SETFD, FD_CLOEXEC);

  DispatcherState& d = Dispatcher();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.active || d.claimed) return Fail(kErrorServiceAlreadyRunning);
    d.claimed = true;  // until this call returns
  }
  struct Unclaim {
    DispatcherState& d;
    ~Unclaim() {
      std::lock_guard<std::mutex> lock(d.mutex);
      d.claimed = false;
    }
  } unclaim{d};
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
  channel.reset();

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
  listener.reset();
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
