#include "gateway/central/socks.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "gateway/central/connect.h"
#include "gateway/central/link_texts.h"
#include "platform/logsink.h"
#include "platform/sync.h"

namespace tevo::gateway {

namespace {

namespace net = platform::net;
using platform::LogText;

// How long one reply of the proxy may take.
constexpr int kReplyWaitMs = 30000;

// Sends all n bytes: true when they went.
bool SendAll(net::Socket& sock, const unsigned char* data, int n) {
  for (int sent = 0; sent < n;) {
    const int k = sock.Send(data + sent, n - sent);
    if (k <= 0) return false;
    sent += k;
  }
  return true;
}

// Receives exactly n bytes of a reply within the reply wait: true when they came. The
// buffer is zeroed first, so a short reply reads as refused.
bool RecvReply(net::Socket& sock, unsigned char* buf, int n) {
  std::memset(buf, 0, static_cast<std::size_t>(n));
  const std::uint32_t start = platform::GetTickCount();
  for (int got = 0; got < n;) {
    const std::uint32_t spent = platform::GetTickCount() - start;
    if (spent >= static_cast<std::uint32_t>(kReplyWaitMs)) return false;
    if (net::WaitReadable(sock.fd(), kReplyWaitMs - static_cast<int>(spent)) <= 0) return false;
    const int k = sock.Recv(buf + got, n - got);
    if (k <= 0) return false;
    got += k;
  }
  return true;
}

// The target as 4 address bytes in network order; false for anything but a dotted address.
bool TargetAddress(const char* host, unsigned char out[4]) {
  in_addr addr{};
  if (host == nullptr || !net::IsDottedIpv4(host) || ::inet_pton(AF_INET, host, &addr) != 1) {
    LogText(link_text::kSocksNotDotted, host ? host : "");
    return false;
  }
  std::memcpy(out, &addr, 4);
  return true;
}

bool ConnectProxy(net::Socket& sock, const ProxyConfig& proxy, int seconds) {
  if (ConnectWithTimeout(sock, proxy.ProxyHost, proxy.ProxyPort, seconds)) return true;
  LogText(link_text::kProxyConnectFailed, proxy.ProxyHost, proxy.ProxyPort, net::WSAGetLastError());
  return false;
}

}  // namespace

int ConnectBySocks4(net::Socket& sock, const char* host, int port, const ProxyConfig* proxy) {
  if (proxy == nullptr) return 0;
  if (proxy->ProxyType != 1 && proxy->ProxyType != 2) {
    LogText(link_text::kBadProxyType);
    return 0;
  }
  unsigned char request[9] = {4, 1};
  if (!TargetAddress(host, request + 4)) return 0;
  request[2] = static_cast<unsigned char>((port >> 8) & 0xff);
  request[3] = static_cast<unsigned char>(port & 0xff);
  request[8] = 0;  // empty user id

  LogText(link_text::kConnectingSocks4);
  if (!ConnectProxy(sock, *proxy, kSocks4ConnectSeconds)) return 0;
  LogText(link_text::kSocks4ProxyUp);

  unsigned char reply[8];
  const bool answered = SendAll(sock, request, sizeof request) && RecvReply(sock, reply, 8);
  if (answered && reply[0] == 0 && reply[1] == 90) return 1;
  LogText(link_text::kSocks4Refused);
  sock.Close();
  return 0;
}

int ConnectBySocks5(net::Socket& sock, const char* host, int port, const ProxyConfig* proxy) {
  if (proxy == nullptr) return 0;
  if (proxy->ProxyType != 3) {
    LogText(link_text::kBadProxyType);
    return 0;
  }
  unsigned char request[10] = {5, 1, 0, 1};
  if (!TargetAddress(host, request + 4)) return 0;
  request[8] = static_cast<unsigned char>((port >> 8) & 0xff);
  request[9] = static_cast<unsigned char>(port & 0xff);

  LogText(link_text::kConnectingSocks5);
  if (!ConnectProxy(sock, *proxy, kSocks5ConnectSeconds)) return 0;

  const unsigned char greeting[4] = {5, 2, 0, 2};
  unsigned char reply[2];
  if (!SendAll(sock, greeting, sizeof greeting) || !RecvReply(sock, reply, 2) || reply[0] != 5 ||
      (reply[1] != 0 && reply[1] != 2)) {
    LogText(link_text::kSocks5Refused);
    sock.Close();
    return 0;
  }

  if (reply[1] == 2) {
    const std::size_t userLen = ::strnlen(proxy->ProxyUser, sizeof proxy->ProxyUser - 1);
    const std::size_t passLen = ::strnlen(proxy->ProxyPass, sizeof proxy->ProxyPass - 1);
    unsigned char auth[3 + sizeof proxy->ProxyUser + sizeof proxy->ProxyPass];
    auth[0] = 1;
    auth[1] = static_cast<unsigned char>(userLen);
    std::memcpy(auth + 2, proxy->ProxyUser, userLen);
    auth[2 + userLen] = static_cast<unsigned char>(passLen);
    std::memcpy(auth + 3 + userLen, proxy->ProxyPass, passLen);
    const int authLen = static_cast<int>(3 + userLen + passLen);
    const bool sent = SendAll(sock, auth, authLen);
    std::memset(auth, 0, sizeof auth);  // the password does not outlive the exchange
    if (!sent || !RecvReply(sock, reply, 2) || reply[0] != 1 || reply[1] != 0) {
      LogText(link_text::kSocks5AuthFailed);
      sock.Close();
      return 0;
    }
  }

  LogText(link_text::kSocks5ProxyUp, proxy->ProxyHost, proxy->ProxyPort);
  LogText(link_text::kSocks5Connecting);

  // The reply: VER REP RSV ATYP, then the bound address (its length by ATYP) and port. It
  // is read whole so that nothing of it is left for the protocol that follows.
  unsigned char head[4];
  bool ok = SendAll(sock, request, sizeof request) && RecvReply(sock, head, 4) && head[0] == 5 &&
            head[1] == 0;
  if (ok) {
    int rest = 0;
    unsigned char bound[256 + 2];
    if (head[3] == 1) {
      rest = 4 + 2;
    } else if (head[3] == 4) {
      rest = 16 + 2;
    } else if (head[3] == 3 && RecvReply(sock, bound, 1)) {
      rest = bound[0] + 2;
    }
    ok = rest > 0 && RecvReply(sock, bound, rest);
  }
  if (ok) {
    LogText(link_text::kSocks5Ok);
    return 1;
  }
  LogText(link_text::kSocks5TargetFailed);
  sock.Close();
  return 0;
}

}  // namespace tevo::gateway
