#pragma once
// The process-wide tables and lists that start-up creates and the shutdown releases: the
// central server and address lists, the route lists of "srvdir.conf", the business-hall
// lists, the record tables with their serial number, the transaction log, the secure
// context and the new-certificate event. One instance, held by GateGlobals::tables while
// the gateway runs; every session and the maintenance thread read them from there.

#include <memory>

#include "gateway/central/address_tables.h"
#include "gateway/central/link_state.h"
#include "gateway/central/srv_dir.h"
#include "gateway/security/secure_context.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/yyt_rights.h"
#include "gateway/store/record_tables.h"
#include "gateway/store/table_serial.h"
#include "gateway/store/translog.h"
#include "platform/mutex.h"
#include "platform/sync.h"

namespace tevo::gateway {

struct GateTables {
  // Central server list and the access lists of "gateaddr.conf" (shared records: a picked
  // one stays readable while held), guarded by AddrListLock.
  ServerList servers GUARDED_BY(AddrListLock());
  AddrList logonAddrs GUARDED_BY(AddrListLock());       // "client", all servers: own logons
  AddrList sessionAddrs GUARDED_BY(AddrListLock());     // "server", all servers: sessions
  AddrList fastFtpAddrs GUARDED_BY(AddrListLock());     // "FastFtp", main server only
  AddrList httpServerAddrs GUARDED_BY(AddrListLock());  // "Wsyytclient", main server only

  // "srvdir.conf" (PtrServiceList, PtrLoginServiceList) and the routing lock that guards
  // them: the route choice reads them, the maintenance thread replaces them.
  mutable platform::Mutex routeLock;
  ServiceList serviceList GUARDED_BY(routeLock);
  LoginServiceList loginServiceList GUARDED_BY(routeLock);

  // "yytqx.conf" (PtrWsyytQxList), read-only after start-up.
  YytRightList yytRights;

  // The record tables (each under its own lock) and the table serial number.
  std::unique_ptr<store::TableSerial> serial;
  store::TableSet records;
  store::TableFiles tableFiles;

  // The day's transaction log (nullptr until start-up opens it).
  std::unique_ptr<store::TransLog> transLog;

  // The secure context of the central link; valid once start-up has built it.
  security::SecureContext secure;
  bool secureBuilt = false;
  int certGeneration = 0;

  // Set when the central side has delivered a new certificate (maintenance thread).
  platform::ManualResetEvent newCertEvent{false};

  // Start time, "%04d%02d%02d%02d%02d%02d".
  char startTime[kTimeStampLen + 1] = {};

};

}  // namespace tevo::gateway
