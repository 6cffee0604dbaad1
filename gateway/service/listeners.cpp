#include "gateway/service/listeners.h"

#include <cstdio>

#include "gateway/service/gate_globals.h"
#include "gateway/service/gate_log.h"
#include "gateway/service/service_entry.h"
#include "gateway/service/service_texts.h"

namespace tevo::gateway {
namespace net = platform::net;
namespace {

enum class Failure { Socket, Bind, Listen, HttpSocket, HttpBind, HttpListen };

// Logs the failure's text with the socket error, writes it to the start-up error file and
// to the event log. Always 0.
int Failed(Failure what) {
  const int err = net::WSAGetLastError();
  char text[256];
  switch (what) {
    case Failure::Socket: std::snprintf(text, sizeof text, texts::kSocketFailed, err); break;
    case Failure::Bind: std::snprintf(text, sizeof text, texts::kBindFailed, err); break;
    case Failure::Listen: std::snprintf(text, sizeof text, texts::kListenFailed, err); break;
    case Failure::HttpSocket: std::snprintf(text, sizeof text, texts::kHttpSocketFailed, err); break;
    case Failure::HttpBind: std::snprintf(text, sizeof text, texts::kHttpBindFailed, err); break;
    case Failure::HttpListen: std::snprintf(text, sizeof text, texts::kHttpListenFailed, err); break;
  }
  WriteGateLog("%s", text);
  WriteStartError(text);
  AddToMessageLog(text);
  return 0;
}

// Binds to every local address and listens; the accept loop polls it, so it does not
// block. Address reuse lets a restarted gateway bind while old connections linger in
// TIME_WAIT (Linux refuses otherwise; a live listener still cannot be doubled).
int Listen(net::Socket& sock, std::uint16_t port, Failure bindFailed, Failure listenFailed,
           int backlog = kListenBacklog) {
  sock.SetReuseAddress(true);
  if (!sock.Bind("", port)) return Failed(bindFailed);
  if (!sock.Listen(backlog)) return Failed(listenFailed);
  if (!sock.SetNonBlocking(true)) return Failed(listenFailed);
  return 1;
}

}  // namespace

void GateListeners::CloseAll() {
  gate.Close();
  admin.Close();
  fastFtp.Close();
  businessHall.Close();
}

void SetListenerPorts(const GateConfig& config, GateListeners& l) {
  l.gatePort = static_cast<std::uint16_t>(config.GatePort);
  l.adminPort = static_cast<std::uint16_t>(config.GatePort + 1);
  l.fastFtpPort = static_cast<std::uint16_t>(config.FastFTPPort);
  l.businessHallPort = static_cast<std::uint16_t>(config.GatePort + 2);
}

int CreateClientSockets(GateListeners& l) {
  for (net::Socket* s : {&l.gate, &l.admin, &l.fastFtp}) {
    *s = net::Socket::Tcp();
    if (!s->valid()) return Failed(Failure::Socket);
  }
  return 1;
}

int CreateBusinessHallSocket(GateListeners& l) {
  l.businessHall = net::Socket::Tcp();
  return l.businessHall.valid() ? 1 : Failed(Failure::HttpSocket);
}

int BindAndListen(GateListeners& l) {
  return Listen(l.gate, l.gatePort, Failure::Bind, Failure::Listen) &&
                 Listen(l.admin, l.adminPort, Failure::Bind, Failure::Listen) &&
                 Listen(l.fastFtp, l.fastFtpPort, Failure::Bind, Failure::Listen) &&
                 Listen(l.businessHall, l.businessHallPort, Failure::HttpBind, Failure::HttpListen)
             ? 1
             : 0;
}

}  // namespace tevo::gateway
