#pragma once
// The maintenance thread: its parameter block, its start, and the environment its tasks
// (and the start-up's mode 0) run in. Once a second it starts the updates that are due
// (user lists every ReGetUserInfoTime seconds, the service table every ReGetSrvDirTime,
// the address file, "gateaddr.conf" and "serverinfo.conf" daily), reloads the in-memory
// lists and tables when new ones have arrived, and hangs up an idle dial-up line.

#include <cstdint>
#include <ctime>
#include <thread>

#include "gateway/central/maint_tasks.h"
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

// The tasks' environment from the gateway's configuration, tables and start parameters.
void FillMaintEnv(MaintEnv& env, const char* siteCode, const char* gatePassword, const GateConfig& cfg,
                  GateTables& tables);

// Whether the idle dial-up line is to be hung up now (dial-up network type only).
bool IdleHangUpDue(int netType, std::time_t now, std::time_t lastNet, int disConnectMinutes, int sessions,
                   int noUserSeconds);

// Starts the thread (joinable, owned by the caller). false when it could not be started.
bool StartMaintenanceThread(const MaintParams& params, std::thread& thread);

}  // namespace tevo::gateway
