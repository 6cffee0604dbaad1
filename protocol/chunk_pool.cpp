#include "protocol/chunk_pool.h"

#include <algorithm>
#include <atomic>

namespace tevo::protocol {
namespace {

// Process-wide, as the pool is: the width SetChunkThreads asked for (0 = the default).
std::atomic<int> g_chunkThreads{0};

}  // namespace

ChunkPool::ChunkPool(int helpers) {
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Helper(); });
}

ChunkPool::~ChunkPool() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ChunkPool::Helper() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (generation_ != seen && slots_ > 0); });
    if (stop_) return;
    seen = generation_;
    --slots_;
    ++active_;
    const std::function<void(int)>& work = *work_;
    for (int i = next_++; i < count_; i = next_++) {
      lock.unlock();
      work(i);
      lock.lock();
    }
    if (--active_ == 0) idle_.notify_all();
  }
}

void ChunkPool::Run(int count, int width, const std::function<void(int)>& work) {
  const int helpers = std::min({width - 1, count - 1, static_cast<int>(threads_.size())});
  std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
  if (helpers <= 0 || !busy.owns_lock()) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  work_ = &work;
  count_ = count;
  next_ = 0;
  slots_ = helpers;
  ++generation_;
  wake_.notify_all();
  for (int i = next_++; i < count_; i = next_++) {
    lock.unlock();
    work(i);
    lock.lock();
  }
  slots_ = 0;  // a helper that wakes only now finds nothing left
  idle_.wait(lock, [&] { return active_ == 0; });
  work_ = nullptr;
}

ChunkPool& SharedChunkPool() {
  static ChunkPool pool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0,
                                   kMaxChunkHelpers));
  return pool;
}

void SetChunkThreads(int threads) { g_chunkThreads = std::max(threads, 0); }

int ChunkThreads() {
  const int asked = g_chunkThreads.load();
  const int most = SharedChunkPool().helpers() + 1;
  return asked == 0 ? most : std::min(asked, most);
}

}  // namespace tevo::protocol
