#pragma once
// Sockets with the Windows socket error numbers. Every call that fails sets the
// thread-local socket error (WSAGetLastError) to the mapped Windows number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::platform::net {

inline constexpr int kWsaWouldBlock = 10035;
inline constexpr int kWsaInProgress = 10036;
inline constexpr int kWsaNotSocket = 10038;
inline constexpr int kWsaConnAborted = 10053;
inline constexpr int kWsaConnReset = 10054;
inline constexpr int kWsaNotConnected = 10057;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaRefused = 10061;
inline constexpr int kWsaHostUnreachable = 10065;

// Maps an errno value to its Windows number (others: 10000 + errno).
int WsaFromErrno(int err);
int WSAGetLastError();
void WSASetLastError(int code);

// One socket, closed when the object goes. fd() is the native descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  static Socket Tcp();  // invalid on failure
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int Release();
  void Close();

  // recv/send: bytes moved, 0 when the peer closed (recv), -1 on error. send never raises
  // SIGPIPE.
  int Recv(void* buf, int len);
  int Send(const void* buf, int len);

  bool SetNonBlocking(bool on);
  // SO_KEEPALIVE, with the idle time and interval in milliseconds when non-zero.
  bool SetKeepAlive(bool on, std::uint32_t idleMs = 0, std::uint32_t intervalMs = 0);
  bool SetReuseAddress(bool on);
  bool SetNoDelay(bool on);

  // Blocking connect to an IPv4 dotted address; false with the socket error set.
  bool Connect(std::string_view ipv4, std::uint16_t port);
  // Non-blocking connect started (the socket is left non-blocking): 1 connected, 0 in
  // progress (socket error 10035, as on Windows), -1 failed.
  int ConnectStart(std::string_view ipv4, std::uint16_t port);
  // The pending connect's outcome (SO_ERROR): 0 connected, else the Windows number.
  int ConnectResult() const;

  // Binds to a dotted address; an empty address binds to every local address.
  bool Bind(std::string_view ipv4, std::uint16_t port);
  bool Listen(int backlog);
  // Accepts one connection; invalid socket on failure. peerIp/peerPort when not null. The
  // new socket takes the listener's blocking mode, as on Windows.
  Socket Accept(std::string* peerIp = nullptr, std::uint16_t* peerPort = nullptr);
  std::uint16_t LocalPort() const;
  bool PeerAddress(std::string& ip, std::uint16_t& port) const;

 private:
  int fd_ = -1;
};

// Readiness waits on one descriptor: 1 ready, 0 timed out, -1 error. timeoutMs < 0 waits
// without a limit.
int WaitReadable(int fd, int timeoutMs);
int WaitWritable(int fd, int timeoutMs);

// A select over many descriptors: fills ready with those readable; same results.
int WaitAnyReadable(const std::vector<int>& fds, int timeoutMs, std::vector<int>& ready);

// True for a dotted IPv4 address "a.b.c.d" and nothing else.
bool IsDottedIpv4(std::string_view text);
// Resolves a host name or dotted address to dotted IPv4; false when it cannot.
bool ResolveIpv4(std::string_view host, std::string& dotted);

}  // namespace tevo::platform::net
