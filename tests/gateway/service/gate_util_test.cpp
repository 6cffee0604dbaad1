// Code comparison, time stamps and the text and file helpers.
#include "gateway/common/gate_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/temp_prefix.h"
#include "tests/support/calendar.h"

namespace tevo::gateway {
namespace {

// Checks the gateway's small helpers with fixed inputs and exact expected results. Codes are
// compared through both the pointer and the string_view forms, and stamps are built first from a
// given calendar time and then from the clock. The trimming helpers edit a buffer in place, so
// their cases work on copies. The file helpers are given Windows paths, which a temporary prefix
// maps to a native folder that must be filled first.
TEST(CompareCode, PadsUpperCasesAndLooksAtEightBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"abc", "ABC", true},           {"abc", "abc     ", true},  {"abc", "abd", false},
      {"ABCDEFGH", "abcdefghXYZ", true}, {"ABCDEFG", "ABCDEFGH", false}, {"", "        ", true},
      {"a1_b", "A1_B", true},         {"a", "", false},         {"0001", "0001", true},
      // A GBK character's trail byte is not a letter to fold: 0xB0 0x61 stays as it is.
      {"\xB0\x61", "\xB0\x41", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareCode(c.a, c.b) == 0, c.equal);
    EXPECT_EQ(CompareCode(std::string_view(c.a), std::string_view(c.b)) == 0, c.equal);
  }
  EXPECT_LT(CompareCode("abc", "abd"), 0);
  EXPECT_GT(CompareCode("b", "A"), 0);
  // The pointer form takes null as an empty code, which pads to the same blanks as the two spaces.
  EXPECT_EQ(CompareCode(nullptr, "  "), 0);
}

using tevo::testing::Tm;

TEST(Stamps, DayAndTimeForms) {
  // One byte more than the stamp length, for the terminating zero that EXPECT_STREQ relies on.
  char day[kDayStampLen + 1];
  char stamp[kTimeStampLen + 1];
  MakeDayStamp(day, Tm(2024, 1, 31, 8, 5, 9));
  MakeTimeStamp(stamp, Tm(2024, 1, 31, 8, 5, 9));
  EXPECT_STREQ(day, "20240131");
  EXPECT_STREQ(stamp, "20240131080509");
  MakeTimeStamp(stamp, Tm(1999, 12, 31, 23, 59, 59));
  EXPECT_STREQ(stamp, "19991231235959");
}

TEST(Stamps, NowIsLocalTime) {
  char stamp[kTimeStampLen + 1];
  char day[kDayStampLen + 1];
  // Read before the stamps are made, so that the later check can tell how much time went by around
  // them.
  const std::time_t before = std::time(nullptr);
  MakeTimeStamp(stamp);
  MakeDayStamp(day);
  std::tm local{};
  localtime_r(&before, &local);
  char expectedDay[kDayStampLen + 1];
  MakeDayStamp(expectedDay, local);
  ASSERT_EQ(std::strlen(stamp), kTimeStampLen);
  EXPECT_EQ(std::string(stamp).find_first_not_of("0123456789"), std::string::npos);
  // Unless the day turned between the two calls.
  if (std::time(nullptr) - before < 2 && local.tm_hour != 23) {
    EXPECT_STREQ(day, expectedDay);
    EXPECT_EQ(std::string(stamp).substr(0, 8), day);
  }
}

TEST(TextHelpers, TrimAndCut) {
  struct Case {
    const char* in;
    const char* trimmed;
    const char* cut;
  } cases[] = {
      {"  ab c \t ", "ab c", "  ab c \t"}, {"\t\tx", "x", "\t\tx"}, {"   ", "", ""},
      {"", "", ""},                       {"a  ", "a", "a"},       {"a\t", "a", "a\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char a[32];
    char b[32];
    std::strcpy(a, c.in);
    std::strcpy(b, c.in);
    // Blanks here include tabs and go from both ends, while CutTrailingSpaces stops at a tab:
    // "a\t" becomes "a" in one buffer and stays "a\t" in the other.
    TrimBlanks(a);
    CutTrailingSpaces(b);
    EXPECT_STREQ(a, c.trimmed);
    EXPECT_STREQ(b, c.cut);
  }
}

TEST(FileHelpers, ExistsAndSizeThroughWindowsPaths) {
  tevo::testing::TempPrefix prefix;
  std::filesystem::create_directories(prefix.driveC() / "Tevo2000");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file, so its five bytes are on disk before FileSize looks.
  std::ofstream(prefix.driveC() / "Tevo2000" / "a.dat", std::ios::binary) << "12345";
  // Folder and file name differ in case from those on disk, so the lookup has to ignore case even
  // on a case-sensitive file system.
  EXPECT_EQ(FileExists("c:\\tevo2000\\A.DAT"), 1);
  EXPECT_EQ(FileSize("C:\\Tevo2000\\a.dat"), 5);
  EXPECT_EQ(FileExists("c:\\tevo2000\\missing.dat"), 0);
  // A missing file gives size 0 and not a negative error value, so a caller needs FileExists to
  // know that it is absent.
  EXPECT_EQ(FileSize("c:\\tevo2000\\missing.dat"), 0);
}

}  // namespace
}  // namespace tevo::gateway
