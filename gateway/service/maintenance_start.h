#pragma once
// The maintenance thread's parameter block and its start. The thread itself (schedules of
// the user-list, address-file and configuration updates, list reloads, idle hang-up) is
// not built yet: StartMaintenanceThread starts a stand-in that only waits for the stop
// request and then sets run state 2, which the shutdown waits for.

#include <cstdint>
#include <thread>

#include "gateway/common/gate_config.h"
#include "gateway/service/gate_tables.h"

namespace tevo::gateway {

// MaintParams, filled by start-up in the order the system keeps them.
struct MaintParams {
  char siteCode[9] = {};
  char gatePassword[9] = {};
  char pin[9] = {};
  GateConfig* config = nullptr;
  GateTables* tables = nullptr;  // SSL context, address lists, srvdir lists, record tables
  std::int32_t netType = 0;
  std::int32_t disConnectTime = 0;     // minutes
  std::int32_t reGetUserInfoTime = 0;  // seconds
  std::int32_t reGetSrvDirTime = 0;    // seconds
};

// Starts the thread (joinable, owned by the caller). false when it could not be started.
bool StartMaintenanceThread(const MaintParams& params, std::thread& thread);

}  // namespace tevo::gateway
