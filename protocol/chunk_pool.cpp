#include "protocol/chunk_pool.h"

#include <algorithm>
#include <atomic>

#include "platform/crypto/asip.h"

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
    platform::MutexLock hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int ChunkPool::Take() {
  platform::MutexLock hold(mutex_);
  return next_ < count_ ? next_++ : -1;
}

void ChunkPool::Helper() {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* work = nullptr;
    {
      platform::MutexLock hold(mutex_);
      hold.Wait(wake_, [&] {
        mutex_.AssertHeld();
        return stop_ || (generation_ != seen && slots_ > 0);
      });
      if (stop_) return;
      seen = generation_;
      --slots_;
      ++active_;
      work = work_;
    }
    for (int i = Take(); i >= 0; i = Take()) (*work)(i);
    platform::MutexLock hold(mutex_);
    if (--active_ == 0) idle_.notify_all();
  }
}

void ChunkPool::Run(int count, int width, const std::function<void(int)>& work) {
  const int helpers = std::min({width - 1, count - 1, static_cast<int>(threads_.size())});
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  if (!busy_.try_lock()) {  // another packet has the helpers: this one on its own thread
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  {
    platform::MutexLock hold(mutex_);
    work_ = &work;
    count_ = count;
    next_ = 0;
    slots_ = helpers;
    ++generation_;
  }
  wake_.notify_all();
  for (int i = Take(); i >= 0; i = Take()) work(i);
  {
    platform::MutexLock hold(mutex_);
    slots_ = 0;  // a helper that wakes only now finds nothing left
    hold.Wait(idle_, [&] {
      mutex_.AssertHeld();
      return active_ == 0;
    });
    work_ = nullptr;
  }
  busy_.unlock();
}

ChunkPool& SharedChunkPool() {
  // The helpers convert with the crypto library: it is set up before them, so that at exit
  // the pool is joined before the library cleans up.
  static const bool cryptoReady = (crypto::InitCryptoLibrary(), true);
  (void)cryptoReady;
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
