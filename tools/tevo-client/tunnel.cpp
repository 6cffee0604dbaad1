// tevo-client tunnel: local connections on 127.0.0.1:PORT carried to the business hall
// through the gateway's business-hall port, each behind its own token.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/asip.h"
#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {
namespace {

std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop.store(true); }

constexpr int kChunk = 65536;
constexpr int kConnectAttempts = 5;
constexpr int kConnectRetryMs = 200;

std::string HexDigest(const std::string& bytes) {
  unsigned char d[crypto::kHash1Len];
  int len = sizeof d;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), d, &len) != 1)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

int ConnectTo(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The token of one tunnel connection: user code, UserFlag, and the digest of this
// connection's own address and port (as the gateway sees its peer) with the session key.
std::string Token(int fd, const std::string& user, const std::string& flag, const unsigned char* key) {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return {};
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
  char head[64];
  std::snprintf(head, sizeof head, "%-24s%-6d", ip, ntohs(local.sin_port));
  std::string material(head, 30);
  material.append(reinterpret_cast<const char*>(key), 16);
  char fields[17];
  std::snprintf(fields, sizeof fields, "%-8.8s%-8.8s", user.c_str(), flag.c_str());
  const std::string digest = HexDigest(material);
  return digest.size() == 32 ? std::string(fields, 16) + digest : std::string();
}

// Copies bytes both ways until either side closes.
void Pump(int a, int b) {
  std::vector<char> buf(kChunk);
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!g_stop.load()) {
    if (::poll(fds, 2, 500) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buf.data(), buf.size(), 0);
      if (n <= 0 || !SendAll(fds[1 - i].fd, buf.data(), static_cast<std::size_t>(n))) done = true;
    }
    if (done) break;
  }
}

}  // namespace

std::string CheckTunnel(const Options& o) {
  if (o.listenPort <= 0 || o.listenPort > 65535) return "tunnel needs --listen PORT (1 to 65535)";
  return CheckNoArgs(o);
}

int CmdTunnel(tevo::client::ShareClass& s, const Options& o) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(o.listenPort));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 64) != 0) {
    const std::string why = std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return LocalFailure("cannot listen on 127.0.0.1:" + std::to_string(o.listenPort) + ": " + why);
  }
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  const int hallPort = s.m_nPort + 2;
  const std::string listening = "127.0.0.1:" + std::to_string(o.listenPort);
  const std::string hall = s.m_strIpAddress + ":" + std::to_string(hallPort);
  if (o.output.json) Record().Add("listen", listening).Add("hall", hall).Print(o.output);
  else std::printf("tunnel: %s -> %s\n", listening.c_str(), hall.c_str());
  std::fflush(stdout);
  std::vector<std::thread> workers;
  while (!g_stop.load()) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const int local = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (local < 0) continue;
    workers.emplace_back([local, &s, &o, hallPort] {
      // The gateway's listen queue is short: a refused connect is tried again a few times.
      int gate = -1;
      for (int attempt = 0; attempt < kConnectAttempts && gate < 0 && !g_stop.load(); ++attempt) {
        gate = ConnectTo(s.m_strIpAddress, hallPort);
        if (gate < 0) {
          std::fprintf(stderr, "tevo-client: tunnel connect to %s:%d: %s\n", s.m_strIpAddress.c_str(), hallPort,
                       std::strerror(errno));
          pollfd none{-1, 0, 0};
          ::poll(&none, 0, kConnectRetryMs);
        }
      }
      if (gate >= 0) {
        const std::string token = Token(gate, o.user, s.m_strUserFlag, s.m_SessionKey);
        if (!token.empty() && SendAll(gate, token.data(), token.size())) Pump(local, gate);
        else std::fprintf(stderr, "tevo-client: tunnel token not sent\n");
        ::close(gate);
      }
      ::close(local);
    });
  }
  ::close(listener);
  for (std::thread& t : workers) t.join();
  return kExitDone;
}

}  // namespace tevo::tools::client
