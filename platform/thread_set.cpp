/*
 * Runs functions on threads kept in a list, each paired with a test that tells whether it has
 * ended. A started thread sets its flag under the set's lock, then signals; the joining calls
 * sweep the list and join the threads whose test says yes. Adopt moves entries between sets, but a
 * thread goes on signalling the set that started it.
 */
#include "platform/thread_set.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace tevo::platform {

ThreadSet::ThreadSet() : state_(std::make_shared<State>()) {}

ThreadSet::~ThreadSet() {
  MutexLock hold(state_->lock);
  JoinFinishedLocked();
  // The owner has given up on the rest (and said so): they end by themselves.
  for (Entry& e : threads_) e.thread.detach();
}

bool ThreadSet::Start(std::function<void()> fn) {
  if (!fn) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  MutexLock hold(state_->lock);
  try {
    // The thread holds its own references to flag and state, since it may use them after the
    // ThreadSet is gone.
    std::thread thread([fn = std::move(fn), done, state = state_] {
      fn();
      {
        // Set under the lock, so a waiter cannot test the flag, miss the change and then sleep
        // through the signal.
        MutexLock mark(state->lock);
        done->store(true);
      }
      state->changed.notify_all();
    });
    threads_.push_back({std::move(thread), [done] { return done->load(); }});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

int ThreadSet::JoinFinishedLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    // An entry without a test is not joined here and counts as still running.
    if (it->finished && it->finished()) {
      if (it->thread.joinable()) it->thread.join();  // at most its last return is left
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  return static_cast<int>(threads_.size());
}

int ThreadSet::JoinFinished() {
  MutexLock hold(state_->lock);
  return JoinFinishedLocked();
}

int ThreadSet::JoinFor(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  MutexLock hold(state_->lock);
  const auto allDone = [this] {
    state_->lock.AssertHeld();
    for (const Entry& e : threads_)
      if (!e.finished || !e.finished()) return false;
    return true;
  };
  // Woken by this set's threads; adopted ones signal their first set, so look again now
  // and then as well.
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  while (!allDone()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // With a 120 ms limit and no signal, the waits are about 50, 50 and 20 ms.
    hold.WaitFor(state_->changed, std::min(left, kLookAgain), allDone);
  }
  return JoinFinishedLocked();
}

void ThreadSet::Adopt(ThreadSet& other) {
  if (&other == this) return;
  std::list<Entry> taken;
  {
    // The locks are taken in turn, not together, so two sets adopting from each other cannot
    // deadlock.
    MutexLock from(other.state_->lock);
    taken.swap(other.threads_);
  }
  MutexLock hold(state_->lock);
  threads_.splice(threads_.end(), taken);
}

void ThreadSet::Adopt(std::thread thread, std::function<bool()> finished) {
  if (!thread.joinable()) return;
  MutexLock hold(state_->lock);
  threads_.push_back({std::move(thread), std::move(finished)});
}

int ThreadSet::Count() const {
  MutexLock hold(state_->lock);
  return static_cast<int>(threads_.size());
}

}  // namespace tevo::platform
