// ThreadSet: finished threads are joined, running ones counted, handed on or left to end
// by themselves without touching the set they came from.
#include "platform/thread_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/sync.h"

namespace tevo::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadSet, JoinsFinishedThreadsAndCountsTheRunningOnes) {
  ThreadSet set;
  ManualResetEvent release;
  std::atomic<int> ran{0};
  ASSERT_TRUE(set.Start([&] { ++ran; }));
  ASSERT_TRUE(set.Start([&] {
    release.Wait();
    ++ran;
  }));
  EXPECT_FALSE(set.Start(nullptr));
  // The quick one ends; the blocked one is still running after the time limit.
  EXPECT_EQ(set.JoinFor(50ms), 1);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(ran.load(), 1);
  release.Set();
  EXPECT_EQ(set.JoinFor(30s), 0);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(set.JoinFinished(), 0);
}

TEST(ThreadSet, AdoptedThreadsAreJoinedByTheirNewOwner) {
  ThreadSet owner;
  ManualResetEvent release;
  {
    ThreadSet first;
    ASSERT_TRUE(first.Start([&] { release.Wait(); }));
    EXPECT_EQ(first.JoinFinished(), 1);
    owner.Adopt(first);
    EXPECT_EQ(first.Count(), 0);
  }  // the first set is gone while its thread still runs
  EXPECT_EQ(owner.Count(), 1);
  release.Set();
  EXPECT_EQ(owner.JoinFor(30s), 0);

  // A thread started elsewhere, finished when its flag says so.
  auto done = std::make_shared<std::atomic<bool>>(false);
  owner.Adopt(std::thread([done] { done->store(true); }), [done] { return done->load(); });
  EXPECT_EQ(owner.JoinFor(30s), 0);
  EXPECT_TRUE(done->load());
}

TEST(ThreadSet, AThreadOutlivingItsSetEndsSafely) {
  // The thread shares what it uses: it may still be inside Wait or Set when the test ends.
  auto release = std::make_shared<ManualResetEvent>();
  auto ended = std::make_shared<ManualResetEvent>();
  {
    ThreadSet set;
    ASSERT_TRUE(set.Start([release, ended] {
      release->Wait();
      ended->Set();
    }));
  }  // given up on: left to end by itself
  release->Set();
  EXPECT_TRUE(ended->Wait(30s));
}

}  // namespace
}  // namespace tevo::platform
