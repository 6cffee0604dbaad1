#pragma once
// The four listening sockets of the gateway (TCP, every local address, the system's
// largest backlog): the
// gate port, the administration port (GatePort + 1), the fast file-transfer port and the
// business-hall port (GatePort + 2).

#include <cstdint>

#include "gateway/common/gate_config.h"
#include "platform/socket.h"

namespace tevo::gateway {

// The system's largest backlog (the kernel cuts a larger value to net.core.somaxconn): a
// backlog of 5 loses connections under bursts.
inline constexpr int kListenBacklog = 0x7fffffff;

struct GateListeners {
  platform::net::Socket gate;
  platform::net::Socket admin;
  platform::net::Socket fastFtp;
  platform::net::Socket businessHall;

  std::uint16_t gatePort = 0;
  std::uint16_t adminPort = 0;
  std::uint16_t fastFtpPort = 0;
  std::uint16_t businessHallPort = 0;

  // T1: closes every listening socket.
  void CloseAll();
};

// The ports from the configuration (GatePort, GatePort + 1, FastFTPPort, GatePort + 2).
void SetListenerPorts(const GateConfig& config, GateListeners& listeners);

// Creates the three client sockets (gate, administration, fast file-transfer); on failure
// logs and reports "socket() failed with error %d\n" (start-up error file and event log).
// 1 created, 0 failed.
int CreateClientSockets(GateListeners& listeners);
// Creates the business-hall socket; failure: "http_ListenSocket socket() ...". 1 or 0.
int CreateBusinessHallSocket(GateListeners& listeners);
// Binds and listens all four, non-blocking; the first failure logs and reports its text
// ("bind() failed with error %d\n", "http_ListenSocket listen() ..." ...). 1 or 0.
int BindAndListen(GateListeners& listeners);

}  // namespace tevo::gateway
