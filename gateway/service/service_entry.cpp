#include "gateway/service/service_entry.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "gateway/common/gate_config.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/service_texts.h"
#include "gateway/service/start_params.h"
#include "gateway/service/startup.h"
#include "gateway/service/supervisor_notify.h"
#include "platform/eventlog.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/sync.h"
#include "platform/syserr.h"

namespace tevo::gateway {
namespace svc = platform::service;
namespace {

bool SwitchIs(const char* arg, const char* name) { return ::strcasecmp(arg, name) == 0; }

// The stop signals of both modes, taken by a watcher thread with sigwait so that the
// handler runs on a thread of its own as on the system. In the console mode SIGINT is
// Ctrl+C and SIGQUIT and SIGTERM (a supervisor's stop) are Ctrl+Break; as a service SIGTERM
// and SIGINT are the stop control. SIGHUP (a closed terminal, a reload) is taken and ignored.
class StopSignals {
 public:
  using Handler = void (*)(int signal);
  explicit StopSignals(Handler handler) : handler_(handler) {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    // A program started in the background by a shell inherits SIGINT ignored, and an
    // ignored signal is never delivered to sigtimedwait: take them back (blocked, they are
    // only ever taken by the watcher).
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~StopSignals() {
    quit_.store(true);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Watch() {
    const timespec tick{0, 200 * 1000 * 1000};
    while (!quit_.load()) {
      const int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig > 0 && sig != SIGHUP) handler_(sig);
    }
  }

  Handler handler_;
  sigset_t set_{};
  sigset_t old_{};
  std::atomic<bool> quit_{false};
  std::thread watcher_;
};

void ConsoleSignal(int sig) { ConsoleCtrlHandler(sig == SIGINT ? kCtrlCEvent : kCtrlBreakEvent); }

// A stop signal as a service: the stop control once the service runs; while it starts
// (when the manager would refuse the control) the stop request alone, which start-up and
// the accept loop honour.
void ServiceSignal(int sig) {
  if (sig == SIGQUIT) return;
  if (Globals().service.CurrentState() == svc::kRunning) ServiceCtrl(svc::kControlStop);
  else ServiceStop();
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, texts::kUsageInstall, texts::kProgramName);
  std::fprintf(out, texts::kUsageRemove, texts::kProgramName);
  std::fprintf(out, texts::kUsageDebug, texts::kProgramName);
}

std::string ProgramPath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the length n. On failure errno
  // goes into the platform's last error, where InstallService picks it up through
  // GetLastErrorText.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    platform::SetLastError(static_cast<std::uint32_t>(errno));
    return {};
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

// The gateway's memory holds the PIN, the passwords and the session keys: no core file and
// no attaching by other processes of the same user, unless the registry value "CoreDump"
// (a DWORD under the gateway's key) is 1 for a fault that needs one.
void LimitCoreDumps() {
  std::uint32_t wanted = 0;
  if (platform::registry::ReadDword(kGateRegKey, texts::kCoreDumpValue, wanted) == 1 && wanted == 1) return;
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

// Writes into the caller's buffer and returns it, so the call can stand inside a printf argument
// list. A system text "Access denied\r\n" with code 5 becomes "Access denied (0x5)"; a code
// without a text, say 77, becomes "Error 77 (0x4d)".
const char* GetLastErrorText(char* buf, std::size_t cap) {
  const std::uint32_t code = platform::GetLastError();
  const char* text = platform::SystemMessageText(code);
  char unknown[64];
  if (text == nullptr) {
    std::snprintf(unknown, sizeof unknown, "Error %u", code);
    text = unknown;
  }
  // The system's text without trailing line ends.
  std::string message(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  std::snprintf(buf, cap, texts::kErrorText, message.c_str(), code);
  return buf;
}

int ProgramEntry(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    PrintUsage(stdout);
    std::printf("%s", texts::kUsageDebugInput);
    std::printf("%s", texts::kUsageService);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", texts::kProgramName, TEVO_VERSION);
    return 0;
  }
  LimitCoreDumps();
  if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    const char* sw = argv[1] + 1;
    if (SwitchIs(sw, "install")) return InstallService() ? 0 : 1;
    if (SwitchIs(sw, "remove")) return RemoveService() ? 0 : 1;
    if (SwitchIs(sw, "debug")) {
      Globals().debug.store(true);
      return RunDebug(TakeStartParameters(argc, argv, std::cin)) ? 0 : 1;
    }
  }
  PrintUsage(stdout);
  std::printf("%s", texts::kDispatcherCalled);
  std::printf("%s", texts::kDispatcherWait);
  std::fflush(stdout);
  bool dispatched = false;
  {
    StopSignals signals(ServiceSignal);  // before the dispatcher starts any thread
    dispatched = svc::StartServiceCtrlDispatcher(texts::kServiceName, ServiceMain);
  }
  if (dispatched) {
    // The service's exit code, as reported to the manager, is the program's too.
    platform::MutexLock hold(Globals().service.lock);
    return Globals().service.status.win32ExitCode == 0 ? 0 : 1;
  }
  AddToMessageLog(texts::kDispatcherFailed);
  // Also said on the console, and in the exit code, for whoever ran it by hand.
  std::fprintf(stderr, "%s\n", texts::kDispatcherFailed);
  return 1;
}

bool InstallService() {
  char err[512];
  const std::string path = ProgramPath();
  if (path.empty()) {
    std::printf(texts::kUnableToInstall, texts::kServiceDisplayName, GetLastErrorText(err, sizeof err));
    return false;
  }
  svc::Record record;
  record.name = texts::kServiceName;
  record.displayName = texts::kServiceDisplayName;
  record.binaryPath = path;
  record.serviceType = svc::kServiceWin32OwnProcess;
  record.startType = svc::kDemandStart;
  record.account.clear();  // the local system account
  const bool created = svc::CreateService(record) == 1;
  if (created) {
    std::printf(texts::kInstalled, texts::kServiceDisplayName);
  } else {
    std::printf(texts::kCreateServiceFailed, GetLastErrorText(err, sizeof err));
  }
  std::fflush(stdout);
  return created;
}

bool RemoveService() {
  char err[512];
  svc::Record record;
  if (svc::QueryConfig(texts::kServiceName, record) != 1) {
    // No such service, or the service database itself could not be read.
    const bool missing = platform::GetLastError() == svc::kErrorServiceDoesNotExist;
    std::printf(missing ? texts::kOpenServiceFailed : texts::kOpenScmFailed, GetLastErrorText(err, sizeof err));
    std::fflush(stdout);
    return false;
  }
  svc::Status status;
  if (svc::ControlService(texts::kServiceName, svc::kControlStop, status) == 1) {
    std::printf(texts::kStopping, texts::kServiceDisplayName);
    std::fflush(stdout);
    platform::Sleep(1000);
    while (svc::QueryStatus(texts::kServiceName, status) == 1 &&
           status.currentState == svc::kStopPending) {
      std::printf("%s", texts::kStopDot);
      std::fflush(stdout);
      platform::Sleep(1000);
    }
    if (status.currentState == svc::kStopped) {
      std::printf(texts::kStopped, texts::kServiceDisplayName);
    } else {
      std::printf(texts::kFailedToStop, texts::kServiceDisplayName);
    }
  }
  const bool removed = svc::DeleteService(texts::kServiceName) == 1;
  if (removed) {
    std::printf(texts::kRemoved, texts::kServiceDisplayName);
  } else {
    std::printf(texts::kDeleteServiceFailed, GetLastErrorText(err, sizeof err));
  }
  std::fflush(stdout);
  return removed;
}

bool RunDebug(const std::vector<std::string>& args) {
  std::printf(texts::kDebugging, texts::kServiceDisplayName);
  std::fflush(stdout);
  StopSignals console(ConsoleSignal);  // before the start-up routine starts any thread
  return RunGateway(args) == 1;
}

void ServiceMain(const std::vector<std::string>& args) {
  GateGlobals& g = Globals();
  const svc::StatusHandle handle = svc::RegisterServiceCtrlHandler(texts::kServiceName, ServiceCtrl);
  if (handle == 0) return;
  {
    platform::MutexLock hold(g.service.lock);
    g.service.handle = handle;
    g.service.status.serviceType = svc::kServiceWin32OwnProcess;
    g.service.status.serviceSpecificExitCode = 0;
  }
  bool served = false;
  if (ReportStatusToSCMgr(svc::kStartPending, 0, 3000)) {
    // The start-up routine takes the service name as its first argument.
    std::vector<std::string> startArgs = args;
    if (startArgs.empty() || ::strcasecmp(startArgs[0].c_str(), texts::kServiceName) != 0)
      startArgs.insert(startArgs.begin(), texts::kServiceName);
    served = RunGateway(startArgs) == 1;
  }
  std::uint32_t exitCode = g.lastError.load();
  if (!served) {
    // A failed start-up is the service's own error (1066, service exit code 1), so that the
    // manager and tevosc see it even when no system error was saved.
    exitCode = svc::kErrorServiceSpecificError;
    platform::MutexLock hold(g.service.lock);
    g.service.status.serviceSpecificExitCode = 1;
  }
  ReportStatusToSCMgr(svc::kStopped, exitCode, 0);
}

void ServiceCtrl(std::uint32_t control) {
  if (control == svc::kControlStop) {
    ReportStatusToSCMgr(svc::kStopPending, 0, 0);
    ServiceStop();
    return;
  }
  ReportStatusToSCMgr(Globals().service.CurrentState(), 0, 0);
}

bool ConsoleCtrlHandler(int event) {
  if (event == kCtrlCEvent || event == kCtrlBreakEvent) {
    std::printf(texts::kConsoleStopping, texts::kServiceDisplayName);
    std::fflush(stdout);
    ServiceStop();
    return true;
  }
  return false;
}

bool ReportStatusToSCMgr(std::uint32_t currentState, std::uint32_t exitCode, std::uint32_t waitHint) {
  GateGlobals& g = Globals();
  if (g.debug.load()) return true;
  ServiceStatusState& s = g.service;
  platform::MutexLock hold(s.lock);
  s.status.controlsAccepted = currentState == svc::kStartPending ? 0 : svc::kAcceptStop;
  s.status.currentState = currentState;
  s.status.win32ExitCode = exitCode;
  s.status.waitHint = waitHint;
  s.status.checkPoint = currentState == svc::kRunning || currentState == svc::kStopped ? 0 : s.checkPoint++;
  const bool ok = svc::SetServiceStatus(s.handle, s.status);
  if (!ok) AddToMessageLog(texts::kSetServiceStatus);
  return ok;
}

void AddToMessageLog(const char* text) {
  GateGlobals& g = Globals();
  if (g.debug.load()) return;
  // Fetched before the formatting and the event report, either of which could change the last
  // error.
  const std::uint32_t saved = platform::GetLastError();
  g.lastError.store(saved);
  char head[256];
  std::snprintf(head, sizeof head, texts::kEventError, texts::kServiceName, static_cast<int>(saved));
  platform::ReportEvent(texts::kServiceName, platform::EventType::Error, {head, text});
}

void ServiceStop() {
  GateGlobals& g = Globals();
  NotifyStopping();
  WriteGateLog("%s", texts::kUserStop);
  g.runState.store(kStopRequested);
  if (platform::ManualResetEvent* stop = g.stopEvent.load()) stop->Set();
}

}  // namespace tevo::gateway
