#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/service_internal.h"

namespace tevo::platform::service::detail {

// The uint32 fields of the wire messages, little-endian.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool GetU32(std::string_view in, std::size_t& pos, std::uint32_t& v) {
  if (pos > in.size() || in.size() - pos < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// send on a socket whose peer may have gone: an error, never SIGPIPE.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits until fd can be read, at most until the clock reads endMs. 1 readable, 0 timed out,
// -1 error.
int WaitReadable(int fd, std::uint64_t endMs) {
  for (;;) {
    const std::uint64_t now = NowMs();
    if (now >= endMs) return 0;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(endMs - now));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    return rc == 0 ? 0 : 1;
  }
}

// Reads until end of file, at most limit bytes, waiting at most timeoutMs in all. 1 done,
// 0 timed out or too long, -1 error.
int ReadToEnd(int fd, std::string& out, std::size_t limit, int timeoutMs) {
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  char buf[4096];
  for (;;) {
    const int ready = WaitReadable(fd, end);
    if (ready <= 0) return ready;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 1;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return 0;
  }
}

int ReadExact(int fd, char* buf, std::size_t len, int timeoutMs) {
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  std::size_t got = 0;
  while (got < len) {
    const int ready = WaitReadable(fd, end);
    if (ready <= 0) return ready;
    ssize_t n = ::read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return 1;
}

// Moves fd to a number of at least 10 (close-on-exec), so that the child's dup2 onto 0-3
// never lands on one of the descriptors it still has to copy.
Fd High(int fd) {
  if (fd < 0) return Fd();
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return Fd(moved);
}

bool ControlAddress(std::string_view name, sockaddr_un& addr) {
  std::string path = FileOf(name, ".ctl").string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Control request: u32 control. Reply: u32 error (0 accepted) + the seven status words.
std::string EncodeStatus(std::uint32_t error, const Status& s) {
  std::string out;
  PutU32(out, error);
  for (std::uint32_t v : {s.serviceType, s.currentState, s.controlsAccepted, s.win32ExitCode, s.serviceSpecificExitCode,
                          s.checkPoint, s.waitHint})
    PutU32(out, v);
  return out;
}

bool DecodeStatus(std::string_view in, std::uint32_t& error, Status& s) {
  std::size_t pos = 0;
  return GetU32(in, pos, error) && GetU32(in, pos, s.serviceType) && GetU32(in, pos, s.currentState) &&
         GetU32(in, pos, s.controlsAccepted) && GetU32(in, pos, s.win32ExitCode) &&
         GetU32(in, pos, s.serviceSpecificExitCode) && GetU32(in, pos, s.checkPoint) && GetU32(in, pos, s.waitHint);
}

std::string EncodeParameters(const std::string& name, const std::vector<std::string>& args) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(args.size() + 1));
  PutU32(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  for (const auto& a : args) {
    PutU32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  return out;
}

bool DecodeParameters(std::string_view in, std::vector<std::string>& args) {
  std::size_t pos = 0;
  std::uint32_t count = 0;
  if (!GetU32(in, pos, count) || count == 0 || count > 4096) return false;
  args.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!GetU32(in, pos, len) || len > in.size() - pos) return false;
    args.emplace_back(in.substr(pos, len));
    pos += len;
  }
  return pos == in.size();
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace tevo::platform::service::detail
