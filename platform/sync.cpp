#include "platform/sync.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tevo::platform {

namespace {

thread_local std::uint32_t tLastError = 0;

// Waits for fd to become readable; timeoutMs < 0 waits without a limit. EINTR restarts the
// wait with the time that is left.
bool PollReadable(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps signals from stretching the wait: 100 ms interrupted after 30 polls
  // again for about 70.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc > 0) return (p.revents & POLLIN) != 0;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

ManualResetEvent::ManualResetEvent(bool initiallySet)
    : fd_(::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ManualResetEvent::~ManualResetEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void ManualResetEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Test and write share the lock, or two setters could both see 0 and leave 2.
  if (fd_ < 0 || PollReadable(fd_, 0)) return;  // already set: keep the counter at 1
  std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return;
  std::uint64_t value = 0;
  // One read zeroes the whole counter; on an unset event EFD_NONBLOCK makes it fail with EAGAIN
  // instead of blocking with the mutex held.
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool ManualResetEvent::IsSet() const { return fd_ >= 0 && PollReadable(fd_, 0); }

bool ManualResetEvent::Wait(std::chrono::milliseconds timeout) const {
  if (fd_ < 0) return false;
  auto ms = timeout.count();
  if (ms < 0) ms = 0;
  if (ms > INT32_MAX) ms = INT32_MAX;
  return PollReadable(fd_, static_cast<int>(ms));
}

void ManualResetEvent::Wait() const {
  if (fd_ >= 0) PollReadable(fd_, -1);
}

void Sleep(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::uint32_t GetLastError() { return tLastError; }

void SetLastError(std::uint32_t code) { tLastError = code; }

std::uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits: 4294967301 ms gives 5.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

bool StartDetachedThread(std::function<void()> fn) {
  // An empty function would throw inside the new thread and end the process.
  if (!fn) return false;
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void ReleaseFreeMemory() { ::malloc_trim(0); }

void LimitAllocatorArenas(int n) { ::mallopt(M_ARENA_MAX, n); }

void ReturnFreedMemoryPromptly() {
  ::mallopt(M_MXFAST, 0);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

}  // namespace tevo::platform
