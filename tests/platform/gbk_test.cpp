#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>
#include <vector>

namespace tevo::platform {
namespace {

// Narrow literals of this program are GBK bytes (-fexec-charset); u"" ones are UTF-16.
TEST(GbkTest, RoundTripsThroughUtf16) {
  struct Case {
    std::string gbk;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc 123", u"abc 123"},
      {"加载地址表失败!", u"加载地址表失败!"},
      {"\x81\x5c", u"\u4e57"},  // 乗: trail byte 0x5C
      {"\x80", u"\u20ac"},      // code page 936 has the euro sign at 0x80
      {"证券\r\n", u"证券\r\n"},
  };
  for (const Case& c : cases) {
    std::u16string wide;
    ASSERT_TRUE(GbkToUtf16(c.gbk, wide)) << c.gbk;
    EXPECT_EQ(wide, c.utf16) << c.gbk;
    std::string back;
    ASSERT_TRUE(Utf16ToGbk(c.utf16, back)) << c.gbk;
    EXPECT_EQ(back, c.gbk);
  }
}

TEST(GbkTest, RefusesWhatIsNotGbk) {
  std::u16string wide = u"stale";
  EXPECT_FALSE(GbkToUtf16("ab\xff", wide));      // 0xFF starts nothing
  EXPECT_TRUE(wide.empty());
  EXPECT_FALSE(GbkToUtf16("ab\xb1", wide));      // cut double-byte character
  std::string narrow = "stale";
  EXPECT_FALSE(Utf16ToGbk(u"\U0001F600", narrow));  // outside GBK
  EXPECT_TRUE(narrow.empty());
}

TEST(GbkTest, Utf8Boundary) {
  std::string gbk;
  ASSERT_TRUE(Utf8ToGbk("\xe8\xaf\x81\xe5\x88\xb8", gbk));  // 证券 in UTF-8
  EXPECT_EQ(gbk, "证券");
  std::string utf8;
  ASSERT_TRUE(GbkToUtf8(gbk, utf8));
  EXPECT_EQ(utf8, "\xe8\xaf\x81\xe5\x88\xb8");
  EXPECT_FALSE(Utf8ToGbk("\xc3", gbk));  // cut UTF-8
  EXPECT_FALSE(GbkToUtf8("\xff", utf8));
}

TEST(GbkTest, ConsoleOutputFollowsTheLocale) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  // ASCII terminal: each character that does not convert becomes one '?'.
  EXPECT_EQ(GbkToConsole("ok 证券\xff."), "ok ???.");
  if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
    EXPECT_EQ(GbkToConsole("ok 证券"), "ok \xe8\xaf\x81\xe5\x88\xb8");
    std::string gbk;
    ASSERT_TRUE(ConsoleToGbk("\xe8\xaf\x81", gbk));
    EXPECT_EQ(gbk, "证");
  }
  std::setlocale(LC_ALL, old.c_str());
}

TEST(GbkTest, CaseFoldingAndSearchSkipDoubleByteCharacters) {
  EXPECT_TRUE(EqualNoCaseGbk("SOFTWARE\\Tevo2000", "software\\TEVO2000"));
  EXPECT_FALSE(EqualNoCaseGbk("\x81\x41", "\x81\x61"));  // trail bytes are not letters
  EXPECT_FALSE(EqualNoCaseGbk("ab", "abc"));
  EXPECT_EQ(FindGbk("\x81\x5c\\x", '\\'), 2u);
  EXPECT_EQ(FindGbk("\x81\x5d]", ']'), 2u);
  EXPECT_EQ(FindGbk("abc", '='), std::string_view::npos);
}

TEST(GbkTest, ConversionsAreThreadSafe) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        std::u16string wide;
        std::string back;
        if (!GbkToUtf16("交易日志数据库", wide) || !Utf16ToGbk(wide, back) || back != "交易日志数据库") {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace tevo::platform
