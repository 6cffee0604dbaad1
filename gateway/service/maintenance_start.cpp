#include "gateway/service/maintenance_start.h"

#include <strings.h>

#include <chrono>
#include <system_error>

#include "gateway/service/gate_globals.h"
#include "gateway/service/service_texts.h"

namespace tevo::gateway {
namespace {

// Stand-in for the maintenance thread, which is not built yet: it runs no task, wakes once
// a second like the real one and, once the stop is asked for (run state 1), sets run
// state 2 and ends.
void MaintenanceStandIn(MaintParams params) {
  GateGlobals& g = Globals();
  while (g.runState.load() == kRunning) {
    if (platform::ManualResetEvent* stop = g.stopEvent.load()) {
      stop->Wait(std::chrono::milliseconds(1000));
    } else {
      platform::Sleep(1000);
    }
  }
  explicit_bzero(params.gatePassword, sizeof params.gatePassword);
  explicit_bzero(params.pin, sizeof params.pin);
  g.runState.store(kMaintenanceDone);
}

}  // namespace

bool StartMaintenanceThread(const MaintParams& params, std::thread& thread) {
  WriteGateLog("%s", texts::kMaintenanceNotBuilt);
  try {
    thread = std::thread(MaintenanceStandIn, params);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tevo::gateway
