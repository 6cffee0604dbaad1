#pragma once
// The state the gateway really holds process-wide, in one place: the gate log writer, the
// configuration record, the start parameters, the stop event and run state, and the service
// status. Everything else belongs to a session or a list, each lock beside what it guards.

#include <atomic>
#include <cstdint>
#include <memory>

#include "gateway/admin/http_tunnel.h"
#include "gateway/security/running_pin.h"
#include "gateway/common/gate_config.h"
#include "gateway/service/gate_log.h"
#include "gateway/service/gate_tables.h"
#include "gateway/common/thread_set.h"
#include "gateway/service/login_places.h"
#include "platform/mutex.h"
#include "platform/service.h"
#include "platform/thread_set.h"
#include "platform/sync.h"

namespace tevo::gateway {

// Run state: 0 running, 1 stop requested, 2 maintenance thread finished.
inline constexpr int kRunning = 0;
inline constexpr int kStopRequested = 1;
inline constexpr int kMaintenanceDone = 2;

inline constexpr std::size_t kStartParamLen = 8;  // each taken to 8, space-padded

struct ServiceStatusState {
  mutable platform::Mutex lock;
  platform::service::StatusHandle handle GUARDED_BY(lock) = 0;
  platform::service::Status status GUARDED_BY(lock);
  std::uint32_t checkPoint GUARDED_BY(lock) = 1;

  std::uint32_t CurrentState() const EXCLUDES(lock) {
    platform::MutexLock hold(lock);
    return status.currentState;
  }
};

struct GateGlobals {
  // Debug flag: set by "-debug"; service status and event-log reports then do nothing.
  std::atomic<bool> debug{false};
  // Run state (kRunning, kStopRequested, kMaintenanceDone), read by every thread's loop.
  std::atomic<int> runState{kRunning};
  // The stop event while it exists (nullptr before start-up makes it and after it closes it).
  std::atomic<platform::ManualResetEvent*> stopEvent{nullptr};
  std::unique_ptr<platform::ManualResetEvent> stopEventStorage;  // kept for the process

  ServiceStatusState service;
  std::atomic<std::uint32_t> lastError{0};  // saved by the event-log report

  GateLog log;

  // Configuration (read once at start-up) and its process-wide copies.
  std::unique_ptr<GateConfig> config;
  std::int32_t netType = 0;
  std::int32_t noUserTime = 0;
  char gatePath[256] = {};

  // The tables and lists made by start-up (nullptr before it and after the shutdown).
  std::unique_ptr<GateTables> tables;

  // The client session threads, joined once they have ended (at the next hand-over and at
  // the shutdown); and the threads their owners gave up on (a session's login threads
  // still running when it ended, a maintenance thread that outlived its wait), joined at
  // the shutdown when they have ended by then, else named in the gate log.
  platform::ThreadSet sessionThreads;
  platform::ThreadSet abandonedThreads;

  // Start parameters, each exactly 8 bytes (space-padded) and NUL-terminated.
  char siteCode[kStartParamLen + 1] = {};
  char adminPassword[kStartParamLen + 1] = {};
  char pin[kStartParamLen + 1] = {};
  char devicePassword[kStartParamLen + 1] = {};
  // The running PIN: the PIN start parameter until a PIN change replaces it.
  security::RunningPin runningPin;
  // The connections still logging in, on every listener (MaxLoginConnections at a time).
  LoginPlaces loginPlaces;

  // The threads of the fast file-transfer sessions, joined at the shutdown.
  ThreadSet fastFtpThreads;
  // The business-hall tunnels (PtrHttpList) and their threads.
  admin::HttpTunnelTable httpTunnels;
};

GateGlobals& Globals();

// WriteGateLog on the gateway's one writer.
void WriteGateLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Points the shared layers' log (platform::SetLogSink) at the gate log writer.
void InstallGateLogSink();

// Makes the stop event (reset, or already set when a stop came first) and publishes it.
platform::ManualResetEvent& CreateStopEvent();
// Withdraws the stop event; later stop requests only set the run state.
void CloseStopEvent();

}  // namespace tevo::gateway
