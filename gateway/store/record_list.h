#pragma once
// RecordList: one in-memory table of records, head first, guarded by the table's own lock.
//
// Records are shared and immutable: a lookup hands out a std::shared_ptr that stays valid
// however the table changes afterwards (a reload empties the list, a change replaces the
// record by an edited copy). So a reader never sees a record freed or half-changed.
// Every operation takes the lock for its whole length; WithLock lets a caller make several
// steps one (a load or a save holds the lock throughout).

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace tevo::gateway::store {

template <typename T>
class RecordList {
 public:
  using Record = T;
  using Ptr = std::shared_ptr<const T>;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  // The list's operations for a caller that holds its lock (inside WithLock).
  class Locked {
   public:
    int Count() const { return static_cast<int>(records_.size()); }
    void RemoveAll() { records_.clear(); }
    int AddHead(Ptr record) {
      records_.push_front(std::move(record));
      return Count();
    }
    int AddHead(const T& record) { return AddHead(std::make_shared<const T>(record)); }
    std::vector<Ptr> Snapshot() const { return std::vector<Ptr>(records_.begin(), records_.end()); }

   private:
    friend class RecordList;
    explicit Locked(std::deque<Ptr>& records) : records_(records) {}
    std::deque<Ptr>& records_;
  };

  // Runs fn(Locked&) with the lock held for its whole length; returns what fn returns.
  template <typename Fn>
  decltype(auto) WithLock(Fn&& fn) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    Locked view(records_);
    return fn(view);
  }
  template <typename Fn>
  decltype(auto) WithLock(Fn&& fn) const EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    const Locked view(const_cast<std::deque<Ptr>&>(records_));  // only its const part is used
    return fn(view);
  }

  int Count() const EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    return static_cast<int>(records_.size());
  }

  // Inserts at the head; returns the new count.
  int AddHead(Ptr record) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    records_.push_front(std::move(record));
    return static_cast<int>(records_.size());
  }
  int AddHead(const T& record) { return AddHead(std::make_shared<const T>(record)); }

  // Inserts at the tail; returns the new count.
  int AddTail(Ptr record) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    records_.push_back(std::move(record));
    return static_cast<int>(records_.size());
  }
  int AddTail(const T& record) { return AddTail(std::make_shared<const T>(record)); }

  // Empties the list; records still held elsewhere stay alive.
  void RemoveAll() EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    records_.clear();
  }

  // Replaces the whole content (head first) in one step.
  void Assign(std::vector<Ptr> headFirst) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    records_.assign(std::make_move_iterator(headFirst.begin()),
                    std::make_move_iterator(headFirst.end()));
  }

  // The records, head first, as they are now.
  std::vector<Ptr> Snapshot() const EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    return std::vector<Ptr>(records_.begin(), records_.end());
  }

  // The first record (from the head) for which match(record) holds, or nullptr.
  template <typename Match>
  Ptr FindFirst(Match&& match) const EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    for (const Ptr& r : records_) {
      if (match(*r)) return r;
    }
    return nullptr;
  }

  // Every matching record, head first.
  template <typename Match>
  std::vector<Ptr> FindAll(Match&& match) const EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    std::vector<Ptr> found;
    for (const Ptr& r : records_) {
      if (match(*r)) found.push_back(r);
    }
    return found;
  }

  // Removes the first matching record; true when one was removed.
  template <typename Match>
  bool RemoveFirst(Match&& match) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    for (auto it = records_.begin(); it != records_.end(); ++it) {
      if (match(**it)) {
        records_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Removes every matching record; returns how many.
  template <typename Match>
  int RemoveIf(Match&& match) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    const std::size_t before = records_.size();
    std::erase_if(records_, [&](const Ptr& r) { return match(*r); });
    return static_cast<int>(before - records_.size());
  }

  // Replaces the first matching record by a copy that edit(T&) has changed; true when a
  // record matched. Holders of the old record keep seeing it unchanged.
  template <typename Match, typename Edit>
  bool UpdateFirst(Match&& match, Edit&& edit) EXCLUDES(lock_) {
    platform::MutexLock guard(lock_);
    for (Ptr& r : records_) {
      if (match(*r)) {
        auto copy = std::make_shared<T>(*r);
        edit(*copy);
        r = std::move(copy);
        return true;
      }
    }
    return false;
  }

 private:
  mutable platform::Mutex lock_;
  std::deque<Ptr> records_ GUARDED_BY(lock_);  // head first
};

}  // namespace tevo::gateway::store
