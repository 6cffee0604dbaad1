#pragma once
// A small fixed pool of threads for the session cipher's chunks: each 16384-byte chunk is
// a cipher message of its own, so the chunks of a large packet can be converted side by
// side. One process-wide pool, sized from the CPUs; one packet uses it at a time, and a
// packet that finds it busy is converted on its own thread as before.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace tevo::protocol {

class ChunkPool {
 public:
  // Starts `helpers` threads (the calling thread works as well).
  explicit ChunkPool(int helpers);
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // Runs work(0) .. work(count - 1) on at most `width` threads, the caller's included,
  // and returns once every call has returned. Serial when width or count is 1 or the
  // pool is busy with another caller's work.
  void Run(int count, int width, const std::function<void(int)>& work) EXCLUDES(mutex_, busy_);

  int helpers() const { return static_cast<int>(threads_.size()); }

 private:
  void Helper() EXCLUDES(mutex_);
  int Take() EXCLUDES(mutex_);  // the next index of the current work, or -1

  platform::Mutex busy_;  // held by the one caller whose work the helpers run

  platform::Mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  int slots_ GUARDED_BY(mutex_) = 0;   // helpers still wanted for the current work
  int active_ GUARDED_BY(mutex_) = 0;  // helpers inside the current work
  int count_ GUARDED_BY(mutex_) = 0;
  int next_ GUARDED_BY(mutex_) = 0;    // the next index to run
  const std::function<void(int)>* work_ GUARDED_BY(mutex_) = nullptr;

  std::vector<std::thread> threads_;  // last: they start once the state above exists
};

// The process's pool: as many helpers as CPUs less one, at most kMaxChunkHelpers.
inline constexpr int kMaxChunkHelpers = 7;
ChunkPool& SharedChunkPool();

// Threads one packet's chunks may use, the caller's included: 0 = the pool's helpers and
// the caller (the default), 1 = every chunk on the caller's thread.
void SetChunkThreads(int threads);
int ChunkThreads();

// Packets of fewer chunks than this are converted on their own thread: below it the hand
// over to the pool costs more than it saves.
inline constexpr int kParallelMinChunks = 8;

}  // namespace tevo::protocol
