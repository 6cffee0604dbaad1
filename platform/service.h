#pragma once
// The service control layer. The database is $TEVO_PREFIX/services/ (one record per
// service). tevosc stands in for the service control manager: it starts a service's
// program with a dispatcher channel, hands it the start parameters through a pipe and
// sends it controls; the program reports its status through SetServiceStatus.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::platform::service {

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr std::uint32_t kServiceInteractiveProcess = 0x100;
inline constexpr std::uint32_t kAutoStart = 2;
inline constexpr std::uint32_t kDemandStart = 3;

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

struct Record {
  std::string name;
  std::string displayName;
  std::string binaryPath;
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  std::uint32_t startType = kDemandStart;
  std::string account;  // empty: the local system account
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
int CreateService(const Record& record);
int DeleteService(std::string_view name);
int QueryConfig(std::string_view name, Record& out);
int QueryStatus(std::string_view name, Status& out);
// Starts the service's program and hands it args (its start parameters).
int StartService(std::string_view name, const std::vector<std::string>& args);
// Sends a control (stop, interrogate) and returns the status the service reports.
int ControlService(std::string_view name, std::uint32_t control, Status& out);

// Program side.
using ServiceMainFn = void (*)(const std::vector<std::string>& args);
using HandlerFn = void (*)(std::uint32_t control);
using StatusHandle = std::uintptr_t;  // 0 is invalid

// StartServiceCtrlDispatcher for one service: runs main on a new thread with the start
// parameters from tevosc and returns when it has ended. Returns false with last error 1063
// when the program was not started by tevosc.
bool StartServiceCtrlDispatcher(std::string_view name, ServiceMainFn main);
// RegisterServiceCtrlHandler: controls from tevosc reach handler on the dispatcher thread.
StatusHandle RegisterServiceCtrlHandler(std::string_view name, HandlerFn handler);
bool SetServiceStatus(StatusHandle handle, const Status& status);

}  // namespace tevo::platform::service
