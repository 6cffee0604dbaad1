#include "gateway/service/maintenance_start.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "gateway/central/address_tables.h"
#include "gateway/central/dialup.h"
#include "gateway/central/link_state.h"
#include "gateway/central/maint_texts.h"
#include "gateway/central/server_session.h"
#include "gateway/central/srv_dir.h"
#include "gateway/security/device_settings.h"
#include "gateway/service/crash_report.h"
#include "gateway/service/gate_config_reader.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/session_list.h"

namespace tevo::gateway {
namespace text = maint_text;
namespace {

constexpr int kNetDialUp = 1;
constexpr std::time_t kDaySeconds = 86400;

std::string ConfigFile(const char* gatePath, const char* name) {
  return std::string(gatePath) + "Public\\Config\\" + name;
}

// A table reloaded from its file into a fresh list and put in place in one step: a session
// that looks at the table sees the old records or the new ones, never a part.
template <typename List, typename Loader>
void Reload(List& live, Loader load, const std::string& pin, const store::TableFiles& files) {
  List fresh;
  load(fresh, pin, files);
  live.Assign(fresh.Snapshot());
}

class Maintenance {
 public:
  explicit Maintenance(const MaintParams& p) : p_(p) {
    FillMaintEnv(env_, p.siteCode, p.gatePassword, *p.config, *p.tables);
    tasks_ = MakeMaintenanceTasks(env_);
  }
  ~Maintenance() {
    explicit_bzero(p_.gatePassword, sizeof p_.gatePassword);
    explicit_bzero(p_.pin, sizeof p_.pin);
    explicit_bzero(env_.gatePassword, sizeof env_.gatePassword);
  }

  void Run() {
    GateGlobals& g = Globals();
    const std::time_t start = std::time(nullptr);
    userStart_ = dailyStart_ = srvDirStart_ = start;
    for (;;) {
      if (platform::ManualResetEvent* stop = g.stopEvent.load()) stop->Wait(std::chrono::milliseconds(1000));
      else platform::Sleep(1000);
      if (g.runState.load() != kRunning) return;
      Tick(std::time(nullptr));
    }
  }

 private:
  // The maintenance thread is the only one that replaces the server and address lists after
  // start-up, so it reads them here without their lock (the logon's picks take it); holding
  // it across a logon would keep every session from picking an address meanwhile.
  int Login(int mode, MsgBuf& msg) NO_THREAD_SAFETY_ANALYSIS {
    GateTables& t = *p_.tables;
    SSL_CTX* ctx = t.secureBuilt ? t.secure.ctx.get() : nullptr;
    return LoginToServers(msg, p_.siteCode, p_.gatePassword, ctx, t.servers, t.logonAddrs, mode, &tasks_);
  }

  void UserLists(MsgBuf& msg) {
    if (Login(2, msg) < 0) WriteGateLog(text::kUserListFailed, msg);
  }

  void Tick(std::time_t now) {
    GateTables& t = *p_.tables;
    char msg[kConnectMsgLen] = {};
    const bool lineUp = p_.netType != kNetDialUp || LinkState().DialConnection.load() != 0;
    if (lineUp) {
      if (now - userStart_ >= p_.reGetUserInfoTime) {
        userStart_ = now;
        const int r = Login(2, msg);
        if (r < 0) WriteGateLog(text::kUserListFailed, msg);
        if (r == 1) usersFetched_ = true;
      }
      if (now - dailyStart_ >= kDaySeconds) {
        WriteGateLog("%s", text::kTryAddress);
        dailyStart_ = now;
        const int a = Login(1, msg);
        if (a == 2) WriteGateLog("%s", text::kAddressFetchFailed);
        if (a == 3) WriteGateLog("%s", text::kAddressFetched);
        WriteGateLog("%s", text::kTryGateAddr);
        const int g = Login(4, msg);
        if (g == 1) {
          gateAddrFetched_ = true;
          WriteGateLog("%s", text::kGateAddrFetched);
        } else if (g == -1) {
          WriteGateLog("%s", text::kGateAddrFailed);
        }
        WriteGateLog("%s", text::kTryServerInfo);
        const int s = Login(5, msg);
        if (s == 1) {
          serverInfoFetched_ = true;
          WriteGateLog("%s", text::kServerInfoFetched);
        } else if (s == -1) {
          WriteGateLog("%s", text::kServerInfoFailed);
        }
      }
      if (now - srvDirStart_ >= p_.reGetSrvDirTime) {
        WriteGateLog("%s", text::kTrySrvDir);
        srvDirStart_ = now;
        const int r = Login(3, msg);
        if (r == 1) {
          srvDirFetched_ = true;
          WriteGateLog("%s", text::kSrvDirFetched);
        } else if (r == -1) {
          WriteGateLog("%s", text::kSrvDirFailed);
        }
      }
    }
    // New tables, once nobody is logged in.
    if (usersFetched_ && SessionCount() == 0) {
      WriteGateLog("%s", text::kTryUserLists);
      UserLists(msg);
      const std::string pin = Globals().runningPin.Get();
      store::TableSet& r = t.records;
      Reload(r.users, store::LoadUserTable, pin, t.tableFiles);
      Reload(r.userRights, store::LoadUserRightTable, pin, t.tableFiles);
      Reload(r.groups, store::LoadGroupTable, pin, t.tableFiles);
      Reload(r.groupRights, store::LoadGroupRightTable, pin, t.tableFiles);
      Reload(r.userFileRights, store::LoadUserFtpRightTable, pin, t.tableFiles);
      Reload(r.groupFileRights, store::LoadGroupFtpRightTable, pin, t.tableFiles);
      usersFetched_ = false;
    }
    if (gateAddrFetched_ || (serverInfoFetched_ && SessionCount() == 0)) {
      WriteGateLog("%s", text::kLoadGateAddr);
      gateAddrFetched_ = serverInfoFetched_ = false;
      ReloadAddressLists();
    }
    if (srvDirFetched_) {
      WriteGateLog("%s", text::kLoadSrvDir);
      srvDirFetched_ = false;
      ReloadSrvDir(SrvDirPath(Globals().gatePath).c_str(), &t.serviceList, &t.loginServiceList, t.routeLock);
    }
    IdleHangUp(now);
  }

  void ReloadAddressLists() {
    GateTables& t = *p_.tables;
    const char* gatePath = Globals().gatePath;
    const std::string info = ConfigFile(gatePath, "serverinfo.conf");
    const std::string addr = ConfigFile(gatePath, "gateaddr.conf");
    platform::CriticalSectionLock guard(AddrListLock());
    LoadServerList(info.c_str(), addr.c_str(), p_.netType, &t.servers);
    LoadAddressList(addr.c_str(), p_.netType, "client", t.servers, &t.logonAddrs, 0);
    LoadAddressList(addr.c_str(), p_.netType, "server", t.servers, &t.sessionAddrs, 0);
    LoadAddressList(addr.c_str(), p_.netType, "FastFtp", t.servers, &t.fastFtpAddrs, 1);
  }

  void IdleHangUp(std::time_t now) {
    CentralLinkState& link = LinkState();
    const auto last = static_cast<std::time_t>(link.LastNetTime.load());
    const int noUser = Globals().noUserTime;
    if (!IdleHangUpDue(p_.netType, now, last, p_.disConnectTime, SessionCount(), noUser)) return;
    WriteGateLog("%s", text::kTimerHappened);
    std::printf(text::kTimerConsole, static_cast<int>(now), static_cast<int>(last), p_.disConnectTime, noUser);
    std::fflush(stdout);
    DoHangUp();
    link.LastNetTime.store(static_cast<std::uint32_t>(now));
  }

  MaintParams p_;
  MaintEnv env_;
  LoginTasks tasks_;
  std::time_t userStart_ = 0, dailyStart_ = 0, srvDirStart_ = 0;
  bool usersFetched_ = false, gateAddrFetched_ = false, serverInfoFetched_ = false, srvDirFetched_ = false;
};

void MaintenanceThread(const MaintParams& params) {
  ThreadCrashStack crashStack;
  {
    Maintenance m(params);
    m.Run();
  }
  Globals().runState.store(kMaintenanceDone);
}

}  // namespace

void FillMaintEnv(MaintEnv& env, const char* siteCode, const char* gatePassword, const GateConfig& cfg,
                  GateTables& tables) {
  env.gatePath = cfg.GatePath;
  std::snprintf(env.siteCode, sizeof env.siteCode, "%s", siteCode);
  std::snprintf(env.gatePassword, sizeof env.gatePassword, "%s", gatePassword);
  env.readValue = [](const char* name, char* buf, std::size_t cap) { return ReadConfigString(name, buf, cap); };
  env.writeValue = [](const char* name, const char* value) { return WriteConfigString(name, value); };
  env.withPin = [](const std::function<bool(const std::string&)>& save) {
    return Globals().runningPin.WithPin([&](const auto& pin) { return save(std::string(pin)); });
  };
  env.tableFiles = tables.tableFiles;
  if (env.tableFiles.gatePath.empty()) env.tableFiles = store::TableFiles{cfg.GatePath, tables.serial.get(), nullptr};
  env.fastFtpAddrs = &tables.fastFtpAddrs;
  env.deviceName = security::ReadDeviceSettings(security::DeviceSettingsPath(cfg.GatePath)).device;
  if (tables.secureBuilt) env.deviceInfo = tables.secure.deviceInfo;
}

bool IdleHangUpDue(int netType, std::time_t now, std::time_t lastNet, int disConnectMinutes, int sessions,
                   int noUserSeconds) {
  if (netType != kNetDialUp) return false;
  const std::time_t idle = now - lastNet;
  return idle >= static_cast<std::time_t>(disConnectMinutes) * 60 || (sessions == 0 && idle >= noUserSeconds);
}

bool StartMaintenanceThread(const MaintParams& params, std::thread& thread) {
  try {
    thread = std::thread(MaintenanceThread, params);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tevo::gateway
