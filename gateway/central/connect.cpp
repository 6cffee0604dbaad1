#include "gateway/central/connect.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "gateway/central/address_tables.h"
#include "gateway/central/dialup.h"
#include "gateway/central/link_state.h"
#include "gateway/central/link_texts.h"
#include "gateway/central/ping.h"
#include "gateway/central/socks.h"
#include "platform/logsink.h"

namespace tevo::gateway {

namespace {

namespace net = platform::net;
using platform::LogText;

constexpr int kDirectConnectSeconds = 30;
constexpr int kNetTypeDialup = 1;
constexpr int kNetTypeInternet = 3;

int CurrentCount(const AddrList& list) {
  platform::CriticalSectionLock guard(AddrListLock());
  return list.GetCount();
}

int Ping(const char* host, int netType) {
  const auto& fake = LinkState().env.ping;
  return fake ? fake(host, netType) : PingHost(host, netType);
}

// True when `host` is one of the '|'-ended entries of pinged.
bool WasPinged(const std::string& pinged, const std::string& host) {
  const std::string entry = host + "|";
  for (std::size_t at = 0; at < pinged.size();) {
    if (pinged.compare(at, entry.size(), entry) == 0) return true;
    const auto bar = pinged.find('|', at);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return false;
}

// Copies text into the caller's message buffer (at most 254 characters).
void SetMessage(MsgBuf& msg, const char* text) {
  const std::size_t n = ::strnlen(text, kConnectMsgLen - 2);
  std::memcpy(msg, text, n);
  msg[n] = '\0';
}

// Connects by the configured way (proxy or direct): 1, 0, or -1 for an invalid proxy type.
int ConnectOnce(net::Socket& sock, const GateConfig& cfg, const ProxyConfig& proxy,
                const char* host, int port) {
  // ProxyType counts only with NetType 3; under any other NetType it is ignored and the connect is
  // direct.
  if (cfg.NetType == kNetTypeInternet && cfg.ProxyType != 0) {
    if (cfg.ProxyType == 1 || cfg.ProxyType == 2) return ConnectBySocks4(sock, host, port, &proxy);
    if (cfg.ProxyType == 3) return ConnectBySocks5(sock, host, port, &proxy);
    LogText(link_text::kBadProxyTypeConnect);
    return -1;
  }
  return ConnectWithTimeout(sock, host, port, kDirectConnectSeconds);
}

}  // namespace

int ConnectToServer(MsgBuf& msg, net::Socket& sock, const AddrList& list) {
  std::memset(msg, 0, kConnectMsgLen);
  GateConfig cfg;
  ReadLinkConfig(cfg);
  ProxyConfig proxy;
  ReadLinkProxy(proxy);
  const int n = CurrentCount(list);
  // Per index: tried in this round, and had a connect attempt in the first round.
  std::string tried(static_cast<std::size_t>(n), '0');
  std::string attempted(static_cast<std::size_t>(n), '0');
  std::string pinged;  // hosts that did not answer, each followed by '|'

  if (LinkStopRequested()) {
    LogText(link_text::kUserStop);
    return 0;
  }
  if (n == 0) return 0;

  bool firstRound = true;
  bool dialled = false;
  for (;;) {
    if (CurrentCount(list) != n) {
      SetMessage(msg, link_text::kTablesUpdating);
      return 0;
    }
    ServerAddrPtr rec;
    int index = 0;
    if (!PickRandomAddress(list, &rec, &index) || index >= n) {
      SetMessage(msg, link_text::kTablesUpdating);
      return 0;
    }
    const std::string host = rec->ip;
    const int port = rec->port & 0xffff;
    const auto slot = static_cast<std::size_t>(index);

    if (tried[slot] == '1') {
      if (tried.find('0') != std::string::npos) continue;
      if (firstRound) {
        firstRound = false;
        tried = attempted;
        continue;
      }
      char text[kConnectMsgLen];
      std::snprintf(text, sizeof text, link_text::kAllAddressesFailed, host.c_str());
      SetMessage(msg, text);
      return 0;
    }

    bool connectNow = !firstRound;
    if (firstRound) {
      if (!WasPinged(pinged, host)) {
        int answered = Ping(host.c_str(), cfg.NetType);
        LogText(answered ? link_text::kPingOk : link_text::kPingFailed, host.c_str());
        if (!answered && cfg.NetType == kNetTypeDialup && !dialled) {
          if (!DoDialUp(cfg)) {
            LogText(link_text::kDialError, cfg.DialUpName);
            tried[slot] = '1';
            if (LinkStopRequested()) {
              LogText(link_text::kUserStop);
              return 0;
            }
            continue;
          }
          dialled = true;
          answered = Ping(host.c_str(), cfg.NetType);
          if (!answered) LogText(link_text::kPingFailed, host.c_str());
        }
        connectNow = answered != 0;
      }
      if (!connectNow) {
        if (!WasPinged(pinged, host)) pinged += host + "|";
        tried[slot] = '1';
      }
    }

    if (connectNow) {
      LogText(link_text::kConnecting, host.c_str(), port);
      const int rc = ConnectOnce(sock, cfg, proxy, host.c_str(), port);
      if (rc < 0) return 0;
      if (rc == 1) {
        // A frame goes out in several writes (TLS records, spilled pieces); without this
        // the last one waits for the central side's delayed ACK.
        sock.SetNoDelay(true);
        char text[kConnectMsgLen];
        std::snprintf(text, sizeof text, link_text::kConnected, host.c_str(), port);
        SetMessage(msg, text);
        LogText(link_text::kLineCrLf, msg);
        TouchLastNetTime();
        return 1;
      }
      std::printf(link_text::kConnectFailedConsole, net::WSAGetLastError());
      std::fflush(stdout);
      tried[slot] = '1';
      if (firstRound) attempted[slot] = '1';
    }

    if (LinkStopRequested()) {
      LogText(link_text::kUserStop);
      return 0;
    }
  }
}

int ConnectWithTimeout(net::Socket& sock, const char* host, int port, int seconds) {
  // The connect works on a local socket that is moved into sock only on success, so no failure
  // leaves a half-open connection there.
  sock.Close();
  net::Socket s = net::Socket::Tcp();
  if (!s.valid()) return 0;
  TouchLastNetTime();

  std::string dotted;
  if (host == nullptr || !net::ResolveIpv4(host, dotted)) {
    net::WSASetLastError(net::kWsaHostUnreachable);
    return 0;
  }
  const auto port16 = static_cast<std::uint16_t>(port & 0xffff);

  if (seconds <= 0) {
    if (!s.Connect(dotted, port16)) return 0;
    sock = std::move(s);
    return 1;
  }

  const int started = s.ConnectStart(dotted, port16);
  if (started < 0) return 0;
  // Zero means not connected yet: the two error codes below mark a connect still under way, and
  // any other is a failure.
  if (started == 0) {
    const int err = net::WSAGetLastError();
    if (err != net::kWsaWouldBlock && err != net::kWsaInProgress) return 0;
    pollfd p{s.fd(), POLLIN | POLLOUT | POLLPRI, 0};
    int ready = 0;
    for (int round = 0; round < seconds && ready == 0; ++round) {
      p.revents = 0;
      ready = ::poll(&p, 1, 1000);
      // An interrupted poll counts as a used round, so signals can make the whole wait shorter
      // than `seconds`.
      if (ready < 0 && errno == EINTR) ready = 0;
      if (ready < 0) {
        net::WSASetLastError(net::WsaFromErrno(errno));
        return 0;
      }
    }
    if (ready == 0) {
      net::WSASetLastError(net::kWsaTimedOut);
      return 0;
    }
    // A failed connect shows as an error on the socket, whatever set it is reported in.
    if ((p.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) == 0) return 0;
    // Readiness only shows that the connect has ended; this result tells success from refusal.
    if (s.ConnectResult() != 0) return 0;
  }
  if (!s.SetNonBlocking(false)) return 0;
  sock = std::move(s);
  return 1;
}

}  // namespace tevo::gateway
