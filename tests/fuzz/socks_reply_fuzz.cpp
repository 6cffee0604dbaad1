// Replies of a SOCKS proxy: a loopback listener plays the proxy and answers each CONNECT
// with the input's bytes (the first byte picks version 4 or 5 and the password method).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "gateway/central/socks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port = ntohs(addr.sin_port);
  }
};

// Accepts one connection, sends the reply bytes, ends its side and drains the client.
void PlayProxy(int listenFd, const std::uint8_t* data, std::size_t size) {
  const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(c, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(c, SHUT_WR);
  char sink[256];
  while (::recv(c, sink, sizeof sink, 0) > 0) {
  }
  ::close(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener listener;
  if (size < 1) return 0;
  tevo::gateway::ProxyConfig proxy{};
  const int kind = data[0] % 3;
  proxy.ProxyType = kind == 0 ? 1 : 3;
  std::snprintf(proxy.ProxyHost, sizeof proxy.ProxyHost, "127.0.0.1");
  proxy.ProxyPort = listener.port;
  if (kind == 2) {
    std::snprintf(proxy.ProxyUser, sizeof proxy.ProxyUser, "user");
    std::snprintf(proxy.ProxyPass, sizeof proxy.ProxyPass, "pass");
  }
  std::thread server(PlayProxy, listener.fd, data + 1, size - 1);
  tevo::platform::net::Socket sock;
  if (proxy.ProxyType == 1)
    (void)tevo::gateway::ConnectBySocks4(sock, "127.0.0.1", 9, &proxy);
  else
    (void)tevo::gateway::ConnectBySocks5(sock, "127.0.0.1", 9, &proxy);
  sock.Close();
  server.join();
  return 0;
}
