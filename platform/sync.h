#pragma once
// Windows synchronisation objects: manual-reset events, critical sections, threads and
// the thread-local last error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/thread_annotations.h"

namespace tevo::platform {

// A manual-reset event: stays set until Reset. PollFd() is readable while the event is
// set, so a thread can wait on it together with sockets (poll/select).
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false);
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is (or becomes) set within timeout.
  bool Wait(std::chrono::milliseconds timeout) const;
  void Wait() const;
  int PollFd() const { return fd_; }

 private:
  int fd_ = -1;  // eventfd: counter 1 while set
  mutable std::mutex mutex_;
};

// A critical section: recursive, like the Windows one, for the few locks that a path takes
// again while holding them (each says which). Anything else uses platform::Mutex.
class CAPABILITY("mutex") CriticalSection {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CriticalSection from construction to destruction.
class SCOPED_CAPABILITY CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) ACQUIRE(cs) : cs_(cs) { cs_.lock(); }
  ~CriticalSectionLock() RELEASE() { cs_.unlock(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

// Sleep(ms).
void Sleep(std::uint32_t milliseconds);

// GetLastError / SetLastError: one value per thread.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// GetTickCount: milliseconds since an arbitrary start, monotonic, wraps at 2^32.
std::uint32_t GetTickCount();

// Starts a detached thread running fn; returns false when the thread cannot be created.
// Only for a thread that nobody ever waits for; the gateway's threads each belong to an
// owner that can join them (platform::ThreadSet, platform/thread_set.h).
bool StartDetachedThread(std::function<void()> fn);

// Gives the memory the allocator holds free (in every thread's arena) back to the system:
// after a burst of short-lived threads it would otherwise stay resident.
void ReleaseFreeMemory();
// Lets the allocator keep at most n arenas: a process that starts a thread per connection
// would otherwise keep one per core and burst (each with memory it never gives back).
void LimitAllocatorArenas(int n);
// Lets the allocator give freed memory back as it goes: no fast bins (their chunks are not
// merged, and a trim leaves what they pin behind), every arena's free top above 128 KiB
// returned at once, and blocks up to 4 MiB (the 2 MiB work areas) taken from the arenas
// rather than mapped and unmapped each time.
void ReturnFreedMemoryPromptly();

}  // namespace tevo::platform
