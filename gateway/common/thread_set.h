#pragma once
// ThreadSet: the joinable threads of one kind of connection (fast file-transfer sessions,
// business-hall tunnels), owned by the set. A thread that has finished is joined at the
// next start or JoinFinished (until then it keeps its stack) and every thread is joined by
// JoinAll at the shutdown, after the threads have been asked to end.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/mutex.h"

namespace tevo::gateway {

class ThreadSet {
 public:
  ThreadSet() = default;
  ~ThreadSet() { JoinAll(); }
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Runs fn on a new thread of the set. false when the thread could not be created.
  bool Start(std::function<void()> fn) {
    platform::MutexLock guard(lock_);
    ReapLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread t([fn = std::move(fn), done] {
        fn();
        done->store(true);
      });
      threads_.push_back({std::move(t), std::move(done)});
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Joins the threads that have finished; how many were joined.
  int JoinFinished() {
    platform::MutexLock guard(lock_);
    return ReapLocked();
  }

  // Waits for every thread of the set to end.
  void JoinAll() {
    std::list<Entry> all;
    {
      platform::MutexLock guard(lock_);
      all.swap(threads_);
    }
    for (Entry& e : all)
      if (e.thread.joinable()) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  int ReapLocked() REQUIRES(lock_) {
    int joined = 0;
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
        ++joined;
      } else {
        ++it;
      }
    }
    return joined;
  }
  platform::Mutex lock_;
  std::list<Entry> threads_ GUARDED_BY(lock_);
};

}  // namespace tevo::gateway
