#include "tools/halvik-sim/plain_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tevo::tools::halvik {

namespace {
constexpr int kPollMs = 200;
}

PlainLink::PlainLink(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {
  // Frames go out in several writes; none may wait for the peer's delayed ACK.
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

PlainLink::~PlainLink() { ::close(fd_); }

int PlainLink::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    if (stop_) return -1;
    pollfd pf{fd_, POLLIN, 0};
    if (::poll(&pf, 1, kPollMs) <= 0) continue;
    ssize_t r = ::recv(fd_, p + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      // End of stream before the first byte gives 0; after 3 of 8 bytes it gives -1, as the unit
      // is cut short.
      return got == 0 ? 0 : -1;
    } else if (errno != EINTR && errno != EAGAIN) {
      return -1;
    }
  }
  return 1;
}

bool PlainLink::WriteAll(const void* buf, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    if (stop_) return false;
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a process-ending SIGPIPE.
    ssize_t r = ::send(fd_, p + done, n - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

bool PlainLink::WaitReadable(int ms) {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace tevo::tools::halvik
