/*
 * Checks the synchronisation and Windows-style helpers of the platform layer one at a time,
 * without a shared fixture. The event tests follow one flag through its two views: the Wait and
 * IsSet calls, and a descriptor that must poll readable exactly while the event is set. The other
 * tests start a second thread where the property depends on which thread is asking.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tevo::platform {
namespace {

using namespace std::chrono_literals;

bool FdReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // With a zero timeout poll returns at once. A count of 1 alone could also mean an error or
  // hang-up, so the POLLIN bit is tested as well.
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(ManualResetEvent, StaysSetUntilResetAndPollFdFollowsIt) {
  ManualResetEvent event;
  ASSERT_GE(event.PollFd(), 0);
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(FdReadable(event.PollFd()));
  EXPECT_FALSE(event.Wait(0ms));

  event.Set();
  event.Set();  // setting twice needs only one reset
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(FdReadable(event.PollFd()));
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_TRUE(event.Wait(0ms)) << "a manual event is not consumed by a wait";
  event.Wait();

  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(FdReadable(event.PollFd()));
  event.Reset();  // resetting a clear event is harmless
  EXPECT_FALSE(event.IsSet());
}

TEST(ManualResetEvent, InitiallySet) {
  ManualResetEvent event(true);
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(FdReadable(event.PollFd()));
}

TEST(ManualResetEvent, WakesEveryWaiterOnAnotherThread) {
  ManualResetEvent event;
  std::atomic<int> woken{0};
  // Set may run before either thread reaches Wait. The event stays set, so the count is 2 in both
  // orders.
  std::thread a([&] { woken += event.Wait(30s) ? 1 : 0; });
  std::thread b([&] { woken += event.Wait(30s) ? 1 : 0; });
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(ManualResetEvent, TimedWaitOnClearEventReturnsFalse) {
  ManualResetEvent event;
  EXPECT_FALSE(event.Wait(20ms));
}

TEST(LastError, IsPerThread) {
  SetLastError(1060);
  // Starts at 99 so that the 0 expected below can only come from the new thread's own
  // GetLastError.
  std::uint32_t seenOnOther = 99;
  std::thread t([&] {
    seenOnOther = GetLastError();
    SetLastError(5);
  });
  t.join();
  EXPECT_EQ(seenOnOther, 0u);
  EXPECT_EQ(GetLastError(), 1060u);
}

TEST(TickCount, DoesNotGoBackwards) {
  std::uint32_t a = GetTickCount();
  Sleep(5);
  std::uint32_t b = GetTickCount();
  // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFE to 3 it is still 5.
  EXPECT_GE(static_cast<std::uint32_t>(b - a), 5u);
}

TEST(StartDetachedThread, RunsTheFunction) {
  // The thread may still be inside Set() when the wait returns: it shares the event.
  auto done = std::make_shared<ManualResetEvent>();
  ASSERT_TRUE(StartDetachedThread([done] { done->Set(); }));
  EXPECT_TRUE(done->Wait(30s));
  EXPECT_FALSE(StartDetachedThread(nullptr));
}

TEST(CriticalSection, IsRecursive) {
  CriticalSection cs;
  std::lock_guard<CriticalSection> outer(cs);
  std::lock_guard<CriticalSection> inner(cs);
  std::atomic<bool> otherGot{true};
  std::thread t([&] {
    // Tried on another thread because the owner's own try_lock would succeed on a recursive lock.
    if (cs.try_lock()) {
      cs.unlock();
    } else {
      otherGot = false;
    }
  });
  t.join();
  EXPECT_FALSE(otherGot.load());
}

}  // namespace
}  // namespace tevo::platform
