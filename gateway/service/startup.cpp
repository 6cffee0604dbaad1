#include "gateway/service/startup.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "gateway/admin/pin_service.h"
#include "gateway/central/dialup.h"
#include "gateway/central/link_state.h"
#include "gateway/central/ping.h"
#include "gateway/central/server_session.h"
#include "gateway/central/sig_log.h"
#include "gateway/security/file_switch.h"
#include "gateway/security/pin_file.h"
#include "gateway/service/accept_handoff.h"
#include "gateway/service/accept_loop.h"
#include "gateway/service/crash_report.h"
#include "gateway/service/gate_config_reader.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/listeners.h"
#include "gateway/service/maintenance_start.h"
#include "gateway/service/service_entry.h"
#include "gateway/service/service_texts.h"
#include "gateway/service/session_list.h"
#include "gateway/service/supervisor_notify.h"
#include "gateway/store/ext_rights.h"
#include "platform/file_transaction.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "protocol/chunk_pool.h"
#include "platform/service.h"

namespace tevo::gateway {
namespace svc = platform::service;
namespace {

// What a step tells the routine.
enum class Step {
  Next,    // go on with the next step
  Fail,    // start-up failed: skip to the common tail of the shutdown (T5)
  Return,  // start-up failed: return at once (only what was taken is released)
};

// What start-up has brought up so far, for the accept loop and the shutdown.
struct StartupState {
  const std::vector<std::string>& args;
  GateListeners listeners;
  std::thread maintenance;
  // What the recovery of an interrupted site install did, told once the log is open.
  platform::FileTransaction::Outcome installRecovery = platform::FileTransaction::Outcome::Nothing;
  std::string installRecoveryError;
};

constexpr std::uint32_t kStartWaitHintMs = 3000;
constexpr int kMaintenanceWaitSeconds = 90;

void Pad8(char (&out)[kStartParamLen + 1], std::string_view value) {
  value = value.substr(0, kStartParamLen);
  std::memset(out, ' ', kStartParamLen);
  value.copy(out, value.size());
  out[kStartParamLen] = '\0';
}

GateTables& Tables() { return *Globals().tables; }
const char* GatePath() { return Globals().gatePath; }
std::string ConfigFile(const char* name) { return std::string(GatePath()) + "Public\\Config\\" + name; }

bool Pending() { return ReportStatusToSCMgr(svc::kStartPending, 0, kStartWaitHintMs); }

// 1. Crash report path and handler; the gate log writer becomes the shared layers' log.
Step InstallCrash(StartupState&) {
  SetCrashReportPath(texts::kCrashReportFile);
  InstallCrashHandler();
  InstallGateLogSink();
  return Step::Next;
}

// An install that a crash interrupted is finished or undone before any of its files or
// registry values is read.
Step RecoverInstall(StartupState& st) {
  st.installRecovery = platform::FileTransaction::Recover(platform::InstallJournalPath(), st.installRecoveryError);
  return Step::Next;
}

// Says in the log what the recovery did; a journal that could not be recovered leaves the
// files in an unknown state, so the gateway does not start on them.
Step ReportInstallRecovery(StartupState& st) {
  using Outcome = platform::FileTransaction::Outcome;
  switch (st.installRecovery) {
    case Outcome::Nothing: break;
    case Outcome::RolledBack: WriteGateLog("%s", texts::kInstallRolledBack); break;
    case Outcome::Completed: WriteGateLog("%s", texts::kInstallCompleted); break;
    case Outcome::Failed:
      WriteGateLog(texts::kInstallNotRecovered, st.installRecoveryError.c_str());
      WriteStartError(texts::kReasonInstallNotRecovered);
      return Step::Fail;
  }
  return Step::Next;
}

// 2. Each lock lives beside the data it guards, made with it; the run state starts.
Step InitLocks(StartupState&) {
  Globals().runState.store(kRunning);
  return Step::Next;
}

// 3. The configuration record from the registry, and the tables' home. The central link
// gets the service's stop flag and configuration readers.
Step ReadConfig(StartupState&) {
  GateGlobals& g = Globals();
  g.config = std::make_unique<GateConfig>();
  ReadGateConfig(*g.config);
  g.loginPlaces.SetLimit(g.config->MaxLoginConnections);
  g.netType = g.config->NetType;
  g.noUserTime = g.config->NoUserTime;
  g.tables = std::make_unique<GateTables>();

  LinkEnv env;
  env.stopRequested = [] { return Globals().runState.load() != kRunning; };
  env.readConfig = [](GateConfig& cfg) { return ReadGateConfig(cfg); };
  env.readProxy = [](ProxyConfig& proxy) { return ReadProxyConfig(proxy); };
  InstallLinkEnv(std::move(env));
  // Threads that share a large packet's cipher chunks: "ChunkThreads" (0 or absent: as many
  // as the CPUs give, 1: each packet on its session's thread alone).
  std::uint32_t chunkThreads = 0;
  if (platform::registry::ReadDword(kGateRegKey, kChunkThreadsValue, chunkThreads) == 1)
    protocol::SetChunkThreads(static_cast<int>(std::min<std::uint32_t>(chunkThreads, 64)));
  return Step::Next;
}

// 4. The table serial number. It lives with the tables in "Data" of GatePath (not in the
// current directory, which differs between the service and the debug mode).
Step ReadSerial(StartupState&) {
  GateTables& t = Tables();
  t.serial = std::make_unique<store::TableSerial>(std::string(Globals().config->GatePath) + "Data\\Serial.dat");
  t.serial->Read();
  return Step::Next;
}

// 5. The installation folders (existing ones are fine).
Step MakeDirectories(StartupState&) {
  const std::string base = Globals().config->GatePath;
  for (const char* sub : {"", "Log", "Data", "Public", "Public\\Config", "GateLog"}) {
    std::error_code ec;
    std::filesystem::create_directories(platform::NativePath(base + sub), ec);
  }
  return Step::Next;
}

// 6. GatePath kept process-wide (also for the signature log, before any session can verify
// a reply); the service log opened (the first line goes to the day's).
Step OpenServiceLog(StartupState&) {
  GateGlobals& g = Globals();
  std::snprintf(g.gatePath, sizeof g.gatePath, "%s", g.config->GatePath);
  GateSigLog().SetGatePath(g.gatePath);
  if (g.log.Open(g.gatePath, std::string(g.gatePath) + texts::kServiceLogFile) < 0)
    WriteGateLog("%s", texts::kCannotOpenLog);
  return Step::Next;
}

// 7. Sockets need no library start-up here.
Step StartSockets(StartupState&) { return Step::Next; }

// 8. Welcome, then the ICMP echo functions (network helpers).
Step InitIcmpStep(StartupState&) {
  WriteGateLog("%s", texts::kWelcome);
  WriteGateLog("%s", texts::kInitIcmp);
  if (InitIcmp() == 1) return Step::Next;
  Globals().log.Close();
  WriteGateLog("%s", texts::kIcmpError);
  WriteStartError(texts::kReasonIcmp);
  return Step::Return;
}

// 9. The Internet dial functions; without them dialling goes the dial-up way.
Step InitWinInetStep(StartupState&) {
  WriteGateLog("%s", texts::kInitWinInet);
  if (InitWinInet() != 1) WriteGateLog("%s", texts::kWinInetFailed);
  return Step::Next;
}

// 10. Start pending.
Step ReportPending(StartupState&) { return Pending() ? Step::Next : Step::Fail; }

// 11. (The secure-transport library itself starts with the secure context, step 14.)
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

// 13. The PIN against the PIN file.
Step CheckPinStep(StartupState&) {
  GateGlobals& g = Globals();
  // A PIN change cut short is finished (committed) or undone first, so the PIN file and
  // the tables are under one PIN.
  switch (security::RecoverFileSwitch(admin::PinSwitchJournal(g.gatePath))) {
    case security::kSwitchCompleted: WriteGateLog("%s", texts::kPinSwitchCompleted); break;
    case security::kSwitchRolledBack: WriteGateLog("%s", texts::kPinSwitchRolledBack); break;
    case security::kSwitchStuck: WriteGateLog("%s", texts::kPinSwitchStuck); break;
    default: break;
  }
  switch (security::CheckPin(security::PinFilePath(g.gatePath), g.pin)) {
    case security::kPinOk:
      g.runningPin.Set(g.pin);
      return Step::Next;
    case security::kPinFileMissing:
      WriteGateLog("%s", texts::kPinNotInitialised);
      WriteStartError(texts::kPinNotInitialised);
      return Step::Return;
    case security::kPinFileDamaged:
      WriteGateLog("%s", texts::kPinFileDamaged);
      WriteStartError(texts::kPinFileDamaged);
      return Step::Return;
    default:
      WriteGateLog("%s", texts::kPinWrongLog);
      WriteStartError(texts::kReasonPinWrong);
      return Step::Return;
  }
}

// 14. The secure context: engine, certificate of this site, private key, TLS context.
Step InitSslCtx(StartupState&) {
  GateGlobals& g = Globals();
  GateTables& t = Tables();
  WriteGateLog("%s", texts::kInitSslCtx);
  const security::StartErrorReport report = [](std::string_view reason) { WriteStartError(reason); };
  if (security::InitSecureContext(g.siteCode, g.pin, g.devicePassword, *g.config, &t.secure, &t.certGeneration,
                                  report) != 0) {
    WriteGateLog("%s", texts::kInitSslCtxError);
    WriteGateLog("%s", texts::kSslInitFailed);
    g.log.Close();
    return Step::Return;
  }
  t.secureBuilt = true;
  WriteGateLog("%s", texts::kInitSslCtxOk);
  return Step::Next;
}

// 15.
Step ReportPendingAgain(StartupState&) { return Pending() ? Step::Next : Step::Fail; }

// When "serverinfo.conf" is missing: the built-in central server at HalvikIp:HalvikPort,
// as the main server, for the logon and the session addresses.
void UseDefaultServer() {
  const GateConfig& cfg = *Globals().config;
  GateTables& t = Tables();
  std::shared_ptr<ServerInfo> server = NewServerInfo();
  std::shared_ptr<ServerAddr> logon = NewServerAddr();
  std::shared_ptr<ServerAddr> session = NewServerAddr();
  if (server == nullptr || logon == nullptr || session == nullptr) return;
  std::snprintf(server->id, sizeof server->id, "%-10s", kDefaultServerId);
  server->mainFlag = 1;
  for (ServerAddr* a : {logon.get(), session.get()}) {
    std::snprintf(a->ip, sizeof a->ip, "%s", cfg.HalvikIp);
    a->port = cfg.HalvikPort;
    std::snprintf(a->serverId, sizeof a->serverId, "%s", server->id);
  }
  platform::CriticalSectionLock guard(AddrListLock());
  t.servers.AddHead(server);
  t.logonAddrs.AddHead(logon);
  t.sessionAddrs.AddHead(session);
  WriteGateLog(texts::kDefaultServerUsed, server->id, cfg.HalvikIp, cfg.HalvikPort);
}

// 16. The central-server list and the logon and fast-file address lists.
Step LoadServerLists(StartupState&) {
  GateTables& t = Tables();
  const std::string info = ConfigFile("serverinfo.conf");
  const std::string addr = ConfigFile("gateaddr.conf");
  const int netType = Globals().netType;
  const bool haveInfo = FileExists(info) == 1;
  if (!haveInfo) WriteGateLog(texts::kNoServerInfo, info.c_str());
  platform::CriticalSectionLock guard(AddrListLock());
  LoadServerList(info.c_str(), addr.c_str(), netType, &t.servers);
  LoadAddressList(addr.c_str(), netType, "client", t.servers, &t.logonAddrs, 0);
  LoadAddressList(addr.c_str(), netType, "FastFtp", t.servers, &t.fastFtpAddrs, 1);
  if (!haveInfo) UseDefaultServer();
  return Step::Next;
}

// 17. One logon to the central side (the main server first) with the tasks of the start-up
// mode: device report, user lists, address file, then the configuration files.
Step LoginCentral(StartupState&) {
  GateGlobals& g = Globals();
  GateTables& t = Tables();
  char msg[kConnectMsgLen] = {};
  MaintEnv env;
  FillMaintEnv(env, g.siteCode, g.adminPassword, *g.config, t);
  const LoginTasks tasks = MakeMaintenanceTasks(env);
  int r = 0;
  {
    // Nothing else reads or replaces the lists yet; the logon's own picks take the lock again.
    platform::CriticalSectionLock guard(AddrListLock());
    r = LoginToServers(msg, g.siteCode, g.adminPassword, t.secure.ctx.get(), t.servers, t.logonAddrs, 0, &tasks);
  }
  explicit_bzero(env.gatePassword, sizeof env.gatePassword);
  if (r < 0) {
    WriteStartError(std::string(msg) + "\r\n");
    return Step::Fail;
  }
  return Step::Next;
}

// 18. The session addresses and the route lists of "srvdir.conf".
Step LoadRouteLists(StartupState&) {
  GateGlobals& g = Globals();
  GateTables& t = Tables();
  {
    const std::string addr = ConfigFile("gateaddr.conf");
    platform::CriticalSectionLock guard(AddrListLock());
    if (t.sessionAddrs.GetCount() == 0)
      LoadAddressList(addr.c_str(), g.netType, "server", t.servers, &t.sessionAddrs, 0);
  }
  platform::MutexLock guard(t.routeLock);
  if (LoadSrvDir(SrvDirPath(g.gatePath).c_str(), &t.serviceList, &t.loginServiceList) != 1) {
    WriteGateLog("%s", texts::kMallocServiceList);
    return Step::Fail;
  }
  return Step::Next;
}

// 19. The listening sockets and the business-hall lists.
Step CreateListeners(StartupState& st) {
  GateGlobals& g = Globals();
  GateTables& t = Tables();
  SetListenerPorts(*g.config, st.listeners);
  if (CreateClientSockets(st.listeners) != 1) return Step::Fail;
  {
    platform::CriticalSectionLock guard(AddrListLock());
    LoadAddressList(ConfigFile("gateaddr.conf").c_str(), g.netType, "Wsyytclient", t.servers, &t.httpServerAddrs,
                    1);
  }
  if (LoadYytRights(YytRightsPath(g.gatePath).c_str(), &t.yytRights) != 1) {
    WriteGateLog("%s", texts::kMallocWsyytQxList);
    return Step::Fail;
  }
  return CreateBusinessHallSocket(st.listeners) == 1 ? Step::Next : Step::Fail;
}

// 20.
Step Listen(StartupState& st) { return BindAndListen(st.listeners) == 1 ? Step::Next : Step::Fail; }

// 21. The stop event and the reports up to running. (The accept events of the system are
// the listening sockets themselves here.)
Step ReportRunning(StartupState&) {
  if (!Pending()) return Step::Fail;
  CreateStopEvent();
  if (!Pending()) {
    WriteGateLog("%s", texts::kReportAfterStopEvent);
    return Step::Fail;
  }
  if (!Pending()) {
    WriteGateLog("%s", texts::kReportAfterGateEvent);
    return Step::Fail;
  }
  if (!ReportStatusToSCMgr(svc::kRunning, 0, 0)) {
    WriteGateLog("%s", texts::kReportRunning);
    return Step::Fail;
  }
  return Step::Next;
}

// 22. The record tables under the PIN: users, user rights, groups, group rights, user and
// group file rights, then the extended file rights.
Step LoadTables(StartupState&) {
  GateGlobals& g = Globals();
  GateTables& t = Tables();
  t.tableFiles = store::TableFiles{g.gatePath, t.serial.get(), nullptr};
  store::LoadAllTables(t.records, g.runningPin.Get(), t.tableFiles);
  store::LoadExtRightTable(t.records.extRights, t.tableFiles);
  return Step::Next;
}

// 23.
Step Started(StartupState&) {
  WriteGateLog("%s", texts::kServiceStarted);
  NotifyReady();
  Tables().newCertEvent.Reset();
  return Step::Next;
}

// 24. The day's transaction log; without it the gateway runs on ("LogOpen error!").
Step OpenTransLog(StartupState&) {
  GateTables& t = Tables();
  t.transLog = std::make_unique<store::TransLog>(Globals().gatePath);
  // Requests are logged or the gateway does not serve them: no log is a start-up failure.
  if (t.transLog->Start() != 1) {
    WriteStartError(texts::kReasonNoTransLog);
    return Step::Fail;
  }
  return Step::Next;
}

// 25.
Step KeepStartTime(StartupState&) {
  MakeTimeStamp(Tables().startTime);
  return Step::Next;
}

// 26. The maintenance thread.
Step StartMaintenance(StartupState& st) {
  GateGlobals& g = Globals();
  MaintParams p;
  std::memcpy(p.siteCode, g.siteCode, sizeof p.siteCode);
  std::memcpy(p.gatePassword, g.adminPassword, sizeof p.gatePassword);
  std::memcpy(p.pin, g.pin, sizeof p.pin);
  p.config = g.config.get();
  p.tables = g.tables.get();
  p.netType = g.netType;
  p.disConnectTime = g.config->DisConnectTime;
  p.reGetUserInfoTime = g.config->ReGetUserInfoTime;
  p.reGetSrvDirTime = g.config->ReGetSrvDirTime;
  const bool started = StartMaintenanceThread(p, st.maintenance);
  explicit_bzero(p.gatePassword, sizeof p.gatePassword);
  explicit_bzero(p.pin, sizeof p.pin);
  return started ? Step::Next : Step::Fail;
}

using StepFn = Step (*)(StartupState&);

// The start-up order.
constexpr StepFn kSteps[] = {
    InstallCrash,    RecoverInstall, InitLocks,        ReadConfig,         ReadSerial,      MakeDirectories,
    OpenServiceLog,  ReportInstallRecovery,
    StartSockets,    InitIcmpStep,   InitWinInetStep,  ReportPending,      InitSslLib,      TakeParams,
    CheckPinStep,    InitSslCtx,     ReportPendingAgain, LoadServerLists,  LoginCentral,    LoadRouteLists,
    CreateListeners, Listen,         ReportRunning,    LoadTables,         Started,         OpenTransLog,
    KeepStartTime,   StartMaintenance,
};

// T1-T4, after the accept loop.
void ShutdownServing(StartupState& st) {
  GateTables& t = Tables();
  st.listeners.CloseAll();  // T1
  EndAllConnections();      // T2
  if (t.secureBuilt) {      // T3
    // The context itself is freed once the maintenance thread, which logs on with it, has
    // ended (Release): freed here it could vanish under a logon in progress.
    WriteGateLog("%s", texts::kSslEnvFreeStart);
    WriteGateLog("%s", texts::kSslEnvFreeEnd);
    WriteGateLog("%s", texts::kSslEndEnd);
  }
  WriteGateLog("%s", texts::kNormalEnd);  // T4
  WriteGateLog(texts::kLogCloseIn, static_cast<void*>(t.transLog.get()));
  if (t.transLog) t.transLog->Close();
  WriteGateLog("%s", texts::kLogCloseOut);
}

// What every path releases: secure context, events, lists, configuration, secrets, crash
// handler, log. keepShared: the maintenance thread or a session did not finish and still
// reads the tables and the configuration, so they stay.
void Release(StartupState& st, bool keepShared) {
  GateGlobals& g = Globals();
  st.listeners.CloseAll();
  // A thread still running (keepShared) may still use the secure context: it stays too.
  if (!keepShared && g.tables && g.tables->secureBuilt) {
    security::EndSecureContext(&g.tables->secure);
    g.tables->secureBuilt = false;
  }
  CloseStopEvent();
  security::ReleaseSslLocks();
  if (!keepShared) {
    g.tables.reset();
    g.config.reset();
  }
  // The start parameters are secrets: not left in memory after the gateway has stopped.
  explicit_bzero(g.adminPassword, sizeof g.adminPassword);
  explicit_bzero(g.pin, sizeof g.pin);
  explicit_bzero(g.devicePassword, sizeof g.devicePassword);
  g.runningPin.Set("");
  RemoveCrashHandler();
}

// T5, the common tail of the shutdown.
void ShutdownTail(StartupState& st) {
  GateGlobals& g = Globals();
  bool maintenanceEnded = true;
  if (st.maintenance.joinable()) {
    for (int i = 0; i < kMaintenanceWaitSeconds && g.runState.load() != kMaintenanceDone; ++i) platform::Sleep(1000);
    maintenanceEnded = g.runState.load() == kMaintenanceDone;
    if (maintenanceEnded) {
      st.maintenance.join();
    } else {
      WriteGateLog(texts::kMaintenanceLeft, kMaintenanceWaitSeconds);
      g.abandonedThreads.Adopt(std::move(st.maintenance),
                               [] { return Globals().runState.load() == kMaintenanceDone; });
    }
  }
  // The threads that have ended are joined; the rest are named and end by themselves.
  const int sessionsLeft = g.sessionThreads.JoinFinished();
  if (sessionsLeft > 0) WriteGateLog(texts::kSessionThreadsLeft, sessionsLeft);
  if (const int late = g.abandonedThreads.JoinFinished(); late > 0) WriteGateLog(texts::kLateThreadsLeft, late);
  DoHangUp();
  WriteGateLog("%s", texts::kServiceEnded);
  g.log.Close();
  // A session that outlived the end of all sessions still reads the tables: they stay.
  Release(st, !maintenanceEnded || sessionsLeft > 0 || SessionCount() > 0);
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

int RunGateway(const std::vector<std::string>& args) {
  StartupState st{args, {}, {}, platform::FileTransaction::Outcome::Nothing, {}};
  for (StepFn step : kSteps) {
    switch (step(st)) {
      case Step::Next:
        continue;
      case Step::Fail:
        ShutdownTail(st);
        return 0;
      case Step::Return:
        Globals().log.Close();
        Release(st, false);
        return 0;
    }
  }
  // 27. The accept loop, until the stop event (or a failed session allocation).
  if (RunAcceptLoop(st.listeners, *Globals().stopEvent.load(), Tables().newCertEvent) < 0) {
    // A session's lists could not be allocated: the gateway stops as on a stop request.
    Globals().runState.store(kStopRequested);
    Globals().stopEvent.load()->Set();
  }
  ShutdownServing(st);
  ShutdownTail(st);
  return 1;
}

}  // namespace tevo::gateway
