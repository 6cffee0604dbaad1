/*
 * Tests whether a host answers an ICMP echo and, on dial-up lines, deletes the host route to it
 * around that test. PingHost resolves the host to an IPv4 address and gives it to Echo, which
 * opens its own socket, sends one request and reads packets until a matching answer, an error or
 * the deadline. The sequence number comes from the shared link state, while the socket lives only
 * for the call. Route deletion builds an argument list from the first utility found and runs it;
 * its failure does not stop a ping.
 */
#include "gateway/central/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "gateway/central/link_state.h"
#include "gateway/central/link_texts.h"
#include "gateway/central/run_program.h"
#include "platform/logsink.h"
#include "platform/socket.h"

namespace tevo::gateway {

namespace {

using platform::LogText;

constexpr int kNetTypeDialup = 1;
constexpr int kRouteTimeoutMs = 10000;

// Route utilities, the first one installed is used.
constexpr const char* kIpPaths[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
constexpr const char* kRoutePaths[] = {"/usr/sbin/route", "/sbin/route"};

// Closes its descriptor on every way out of Echo and InitIcmp. Pass it by reference, as OpenIcmp
// takes it: a copy would close the same descriptor twice.
struct IcmpSocket {
  int fd = -1;
  bool raw = false;  // raw sockets see the IP header and every ICMP message
  ~IcmpSocket() {
    if (fd >= 0) ::close(fd);
  }
};

// An unprivileged ping socket where the group range allows it, else a raw socket.
void OpenIcmp(IcmpSocket& s) {
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  s.raw = false;
  if (s.fd >= 0) return;
  s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  // Set even when this second open fails too, so callers test fd before they look at raw.
  s.raw = true;
}

// Ones' complement sum of big-endian 16-bit words, with carries folded back in and the result
// inverted. For type 8, id 0x1234 and seq 1 the words 0x0800, 0x1234 and 0x0001 add up to 0x1A35,
// which gives 0xE5CA.
std::uint16_t Checksum(const unsigned char* data, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2)
    sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (n % 2) sum += static_cast<std::uint32_t>(data[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xffff);
}

bool Exists(const char* path) { return ::access(path, X_OK) == 0; }

// 0 when an echo reply for (id, seq) came from target within timeoutMs; else non-zero,
// like the status of an echo call.
int Echo(const in_addr& target, int timeoutMs) {
  IcmpSocket s;
  OpenIcmp(s);
  if (s.fd < 0) return -1;
  const int ttl = kPingTtl;
  const int tos = 0;
  ::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  ::setsockopt(s.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);

  // Echoes of one process share the id below, so the sequence number is what tells overlapping
  // ones apart.
  const std::uint16_t seq = LinkState().pingSequence.fetch_add(1);
  const auto id = static_cast<std::uint16_t>(::getpid() & 0xffff);

  unsigned char request[8] = {ICMP_ECHO, 0, 0, 0};  // no payload
  request[4] = static_cast<unsigned char>(id >> 8);
  request[5] = static_cast<unsigned char>(id & 0xff);
  request[6] = static_cast<unsigned char>(seq >> 8);
  request[7] = static_cast<unsigned char>(seq & 0xff);
  // The checksum bytes must still be zero here, since the sum covers them as well.
  const std::uint16_t sum = Checksum(request, sizeof request);
  request[2] = static_cast<unsigned char>(sum >> 8);
  request[3] = static_cast<unsigned char>(sum & 0xff);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;
  if (::sendto(s.fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(sizeof request)) {
    return -1;
  }

  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out anew on each pass, so interrupted waits and packets meant for others cannot
    // stretch the total wait beyond timeoutMs.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 1;  // timed out
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 1;

    unsigned char packet[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        ::recvfrom(s.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;  // an ICMP error for the ping socket (unreachable and the like)
    }
    std::size_t off = 0;
    if (s.raw) {
      if (n < 20) continue;
      // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes of IP
      // header to skip.
      off = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    }
    if (static_cast<std::size_t>(n) < off + 8) continue;
    const unsigned char* icmp = packet + off;
    const std::uint16_t gotSeq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    const std::uint16_t gotId = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    if (icmp[0] == ICMP_ECHOREPLY) {
      // A ping socket's kernel rewrites the id, and delivers only its own replies.
      if (gotSeq == seq && (!s.raw || gotId == id) && from.sin_addr.s_addr == target.s_addr)
        return 0;
      continue;
    }
    if (s.raw && (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED)) {
      // The error quotes our request after its own IP header.
      const std::size_t inner = off + 8;
      // With plain 20-byte headers off is 20, inner 28 and innerIcmp 48, so the packet needs at
      // least 56 bytes before the quoted id and sequence can be read.
      if (static_cast<std::size_t>(n) < inner + 20) continue;
      const std::size_t innerIcmp = inner + static_cast<std::size_t>(packet[inner] & 0x0f) * 4;
      if (static_cast<std::size_t>(n) < innerIcmp + 8) continue;
      const unsigned char* q = packet + innerIcmp;
      // A raw socket also sees errors about other programs' packets, hence the match on id and
      // sequence. The ICMP type returned is 3 or 11, which PingHost takes as no answer.
      if (q[0] == ICMP_ECHO && (q[4] << 8 | q[5]) == id && (q[6] << 8 | q[7]) == seq)
        return icmp[0];
    }
  }
}

}  // namespace

// The socket is only a probe and is closed again on return.
int InitIcmp() {
  IcmpSocket s;
  OpenIcmp(s);
  if (s.fd < 0) {
    LogText(link_text::kNoIcmp);
    return 0;
  }
  return 1;
}

std::vector<std::string> HostRouteDeleteCommand(const std::string& addr) {
  if (!platform::net::IsDottedIpv4(addr)) return {};
  // Every ip path is tried before the first route path, as the two utilities take different
  // arguments.
  for (const char* ip : kIpPaths)
    if (Exists(ip)) return {ip, "route", "del", addr + "/32"};
  for (const char* route : kRoutePaths)
    if (Exists(route)) return {route, "del", addr};
  return {};
}

int DeleteHostRoute(const char* addr) {
  const std::string text = addr ? addr : "";
  if (!platform::net::IsDottedIpv4(text)) {
    LogText(link_text::kRouteNotDotted, text.c_str());
    return 0;
  }
  const std::vector<std::string> argv = HostRouteDeleteCommand(text);
  if (argv.empty()) return 0;
  LogText(link_text::kRunCommand, CommandLine(argv).c_str());
  return RunProgram(argv, {}, kRouteTimeoutMs) == 0 ? 1 : 0;
}

int PingHost(const char* host, int netType) {
  if (host == nullptr) return 0;
  if (netType == kNetTypeDialup) DeleteHostRoute(host);
  LogText(link_text::kPing, host);
  std::string dotted;
  if (!platform::net::ResolveIpv4(host, dotted)) return 0;
  in_addr target{};
  if (::inet_pton(AF_INET, dotted.c_str(), &target) != 1) return 0;
  if (Echo(target, kPingTimeoutMs) != 0) return 0;
  // Reached only after a matching reply; a failed ping leaves the route as it then stands.
  if (netType == kNetTypeDialup) DeleteHostRoute(host);
  return 1;
}

}  // namespace tevo::gateway
