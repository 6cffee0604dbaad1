// A small service program for the service layer's tests. Its service name is
// "TevoTestService". What it does comes from the file "mode" in the machine prefix
// ("hang": never reaches the dispatcher, "exit": ends at once, "crash": dies after reporting
// running, "pending": stays start pending until the file "go" appears, "holdstop": stays
// stop pending until the file "release" appears, "failstart": stops while starting after
// writing the line of the file "reason" (if any) into c:\tevogate.err, else it runs until
// stopped) and from its start parameters ("code=N": stop with a
// service-specific exit code N). It writes what it saw into the prefix for the test to read.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/path.h"
#include "platform/service.h"
#include "platform/sync.h"

namespace {

namespace svc = tevo::platform::service;

constexpr const char* kName = "TevoTestService";

tevo::platform::ManualResetEvent gStop;
svc::StatusHandle gHandle = 0;
svc::Status gStatus;
std::thread::id gDispatcherThread;

std::string ReadPrefixFile(const char* name) {
  std::ifstream in(tevo::platform::MachinePrefix() / name);
  std::string text;
  std::getline(in, text);
  return text;
}

// Written under another name and renamed, so that a reader never sees half of it.
void WritePrefixFile(const std::string& name, const std::string& text) {
  auto path = tevo::platform::MachinePrefix() / name;
  auto tmp = path;
  tmp += ".tmp";
  { std::ofstream(tmp) << text; }
  std::rename(tmp.c_str(), path.c_str());
}

// The service thread and the control handler both report: one lock over the status record.
std::mutex gStatusLock;

void Report(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t waitHint) {
  std::lock_guard<std::mutex> lock(gStatusLock);
  gStatus.currentState = state;
  gStatus.controlsAccepted = state == svc::kStartPending ? 0 : svc::kAcceptStop;
  gStatus.checkPoint = checkPoint;
  gStatus.waitHint = waitHint;
  svc::SetServiceStatus(gHandle, gStatus);
}

void Handler(std::uint32_t control) {
  WritePrefixFile("handler-thread", std::this_thread::get_id() == gDispatcherThread ? "dispatcher" : "other");
  if (control == svc::kControlStop) {
    Report(svc::kStopPending, 1, 5000);
    gStop.Set();
  } else {
    svc::Status now;
    {
      std::lock_guard<std::mutex> lock(gStatusLock);
      now = gStatus;
    }
    Report(now.currentState, now.checkPoint, now.waitHint);
  }
}

void ServiceMain(const std::vector<std::string>& args) {
  gHandle = svc::RegisterServiceCtrlHandler(kName, Handler);
  if (gHandle == 0) return;
  Report(svc::kStartPending, 1, 3000);
  std::ostringstream seen;
  for (const auto& a : args) seen << a << "\n";
  const char* pipe = std::getenv("TEVO_SERVICE_PIPE");
  seen << "pipe-variable=" << (pipe ? "set" : "unset") << "\n";
  WritePrefixFile("received-args", seen.str());
  WritePrefixFile("cwd", std::filesystem::current_path().string());
  std::string mode = ReadPrefixFile("mode");
  for (int i = 0; mode == "pending" && i < 3000 && !std::filesystem::exists(tevo::platform::MachinePrefix() / "go"); ++i)
    tevo::platform::Sleep(10);
  if (mode == "failstart") {  // as the gateway's failed start-up: the reason file, then stopped
    const std::string reason = ReadPrefixFile("reason");
    if (!reason.empty()) std::ofstream(tevo::platform::NativePathString("c:\\tevogate.err"), std::ios::binary) << reason << "\r\n";
    std::lock_guard<std::mutex> lock(gStatusLock);
    gStatus.win32ExitCode = svc::kErrorServiceSpecificError;
    gStatus.serviceSpecificExitCode = 1;
    gStatus.currentState = svc::kStopped;
    svc::SetServiceStatus(gHandle, gStatus);
    return;
  }
  Report(svc::kRunning, 0, 0);
  if (mode == "crash") _exit(3);
  gStop.Wait();
  for (int i = 0; mode == "holdstop" && i < 3000 && !std::filesystem::exists(tevo::platform::MachinePrefix() / "release");
       ++i)
    tevo::platform::Sleep(10);
  for (const auto& a : args) {
    if (a.rfind("code=", 0) == 0) {
      std::lock_guard<std::mutex> lock(gStatusLock);
      gStatus.win32ExitCode = svc::kErrorServiceSpecificError;
      gStatus.serviceSpecificExitCode = static_cast<std::uint32_t>(std::stoul(a.substr(5)));
    }
  }
  Report(svc::kStopped, 0, 0);
}

}  // namespace

int main() {
  std::string mode = ReadPrefixFile("mode");
  if (mode == "hang") {
    WritePrefixFile("hang-pid", std::to_string(::getpid()));
    tevo::platform::Sleep(120000);
    return 0;
  }
  if (mode == "exit") return 5;
  gDispatcherThread = std::this_thread::get_id();
  if (!svc::StartServiceCtrlDispatcher(kName, ServiceMain)) {
    std::printf("dispatcher failed %u\n", tevo::platform::GetLastError());
    return tevo::platform::GetLastError() == svc::kErrorFailedServiceControllerConnect ? 63 : 1;
  }
  return 0;
}
