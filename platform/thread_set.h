#pragma once
// ThreadSet: the threads of one owner, each joinable by it. A thread marks itself finished
// as its last step; the owner joins the finished ones whenever it likes and, at its end,
// waits a bounded time for the rest. Threads still running when the owner gives up are
// counted, so the owner can report them; they are handed on (Adopt) or, when the set is
// destroyed, left to end by themselves. The set's shared state outlives it, so a thread
// that ends late never touches freed memory.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "platform/mutex.h"

namespace tevo::platform {

class ThreadSet {
 public:
  ThreadSet();
  ~ThreadSet();
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Starts fn on a new thread of the set; false when the thread cannot be created.
  bool Start(std::function<void()> fn);
  // Joins the threads that have finished; returns how many are still running.
  int JoinFinished();
  // Waits up to limit for every thread to finish, joins those that did; returns how many
  // are still running.
  int JoinFor(std::chrono::milliseconds limit);
  // Takes over every thread of other (finished or not), which is left empty.
  void Adopt(ThreadSet& other);
  // Takes over a thread started elsewhere; finished() tells when it has ended.
  void Adopt(std::thread thread, std::function<bool()> finished);
  // Threads not joined yet.
  int Count() const;

 private:
  struct State {
    Mutex lock;
    std::condition_variable changed;  // a thread of the set has finished
  };
  struct Entry {
    std::thread thread;
    std::function<bool()> finished;
  };
  // Joins (and drops) every finished entry; the number left.
  int JoinFinishedLocked() REQUIRES(state_->lock);

  const std::shared_ptr<State> state_;
  std::list<Entry> threads_ GUARDED_BY(state_->lock);
};

}  // namespace tevo::platform
