// Compiled by thread_safety_check.sh with the clang-tsa flags: the plain file must build,
// and each TSA_CASE must fail it.
#include "platform/mutex.h"

namespace {

class Counter {
 public:
  void Add() EXCLUDES(lock_) {
    tevo::platform::MutexLock hold(lock_);
    AddLocked();
  }
  int Value() const EXCLUDES(lock_) {
    tevo::platform::MutexLock hold(lock_);
    return value_;
  }
#if TSA_CASE == 1
  // A guarded field touched without its lock.
  void Reset() { value_ = 0; }
#elif TSA_CASE == 2
  // A function that needs the lock, called without it.
  void Twice() { AddLocked(); }
#elif TSA_CASE == 3
  // A function that takes the lock itself, called with it held.
  void Nested() EXCLUDES(lock_) {
    tevo::platform::MutexLock hold(lock_);
    Add();
  }
#elif TSA_CASE == 4
  // A lock taken and not given back on one path.
  int Leak(bool early) EXCLUDES(lock_) {
    lock_.lock();
    if (early) return value_;
    lock_.unlock();
    return 0;
  }
#elif TSA_CASE == 5
  // Two locks taken against their declared order.
  void Backwards() EXCLUDES(lock_, outer_) {
    tevo::platform::MutexLock inner(lock_);
    tevo::platform::MutexLock outer(outer_);
  }
#endif

 private:
  void AddLocked() REQUIRES(lock_) { ++value_; }

  mutable tevo::platform::Mutex outer_ ACQUIRED_BEFORE(lock_);
  mutable tevo::platform::Mutex lock_;
  int value_ GUARDED_BY(lock_) = 0;
};

}  // namespace

int main() {
  Counter c;
  c.Add();
  return c.Value() == 1 ? 0 : 1;
}
