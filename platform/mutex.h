#pragma once
// Mutex and MutexLock: a non-recursive lock the thread-safety analysis knows, and its RAII
// holder. Members it guards are marked GUARDED_BY(lock) beside it.

#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace tevo::platform {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // Tells the analysis the caller holds the lock (a callback run under it).
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex from construction to destruction; Wait on a condition releases it meanwhile.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Waits on cv until pred() holds (checked with the lock held).
  template <typename Pred>
  void Wait(std::condition_variable& cv, Pred pred) { cv.wait(lock_, pred); }
  // The same with a time limit; false when it passed with pred() still false.
  template <typename Duration, typename Pred>
  bool WaitFor(std::condition_variable& cv, Duration limit, Pred pred) {
    return cv.wait_for(lock_, limit, pred);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tevo::platform
