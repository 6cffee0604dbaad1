// The maintenance thread's writer for its kill test: runs the maintenance tasks of a full
// cycle (mode 0: device report, user lists into the six tables and their version file,
// the address file, then srvdir.conf, gateaddr.conf and serverinfo.conf over the fast
// channel) against the simulated central side, cycle after cycle, until it is killed.
// Nothing is remembered between cycles (every registry value reads as missing, writes go
// nowhere: the registry's writer has its own kill test), so every cycle fetches and
// replaces every file. The count of whole cycles goes into the 8-byte ACKFILE (a shared
// mapping); READYFD gets one byte once the secure context is up, before the first cycle.
//   tevo_test_maint_writer SITE PASSWORD PIN DEVICEPASSWORD PORT FASTPORT ACKFILE READYFD
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gateway/central/maint_tasks.h"
#include "gateway/central/server_session.h"
#include "gateway/security/secure_context.h"
#include "gateway/store/table_serial.h"
#include "tests/support/ack_counter.h"

namespace {

using namespace tevo::gateway;

constexpr char kGatePath[] = "c:\\Tevo2000\\";
constexpr char kMainServer[] = "HALVIK0001";

std::shared_ptr<ServerAddr> Address(int port) {
  auto a = std::make_shared<ServerAddr>();
  std::snprintf(a->ip, sizeof a->ip, "127.0.0.1");
  a->port = port;
  std::snprintf(a->serverId, sizeof a->serverId, "%-10s", kMainServer);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s SITE PASSWORD PIN DEVICEPASSWORD PORT FASTPORT ACKFILE READYFD\n", argv[0]);
    return 2;
  }
  const char* site = argv[1];
  const char* password = argv[2];
  const std::string pin = argv[3];
  long long* cycles = tevo::testing::MapAckCounter(argv[7]);
  if (cycles == nullptr) return 2;

  GateConfig config{};
  std::snprintf(config.GatePath, sizeof config.GatePath, "%s", kGatePath);
  security::SecureContext sc;
  if (security::InitSecureContext(site, pin.c_str(), argv[4], config, &sc, nullptr, {}) != 0) {
    std::fprintf(stderr, "no secure context\n");
    return 2;
  }
  ServerList servers;
  auto main = std::make_shared<ServerInfo>();
  std::snprintf(main->id, sizeof main->id, "%-10s", kMainServer);
  main->mainFlag = 1;
  servers.AddHead(main);
  AddrList logonAddrs, fastAddrs;
  logonAddrs.AddHead(Address(std::atoi(argv[5])));
  fastAddrs.AddHead(Address(std::atoi(argv[6])));
  store::TableSerial serial(std::string(kGatePath) + "Data\\Serial.dat");
  serial.Read();

  MaintEnv env;
  env.gatePath = kGatePath;
  std::snprintf(env.siteCode, sizeof env.siteCode, "%s", site);
  std::snprintf(env.gatePassword, sizeof env.gatePassword, "%s", password);
  env.readValue = [](const char*, char*, std::size_t) { return 0; };
  env.writeValue = [](const char*, const char*) { return 1; };
  env.withPin = [&pin](const std::function<bool(const std::string&)>& save) { return save(pin); };
  env.tableFiles = store::TableFiles{kGatePath, &serial, nullptr};
  env.fastFtpAddrs = &fastAddrs;
  env.deviceName = sc.deviceName;
  env.deviceInfo = sc.deviceInfo;
  const LoginTasks tasks = MakeMaintenanceTasks(env);

  if (::write(std::atoi(argv[8]), "r", 1) != 1) return 2;
  for (long long n = 1;; ++n) {
    char msg[kConnectMsgLen] = {};
    if (LoginToServers(msg, site, password, sc.ctx.get(), servers, logonAddrs, 0, &tasks) < 0) {
      std::fprintf(stderr, "cycle %lld: %s\n", n, msg);
      return 1;
    }
    __atomic_store_n(cycles, n, __ATOMIC_SEQ_CST);
  }
}
