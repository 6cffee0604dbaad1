#pragma once
// The process-wide state of the central link, in one place: the time of the last network
// activity, the current dial-up connection, the link's locks (address lists, dialling, the
// shared SSL context), and the environment the service installs at start-up (its stop flag
// and configuration readers). The central link cannot link the service core, so the
// service hands these in.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "gateway/central/connect.h"
#include "gateway/central/dialup.h"
#include "gateway/common/gate_config.h"
#include "platform/mutex.h"
#include "platform/sync.h"

namespace tevo::gateway {

struct LinkEnv {
  // True once the service is asked to stop.
  std::function<bool()> stopRequested;
  // The registry configuration and the proxy record, read anew on each call (1 / 0 as the
  // readers report). Unset: the record is zero-filled and NetType 0 (direct) is used.
  std::function<int(GateConfig&)> readConfig;
  std::function<int(ProxyConfig&)> readProxy;
  // The dial-up layer; unset: the command dialer of dialup.h.
  Dialer* dialer = nullptr;
  // Stands in for PingHost (tests of the connect rounds); unset: PingHost.
  std::function<int(const char* host, int netType)> ping;
};

struct CentralLinkState {
  // Seconds since 1970 of the last connect, dial attempt or data moved on a server session.
  std::atomic<std::uint32_t> LastNetTime{0};
  // 0 no dial-up link known to be up; a connection number, or 1000 after a dial-up dial.
  std::atomic<std::int32_t> DialConnection{0};

  LinkEnv env;  // installed once before threads start

  // AddrListLock: the address and server lists (the random pick, the filtering and the
  // refilling). Recursive: the loaders and the pick take it again inside a caller that
  // holds it across several steps (start-up's load-then-logon).
  platform::CriticalSection addrListLock;
  // DialLock: dialling and hanging up exclude each other.
  platform::Mutex dialLock;
  // SslCtxLock: a session is made from the shared SSL context (and a reset's handshake
  // run) under it.
  platform::Mutex sslCtxLock;

  // Numbers of the ICMP echoes.
  std::atomic<std::uint16_t> pingSequence{0};

  // The dialer used when the service installs none.
  CommandDialer commandDialer GUARDED_BY(dialLock);
};

CentralLinkState& LinkState();

// Installs the service's environment; call once at start-up before any link thread runs
// (tests call it per case).
void InstallLinkEnv(LinkEnv env);

// LastNetTime = now.
void TouchLastNetTime();

// The environment's pieces with their fall-backs.
bool LinkStopRequested();
void ReadLinkConfig(GateConfig& cfg);
void ReadLinkProxy(ProxyConfig& proxy);
platform::CriticalSection& AddrListLock() RETURN_CAPABILITY(LinkState().addrListLock);
platform::Mutex& DialLock() RETURN_CAPABILITY(LinkState().dialLock);
platform::Mutex& SslCtxLock() RETURN_CAPABILITY(LinkState().sslCtxLock);

}  // namespace tevo::gateway
