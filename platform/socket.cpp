/*
 * Wraps IPv4 TCP sockets over the Linux calls while reporting failures as Winsock error numbers. A
 * failed system call goes through Fail, which translates errno and stores the code in a per-thread
 * slot that WSAGetLastError reads; success leaves the slot as it was. Waiting rests on poll with a
 * fixed deadline, shared by the single and multiple descriptor waits. A non-blocking connect runs
 * in order: ConnectStart, WaitWritable, then ConnectResult for the outcome. Addresses are dotted
 * text, so a host name has to pass through ResolveIpv4 before Connect or Bind.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tevo::platform::net {

namespace {

// One slot per thread, like errno, so a failure on one thread cannot overwrite the code another is
// about to read.
thread_local int tWsaError = 0;

constexpr int kWsaInterrupted = 10004;
constexpr int kWsaAccess = 10013;
constexpr int kWsaFault = 10014;
constexpr int kWsaInvalid = 10022;
constexpr int kWsaTooManyOpen = 10024;
constexpr int kWsaAlready = 10037;
constexpr int kWsaMsgSize = 10040;
constexpr int kWsaNoProtoOpt = 10042;
constexpr int kWsaOpNotSupp = 10045;
constexpr int kWsaAfNoSupport = 10047;
constexpr int kWsaAddrInUse = 10048;
constexpr int kWsaAddrNotAvail = 10049;
constexpr int kWsaNetDown = 10050;
constexpr int kWsaNetUnreach = 10051;
constexpr int kWsaNetReset = 10052;
constexpr int kWsaNoBufs = 10055;
constexpr int kWsaIsConn = 10056;
constexpr int kWsaShutdown = 10058;
constexpr int kWsaHostDown = 10064;

// Reads errno, so it must run directly after the failed call, before anything else can change
// errno. The -1 suits the int functions; bool functions write "return Fail(), false" to set the
// error and still return their own type.
int Fail() {
  WSASetLastError(WsaFromErrno(errno));
  return -1;
}

// Milliseconds left until deadline for a poll call; -1 when there is no limit.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited_(timeoutMs < 0), end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}
  int Left() const {
    if (unlimited_) return -1;
    // The cast drops fractions: with 0.9 ms left the result is 0 and poll only checks without
    // sleeping.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

 private:
  bool unlimited_;
  std::chrono::steady_clock::time_point end_;
};

// poll with EINTR restarts; revents of each entry are filled. Result as poll's.
int PollAll(pollfd* fds, nfds_t count, int timeoutMs) {
  // The end time is fixed once, before the loop, so signals cannot stretch the wait: a 1000 ms
  // wait interrupted after 400 ms goes on with about 600.
  Deadline deadline(timeoutMs);
  for (;;) {
    int rc = ::poll(fds, count, deadline.Left());
    if (rc >= 0) return rc;
    if (errno != EINTR) return Fail();
  }
}

int WaitOne(int fd, short events, int timeoutMs) {
  // poll skips negative descriptors, so without this check a closed socket would look like a
  // timeout, or block for good when there is no limit.
  if (fd < 0) {
    WSASetLastError(kWsaNotSocket);
    return -1;
  }
  pollfd p{fd, events, 0};
  int rc = PollAll(&p, 1, timeoutMs);
  if (rc <= 0) return rc;
  // poll counts a descriptor that is not open as ready, so it has to be told apart from real
  // readiness here.
  if (p.revents & POLLNVAL) {
    WSASetLastError(kWsaNotSocket);
    return -1;
  }
  return 1;  // ready, or an error/hang-up that the next call reports, as select has it
}

bool ParseIpv4(std::string_view text, in_addr& out) {
  // The strict check decides what is accepted; the copy is needed because inet_pton wants a
  // terminated string and a string_view need not have one.
  if (!IsDottedIpv4(text)) return false;
  std::string s(text);
  return ::inet_pton(AF_INET, s.c_str(), &out) == 1;
}

bool MakeAddress(std::string_view ipv4, std::uint16_t port, sockaddr_in& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (!ParseIpv4(ipv4, sa.sin_addr)) {
    // Malformed text and host names both end here, since no lookup is made.
    WSASetLastError(kWsaAddrNotAvail);
    return false;
  }
  return true;
}

bool SetFlag(int fd, int level, int option, int value) {
  if (::setsockopt(fd, level, option, &value, sizeof value) != 0) return Fail(), false;
  return true;
}

std::string Dotted(const in_addr& addr) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr, buf, sizeof buf);
  return buf;
}

}  // namespace

int WsaFromErrno(int err) {
  switch (err) {
    case EAGAIN: return kWsaWouldBlock;  // EWOULDBLOCK is EAGAIN on Linux
    case EINPROGRESS: return kWsaInProgress;
    case EALREADY: return kWsaAlready;
    case EBADF:
    case ENOTSOCK: return kWsaNotSocket;
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaConnReset;  // writing after the peer has gone
    case ENOTCONN: return kWsaNotConnected;
    case ETIMEDOUT: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaRefused;
    case EHOSTUNREACH: return kWsaHostUnreachable;
    case EINTR: return kWsaInterrupted;
    case EACCES: return kWsaAccess;
    case EFAULT: return kWsaFault;
    case EINVAL: return kWsaInvalid;
    case EMFILE: return kWsaTooManyOpen;
    case EMSGSIZE: return kWsaMsgSize;
    case ENOPROTOOPT: return kWsaNoProtoOpt;
    case EOPNOTSUPP: return kWsaOpNotSupp;
    case EAFNOSUPPORT: return kWsaAfNoSupport;
    case EADDRINUSE: return kWsaAddrInUse;
    case EADDRNOTAVAIL: return kWsaAddrNotAvail;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreach;
    case ENETRESET: return kWsaNetReset;
    case ENOBUFS:
    case ENOMEM: return kWsaNoBufs;
    case EISCONN: return kWsaIsConn;
    case ESHUTDOWN: return kWsaShutdown;
    case EHOSTDOWN: return kWsaHostDown;
    // An errno without an entry keeps its Linux number, shifted by 10000: 71 gives 10071.
    default: return 10000 + err;
  }
}

int WSAGetLastError() { return tWsaError; }
void WSASetLastError(int code) { tWsaError = code; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the object empty.
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

Socket Socket::Tcp() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure the returned Socket holds -1 and the reason is in the last error.
  if (fd < 0) Fail();
  return Socket(fd);
}

// Ownership passes to the caller, who must close the descriptor; this object no longer will.
int Socket::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Cleared so that a second Close does nothing; the kernel may already have given the same number
  // to another open file.
  fd_ = -1;
}

// May return fewer bytes than asked for; 0 for a non-zero len means the peer has finished sending.
int Socket::Recv(void* buf, int len) {
  if (len < 0) {
    WSASetLastError(kWsaInvalid);
    return -1;
  }
  for (;;) {
    ssize_t n = ::recv(fd_, buf, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail();
  }
}

// May send only part of the data, so the caller has to go on from the returned count.
int Socket::Send(const void* buf, int len) {
  if (len < 0) {
    WSASetLastError(kWsaInvalid);
    return -1;
  }
  for (;;) {
    // Without MSG_NOSIGNAL, writing after the peer has gone would raise SIGPIPE, which by default
    // ends the process; with it the call fails with EPIPE, reported as kWsaConnReset.
    ssize_t n = ::send(fd_, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail();
  }
}

bool Socket::SetNonBlocking(bool on) {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return Fail(), false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd_, F_SETFL, flags) != 0) return Fail(), false;
  return true;
}

bool Socket::SetKeepAlive(bool on, std::uint32_t idleMs, std::uint32_t intervalMs) {
  if (!SetFlag(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) return false;
  if (!on) return true;
  // The kernel counts these in whole seconds; a non-zero time is at least one second.
  auto seconds = [](std::uint32_t ms) { return static_cast<int>(ms < 1000 ? 1 : (ms / 1000 > 32767 ? 32767 : ms / 1000)); };
  // Zero leaves the system's time in place. Otherwise 500 and 1500 ms both become 1 second, and
  // 40000000 ms is cut to 32767, the largest value the kernel takes. A failure here leaves
  // keep-alive itself already switched on.
  if (idleMs != 0 && !SetFlag(fd_, IPPROTO_TCP, TCP_KEEPIDLE, seconds(idleMs))) return false;
  if (intervalMs != 0 && !SetFlag(fd_, IPPROTO_TCP, TCP_KEEPINTVL, seconds(intervalMs))) return false;
  return true;
}

bool Socket::SetReuseAddress(bool on) { return SetFlag(fd_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

bool Socket::SetNoDelay(bool on) { return SetFlag(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool Socket::Connect(std::string_view ipv4, std::uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddress(ipv4, port, sa)) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINTR) return Fail(), false;
  // An interrupted blocking connect goes on in the background: wait for its outcome.
  if (WaitOne(fd_, POLLOUT, -1) < 0) return false;
  // Writability only says that the attempt is over, not that it succeeded; the socket's pending
  // error tells which.
  int err = ConnectResult();
  if (err != 0) {
    WSASetLastError(err);
    return false;
  }
  return true;
}

// Returns 1 when connected at once, 0 when under way and -1 on failure. The socket stays
// non-blocking afterwards, whatever the result.
int Socket::ConnectStart(std::string_view ipv4, std::uint16_t port) {
  sockaddr_in sa;
  if (!MakeAddress(ipv4, port, sa)) return -1;
  if (!SetNonBlocking(true)) return -1;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 1;
  if (errno == EINPROGRESS || errno == EINTR) {
    WSASetLastError(kWsaWouldBlock);  // what a non-blocking connect reports on Windows
    return 0;
  }
  return Fail();
}

int Socket::ConnectResult() const {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a failure is reported once and a second call can return 0.
  // While the connect is still pending it reads 0 as well, so wait for writability first.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) return 0;
  int code = WsaFromErrno(err);
  WSASetLastError(code);
  return code;
}

bool Socket::Bind(std::string_view ipv4, std::uint16_t port) {
  sockaddr_in sa;
  // An empty address binds to all local interfaces. With port 0 the kernel picks a free port,
  // which LocalPort then tells.
  if (ipv4.empty()) {
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!MakeAddress(ipv4, port, sa)) {
    return false;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail(), false;
  return true;
}

bool Socket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) return Fail(), false;
  return true;
}

Socket Socket::Accept(std::string* peerIp, std::uint16_t* peerPort) {
  sockaddr_in sa;
  for (;;) {
    // accept4 overwrites len, so it is set again for each attempt.
    socklen_t len = sizeof sa;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      Socket accepted(fd);
      // As on Windows, the accepted socket takes the listener's blocking mode.
      int flags = ::fcntl(fd_, F_GETFL);
      // On Linux an accepted socket does not inherit O_NONBLOCK, so it is set explicitly. The peer
      // outputs are written only after this has succeeded.
      if (flags >= 0 && (flags & O_NONBLOCK) && !accepted.SetNonBlocking(true)) return Socket();
      if (peerIp) *peerIp = Dotted(sa.sin_addr);
      if (peerPort) *peerPort = ntohs(sa.sin_port);
      return accepted;
    }
    if (errno != EINTR) {
      Fail();
      return Socket();
    }
  }
}

// 0 means failure, but also a socket that has no port yet; only the former sets the last error.
std::uint16_t Socket::LocalPort() const {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(), 0;
  return ntohs(sa.sin_port);
}

bool Socket::PeerAddress(std::string& ip, std::uint16_t& port) const {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(), false;
  ip = Dotted(sa.sin_addr);
  port = ntohs(sa.sin_port);
  return true;
}

int WaitReadable(int fd, int timeoutMs) { return WaitOne(fd, POLLIN, timeoutMs); }

int WaitWritable(int fd, int timeoutMs) { return WaitOne(fd, POLLOUT, timeoutMs); }

// Returns 1 with the ready descriptors in the order of fds, 0 on timeout or -1 on error, with
// ready empty in the last two cases. An empty fds simply waits out the timeout.
int WaitAnyReadable(const std::vector<int>& fds, int timeoutMs, std::vector<int>& ready) {
  ready.clear();
  std::vector<pollfd> polls;
  polls.reserve(fds.size());
  for (int fd : fds) {
    if (fd < 0) {
      WSASetLastError(kWsaNotSocket);
      return -1;
    }
    polls.push_back(pollfd{fd, POLLIN, 0});
  }
  int rc = PollAll(polls.data(), polls.size(), timeoutMs);
  if (rc <= 0) return rc;
  for (const pollfd& p : polls) {
    if (p.revents & POLLNVAL) {
      // One bad descriptor fails the whole call, so those collected before it are dropped.
      ready.clear();
      WSASetLastError(kWsaNotSocket);
      return -1;
    }
    // Errors and hang-ups count as ready too; the next read on the descriptor reports them.
    if (p.revents != 0) ready.push_back(p.fd);
  }
  return 1;
}

bool IsDottedIpv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    unsigned value = 0;
    // At most three digits are taken, so value stays below 1000. In "1234.1.1.1" the 4 is left
    // over and fails the dot test below.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    std::size_t digits = i - start;
    if (digits == 0 || value > 255) return false;
    // A single "0" passes but "01" does not, as some parsers would read it as octal.
    if (digits > 1 && text[start] == '0') return false;  // no octal-looking parts
    ++parts;
    if (parts == 4) break;
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
  return i == text.size();
}

// May block for the length of a name lookup. Failure is shown by the result alone; the last error
// is not set.
bool ResolveIpv4(std::string_view host, std::string& dotted) {
  if (IsDottedIpv4(host)) {
    dotted.assign(host);
    return true;
  }
  // An embedded NUL would end the name early in c_str, and a different, shorter host would be
  // looked up.
  if (host.empty() || host.find('\0') != std::string_view::npos) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  std::string name(host);
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
  // Takes the first address of the list; the AF_INET hint is what makes the cast to sockaddr_in
  // valid.
  dotted = Dotted(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr);
  ::freeaddrinfo(result);
  return true;
}

}  // namespace tevo::platform::net
