#include "gateway/central/link_state.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace tevo::gateway {

CentralLinkState& LinkState() {
  static CentralLinkState state;
  return state;
}

void InstallLinkEnv(LinkEnv env) { LinkState().env = std::move(env); }

void TouchLastNetTime() {
  LinkState().LastNetTime.store(static_cast<std::uint32_t>(std::time(nullptr)));
}

bool LinkStopRequested() {
  const auto& fn = LinkState().env.stopRequested;
  return fn && fn();
}

void ReadLinkConfig(GateConfig& cfg) {
  // Cleared first, so fields the reader does not set, or a missing reader, leave zeros.
  std::memset(&cfg, 0, sizeof cfg);
  const auto& fn = LinkState().env.readConfig;
  if (fn) fn(cfg);
}

void ReadLinkProxy(ProxyConfig& proxy) {
  std::memset(&proxy, 0, sizeof proxy);
  const auto& fn = LinkState().env.readProxy;
  if (fn) fn(proxy);
}

platform::CriticalSection& AddrListLock() { return LinkState().addrListLock; }

platform::Mutex& DialLock() { return LinkState().dialLock; }

platform::Mutex& SslCtxLock() { return LinkState().sslCtxLock; }

}  // namespace tevo::gateway
