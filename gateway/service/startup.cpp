#include "gateway/service/startup.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "gateway/service/crash_report.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/service_entry.h"
#include "gateway/service/service_texts.h"
#include "platform/path.h"
#include "platform/service.h"

namespace tevo::gateway {
namespace svc = platform::service;
namespace {

// What a step tells the routine.
enum class Step {
  Next,      // go on with the next step
  Fail,      // start-up failed: skip to the common tail of the shutdown (T5)
  Return,    // start-up failed: return at once (only what was taken is released)
  NotBuilt,  // this step is not built yet
};

// What start-up has brought up so far, for the shutdown.
struct StartupState {
  const std::vector<std::string>& args;
  bool maintenanceStarted = false;
};

void Pad8(char (&out)[kStartParamLen + 1], std::string_view value) {
  value = value.substr(0, kStartParamLen);
  std::memset(out, ' ', kStartParamLen);
  value.copy(out, value.size());
  out[kStartParamLen] = '\0';
}

// 1. Crash report path and handler; the gate log writer becomes the shared layers' log.
Step InstallCrash(StartupState&) {
  SetCrashReportPath(texts::kCrashReportFile);
  InstallCrashHandler();
  InstallGateLogSink();
  return Step::Next;
}

// 2. The process-wide locks live with the process state (GateLocks); the run state starts.
Step InitLocks(StartupState&) {
  Globals().runState.store(kRunning);
  return Step::Next;
}

// 3. The configuration record from the registry.
Step ReadConfig(StartupState&) {
  GateGlobals& g = Globals();
  g.config = std::make_unique<GateConfig>();
  ReadGateConfig(*g.config);
  g.netType = g.config->NetType;
  g.noUserTime = g.config->NoUserTime;
  return Step::Next;
}

// 4. The table serial number "data\Serial.dat" (record tables).
Step ReadSerial(StartupState&) { return Step::NotBuilt; }

// 5. The installation folders (existing ones are fine).
Step MakeDirectories(StartupState&) {
  const std::string base = Globals().config->GatePath;
  for (const char* sub : {"", "Log", "Data", "Public", "Public\\Config", "GateLog"}) {
    std::error_code ec;
    std::filesystem::create_directories(platform::NativePath(base + sub), ec);
  }
  return Step::Next;
}

// 6. GatePath kept process-wide; the service log opened (the first line goes to the day's).
Step OpenServiceLog(StartupState&) {
  GateGlobals& g = Globals();
  std::snprintf(g.gatePath, sizeof g.gatePath, "%s", g.config->GatePath);
  if (g.log.Open(g.gatePath, std::string(g.gatePath) + texts::kServiceLogFile) < 0)
    WriteGateLog("%s", texts::kCannotOpenLog);
  return Step::Next;
}

// 7. Sockets need no library start-up here.
Step StartSockets(StartupState&) { return Step::Next; }

// 8. Welcome, then the ICMP echo functions (network helpers).
Step InitIcmp(StartupState&) {
  WriteGateLog("%s", texts::kWelcome);
  WriteGateLog("%s", texts::kInitIcmp);
  return Step::NotBuilt;
}

// 9. The Internet dial functions (network helpers).
Step InitWinInet(StartupState&) { return Step::NotBuilt; }

// 10. Start pending.
Step ReportPending(StartupState&) {
  return ReportStatusToSCMgr(svc::kStartPending, 0, 3000) ? Step::Next : Step::Fail;
}

// 11.
Step InitSslLib(StartupState&) {
  WriteGateLog("%s", texts::kInitSslLib);
  return Step::Next;
}

// 12. The start parameters.
Step TakeParams(StartupState& st) {
  if (TakeStartParams(st.args) == 1) return Step::Next;
  WriteStartError(texts::kBadStartParams);
  return Step::Fail;
}

// 13. The PIN against the PIN file (security layer).
Step CheckPin(StartupState&) { return Step::NotBuilt; }

struct StepEntry {
  const char* name;
  Step (*run)(StartupState&);
  // A step not built yet that later steps do not need is skipped with a log line;
  // any other ends the routine's start-up there.
  bool skippableUntilBuilt;
};

// The start-up order. To extend it, build the step's function and add its entry in place;
// still to come after "PIN check", in this order: secure context with certificate and key
// ("InitSslCtx ......"), start pending again, server and access lists, central login,
// route lists ("srvdir.conf"), the listening sockets with bind and listen, the stop and
// accept events with the reports up to running, the record tables, "Service is
// started!", the day's transaction log, the start time, the maintenance thread (set
// StartupState::maintenanceStarted), then the accept loop in place of WaitForStop and the
// shutdown steps T1-T4 before ShutdownTail.
constexpr StepEntry kSteps[] = {
    {"crash handler", InstallCrash, false},
    {"locks", InitLocks, false},
    {"configuration", ReadConfig, false},
    {"serial file", ReadSerial, true},
    {"directories", MakeDirectories, false},
    {"service log", OpenServiceLog, false},
    {"sockets", StartSockets, false},
    {"ICMP", InitIcmp, true},
    {"WinInet", InitWinInet, true},
    {"start pending", ReportPending, false},
    {"SSL library", InitSslLib, false},
    {"start parameters", TakeParams, false},
    {"PIN check", CheckPin, false},
};

// Stands in for the accept loop while the steps after `from` are missing: the service
// is reported running so that a stop reaches it, and the routine waits for the stop.
void WaitForStop(const char* from) {
  WriteGateLog(texts::kNotBuiltYet, from);
  platform::ManualResetEvent& stop = CreateStopEvent();
  ReportStatusToSCMgr(svc::kRunning, 0, 0);
  stop.Wait();
}

// What every path releases: events, configuration, secrets, crash handler, log.
void Release() {
  GateGlobals& g = Globals();
  // The start parameters are secrets: not left in memory after the gateway has stopped.
  explicit_bzero(g.adminPassword, sizeof g.adminPassword);
  explicit_bzero(g.pin, sizeof g.pin);
  explicit_bzero(g.devicePassword, sizeof g.devicePassword);
  g.log.Close();
  CloseStopEvent();
  g.config.reset();
  RemoveCrashHandler();
}

// T5, the common tail of the shutdown.
void ShutdownTail(StartupState& st) {
  GateGlobals& g = Globals();
  if (st.maintenanceStarted) {
    for (int i = 0; i < 90 && g.runState.load() != kMaintenanceDone; ++i) platform::Sleep(1000);
  }
  WriteGateLog("%s", texts::kServiceEnded);
  Release();
  std::printf("%s", texts::kEnd);
  std::fflush(stdout);
}

}  // namespace

int TakeStartParams(const std::vector<std::string>& args) {
  const bool debugLayout = args.size() >= 2 && (::strcasecmp(args[1].c_str(), "-debug") == 0 ||
                                                ::strcasecmp(args[1].c_str(), "/debug") == 0);
  const std::size_t first = debugLayout ? 2 : 1;
  const std::size_t count = args.size();
  const bool ok = debugLayout ? (count == 5 || count == 6) : (count == 4 || count == 5);
  if (!ok) return 0;
  GateGlobals& g = Globals();
  Pad8(g.siteCode, args[first]);
  Pad8(g.adminPassword, args[first + 1]);
  Pad8(g.pin, args[first + 2]);
  if (count > first + 3) Pad8(g.devicePassword, args[first + 3]);
  else g.devicePassword[0] = '\0';
  return 1;
}

void RunGateway(const std::vector<std::string>& args) {
  StartupState st{args};
  for (const StepEntry& step : kSteps) {
    switch (step.run(st)) {
      case Step::Next:
        continue;
      case Step::Fail:
        ShutdownTail(st);
        return;
      case Step::Return:
        Release();
        return;
      case Step::NotBuilt:
        if (step.skippableUntilBuilt) {
          WriteGateLog(texts::kStepSkipped, step.name);
          continue;
        }
        WaitForStop(step.name);
        ShutdownTail(st);
        return;
    }
  }
  WaitForStop("accept loop");
  ShutdownTail(st);
}

}  // namespace tevo::gateway
