#pragma once
// The service control layer. The database is $TEVO_PREFIX/services/ (one record per
// service). tevosc stands in for the service control manager: it starts a service's
// program with a dispatcher channel, hands it the start parameters through a pipe and
// sends it controls; the program reports its status through SetServiceStatus.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::platform::service {

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr std::uint32_t kServiceInteractiveProcess = 0x100;
inline constexpr std::uint32_t kAutoStart = 2;
inline constexpr std::uint32_t kDemandStart = 3;
inline constexpr std::uint32_t kDisabled = 4;

// Service states and controls, with the Windows numbers.
inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;
inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kAcceptStop = 1;

// GetLastError values the layer sets.
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorInvalidServiceControl = 1052;
inline constexpr std::uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr std::uint32_t kErrorServiceDisabled = 1058;
inline constexpr std::uint32_t kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr std::uint32_t kErrorServiceSpecificError = 1066;
inline constexpr std::uint32_t kErrorProcessAborted = 1067;
inline constexpr std::uint32_t kErrorServiceLogonFailed = 1069;
inline constexpr std::uint32_t kErrorServiceNotInExe = 1083;

// How long StartService waits for the program to reach its dispatcher, and ControlService
// for the handler to answer, as the Windows manager does.
inline constexpr std::chrono::milliseconds kServiceRequestTimeout{30000};

// Names are 1-256 bytes without '/', '\\', control characters or a leading '.', and are
// matched without regard to ASCII letter case. Fields hold no line breaks or NULs.
struct Record {
  std::string name;
  std::string displayName;
  std::string binaryPath;
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  std::uint32_t startType = kDemandStart;
  // Empty or "LocalSystem": the user who starts the service. Another account is refused
  // (1069) unless it is that same user.
  std::string account;
};

struct Status {
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  std::uint32_t currentState = kStopped;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
};

// Database (the service control manager's side). Results 1 done, 0 failed with
// GetLastError() set to one of the numbers above or to an I/O failure.
// CreateService fails with 1073 when the name exists, 87 for a type other than own process
// or a start type other than auto, demand, disabled; DeleteService refuses (1056) while the
// service runs: stop it first.
int CreateService(const Record& record);
int DeleteService(std::string_view name);
int QueryConfig(std::string_view name, Record& out);
// The last reported status; a service whose process has gone shows as stopped (with exit
// code 1067 when it had not reported stopped itself).
int QueryStatus(std::string_view name, Status& out);
// QueryStatus with the process id of a live service (0 when stopped).
int QueryStatusProcess(std::string_view name, Status& out, std::uint32_t& processId);
// Starts the service's program and hands it args (its start parameters); returns once the
// program's dispatcher has taken them; the program runs in the root of drive C:. Fails with
// 1056 when it is already running, 1058 when it is disabled, 1053
// when the program does not reach its dispatcher within the time-out (it is then killed),
// 1067 when it ends before that.
int StartService(std::string_view name, const std::vector<std::string>& args);
int StartServiceWithin(std::string_view name, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout);
// Sends a control (stop, interrogate) and returns the status the service reports: 1062 when
// it is not running, 1061/1052 when it does not accept the control now.
int ControlService(std::string_view name, std::uint32_t control, Status& out);

// Program side.
using ServiceMainFn = void (*)(const std::vector<std::string>& args);
using HandlerFn = void (*)(std::uint32_t control);
using StatusHandle = std::uintptr_t;  // 0 is invalid

// StartServiceCtrlDispatcher for one service: runs main on a new thread with the start
// parameters from tevosc (args[0] is the service name, as on Windows) and returns when it
// has ended. Returns false with last error 1063 when the program was not started by tevosc,
// 1083 when tevosc started it for another service name.
bool StartServiceCtrlDispatcher(std::string_view name, ServiceMainFn main);
// RegisterServiceCtrlHandler: controls from tevosc reach handler on the dispatcher thread.
StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFn handler);
bool SetServiceStatus(StatusHandle handle, const Status& status);

}  // namespace tevo::platform::service
