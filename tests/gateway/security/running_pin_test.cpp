/*
 * Checks the PIN held in memory while the program runs: Set pads or cuts to eight characters, Get
 * returns all eight, and both may be called from several threads at once.
 */
#include "gateway/security/running_pin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tevo::gateway::security {
namespace {

TEST(RunningPinTest, HoldsEightSpacePaddedCharacters) {
  RunningPin pin;
  EXPECT_EQ(pin.Get(), "        ");
  pin.Set("abc");
  EXPECT_EQ(pin.Get(), "abc     ");
  pin.Set("123456789");
  EXPECT_EQ(pin.Get(), "12345678");
}

// Equals neither pads nor cuts what it is given: after Set("ab") the plain "ab" fails, and
// "Pin123456" fails although its first eight characters match.
TEST(RunningPinTest, EqualsComparesAllEightBytesExactly) {
  RunningPin pin;
  pin.Set("Pin12345");
  struct Case {
    const char* given;
    bool equal;
  } cases[] = {{"Pin12345", true}, {"PIN12345", false}, {"pin12345", false},
               {"Pin1234", false}, {"Pin1234 ", false}, {"Pin123456", false}};
  for (const Case& c : cases) EXPECT_EQ(pin.Equals(c.given), c.equal) << c.given;
  pin.Set("ab");
  EXPECT_TRUE(pin.Equals("ab      "));
  EXPECT_FALSE(pin.Equals("ab"));
}

TEST(RunningPinTest, ReadersNeverSeeAMixOfTwoPins) {
  RunningPin pin;
  pin.Set("AAAAAAAA");
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string p = pin.Get();
        if (p != "AAAAAAAA" && p != "BBBBBBBB") ++mixed;
      }
    });
  }
  // Even rounds write B and odd rounds write A, so each Set changes all eight characters and a
  // torn read would show both letters.
  for (int i = 0; i < 20000; ++i) pin.Set(i % 2 ? "AAAAAAAA" : "BBBBBBBB");
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace tevo::gateway::security
