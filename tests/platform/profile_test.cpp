/*
 * Checks INI reading and writing through the Windows-style profile calls against one GBK file
 * under a temporary prefix. Most tests write raw bytes or call the writer, then compare what the
 * readers return or what the file holds byte for byte, so line ends, order and letter case count
 * as results. The fixture makes the config folder before each test but not the file, so a test
 * starts with no file unless it writes one. Lookup ignores case, and the first section and the
 * first key of a name win.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/path.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::platform::profile {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "c:\\Tevo2000\\Public\\Config\\serverinfo.conf";

class ProfileTest : public ::testing::Test {
 protected:
  // The folder must exist beforehand: a write into a missing folder fails, as
  // RefusesWhatWouldBreakTheFile shows.
  void SetUp() override { fs::create_directories(prefix_.driveC() / "Tevo2000" / "Public" / "Config"); }

  // Binary mode keeps "\r\n" and "\n" as given, which the line-end tests rely on.
  void WriteRaw(const std::string& text) { std::ofstream(NativePath(kFile), std::ios::binary) << text; }
  std::string ReadRaw() { return testing::ReadAll(NativePath(kFile)); }
  // The default "DEF" tells a missing key from an empty one: "Empty=" gives "" while an unknown
  // key gives "DEF". Values longer than 255 bytes would be cut by the buffer.
  std::string Get(const char* section, const char* key, const char* def = "DEF") {
    char buf[256];
    GetPrivateProfileString(section, key, def, buf, sizeof buf, kFile);
    return buf;
  }

  testing::TempPrefix prefix_;
};

TEST_F(ProfileTest, ReadsValuesLikeWindows) {
  // "[unterminated" has no closing bracket, so it opens no section under that name. The later
  // "[server]" repeats "[Server]" in another case, and its Count=99 must stay hidden behind the
  // first section's 2.
  WriteRaw(
      "; server list\r\n"
      "orphan=before any section\r\n"
      "[Server]\r\n"
      "  Count = 2 \r\n"
      "Name1=\t HALVIK01\t\r\n"
      "broken line without equals\r\n"
      "[unterminated\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Empty=\r\n"
      "=nokey\r\n"
      "Name1=second is ignored\r\n"
      "[ Other ]\n"
      "Count=7\n"
      "gbk=证券\n"
      "[server]\n"
      "Count=99\n");
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Server", "Count", "2"},
      {"SERVER", "count", "2"},              // names ignore case
      {"Server", "Name1", "HALVIK01"},       // blanks and tabs trimmed, first wins
      {"Server", "Quoted", "  padded  "},    // quotes removed
      {"Server", "Empty", ""},
      {"Server", "broken line without equals", "DEF"},
      {"Server", "orphan", "DEF"},
      {"Other", "Count", "7"},               // LF lines, trimmed section name
      {"Other", "GBK", "证券"},
      {"Missing", "Count", "DEF"},
      {"unterminated", "Quoted", "DEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(ReadString(kFile, "other", "count"), "7");
  // ReadString has no default; a missing key is nullopt, which keeps it apart from an empty value.
  EXPECT_EQ(ReadString(kFile, "other", "nothing"), std::nullopt);
}

TEST_F(ProfileTest, GbkNamesWithTrailBytesLikeBrackets) {
  // 0x81 0x5D is one character whose trail byte looks like ']'; 0x81 0x41 / 0x81 0x61
  // differ in a trail byte that looks like a letter and must not fold.
  WriteRaw("[\x81\x5d\x81\x41]\nk=1\n[\x81\x5d\x81\x61]\nk=2\n");
  EXPECT_EQ(Get("\x81\x5d\x81\x41", "k"), "1");
  EXPECT_EQ(Get("\x81\x5d\x81\x61", "K"), "2");
  EXPECT_EQ(SectionsOf(kFile), (std::vector<std::string>{"\x81\x5d\x81\x41", "\x81\x5d\x81\x61"}));
  // Only the second section may change. If trail bytes were folded like letters, both headers
  // would match and the write would land on k=1.
  ASSERT_TRUE(WritePrivateProfileString("\x81\x5d\x81\x61", "k", "3", kFile));
  EXPECT_EQ(ReadRaw(), "[\x81\x5d\x81\x41]\nk=1\n[\x81\x5d\x81\x61]\nk=3\n");
}

TEST_F(ProfileTest, MissingFileGivesDefaultsTrimmed) {
  // Trailing blanks are cut from the default too, and a null default counts as an empty string.
  EXPECT_EQ(Get("S", "K", "dflt  "), "dflt");
  EXPECT_EQ(Get("S", "K", nullptr), "");
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 42, kFile), 42);
  EXPECT_TRUE(SectionsOf(kFile).empty());
}

TEST_F(ProfileTest, ValuesAreCutToTheBuffer) {
  WriteRaw("[S]\nK=abcdefgh\n");
  char buf[5] = {'x', 'x', 'x', 'x', 'x'};
  // The count leaves out the closing NUL: five bytes hold "abcd" and the NUL, so the result is 4.
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", buf, sizeof buf, kFile), 4u);
  EXPECT_EQ(std::string(buf), "abcd");
  char one[1] = {'x'};
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", one, 1, kFile), 0u);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", one, 0, kFile), 0u);
}

TEST_F(ProfileTest, ListsKeysAndSectionsWithDoubleNul) {
  WriteRaw("[A]\nk1=1\nK2=2\n[B]\n[a]\nk3=3\n");
  char buf[64];
  // A null key lists the key names of the section, each ended by a NUL, with one more NUL after
  // the last. Here n is 6, and n + 1 bytes take in that final NUL. k3 is missing because "[a]"
  // repeats "[A]" and the first one wins.
  std::size_t n = GetPrivateProfileString("a", nullptr, "", buf, sizeof buf, kFile);
  EXPECT_EQ(std::string(buf, n + 1), std::string("k1\0K2\0\0", 7));
  // A null section lists the section names, and the repeated "[a]" is not listed again.
  n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, kFile);
  EXPECT_EQ(std::string(buf, n + 1), std::string("A\0B\0\0", 5));
  // Too small: cut, still two NULs at the end, result size - 2.
  char small[5];
  // The full list needs 7 bytes. With 5, "k1" and its NUL fill the first three and two NULs close
  // the buffer.
  n = GetPrivateProfileString("A", nullptr, "", small, sizeof small, kFile);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(small, 5), std::string("k1\0\0\0", 5));
  EXPECT_EQ(KeysOf(kFile, "A"), (std::vector<std::string>{"k1", "K2"}));
  EXPECT_EQ(SectionsOf(kFile), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ProfileTest, ParsesIntegers) {
  // Parsing stops at the first character that is no digit, so "+7x" gives 7 and "12 34" gives 12.
  // Too large a number is held at 2147483647. Text without digits and an empty value give 0; the
  // default -1 is only for a missing key.
  WriteRaw("[N]\na=123\nb=-45\nc=+7x\nd=abc\ne= 12 34\nf=99999999999\ng=\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"a", 123}, {"b", -45}, {"c", 7}, {"d", 0}, {"e", 12}, {"f", 2147483647}, {"g", 0}, {"none", -1}};
  for (const Case& c : cases) EXPECT_EQ(GetPrivateProfileInt("N", c.key, -1, kFile), c.expected) << c.key;
}

TEST_F(ProfileTest, WritesCreateReplaceAndDelete) {
  ASSERT_TRUE(WritePrivateProfileString("Server", "Count", "1", kFile));  // creates the file
  ASSERT_TRUE(WritePrivateProfileString("Server", "Name1", "HALVIK01", kFile));
  ASSERT_TRUE(WritePrivateProfileString("SERVER", "count", "2", kFile));  // replaces, no new key
  ASSERT_TRUE(WritePrivateProfileString("Mail", "Box", "证券", kFile));
  // Replacing a value rewrites the key name as the caller spelled it ("count"), while the section
  // header keeps its first spelling. A blank line goes before a new section, but not at the top of
  // the file.
  EXPECT_EQ(ReadRaw(), "[Server]\r\ncount=2\r\nName1=HALVIK01\r\n\r\n[Mail]\r\nBox=证券\r\n");
  // A null value deletes the key; a null key, further down, deletes the whole section.
  ASSERT_TRUE(WritePrivateProfileString("server", "name1", nullptr, kFile));
  EXPECT_EQ(Get("Server", "Name1"), "DEF");
  EXPECT_EQ(Get("Server", "Count"), "2");
  ASSERT_TRUE(WritePrivateProfileString("SERVER", nullptr, nullptr, kFile));
  EXPECT_EQ(SectionsOf(kFile), (std::vector<std::string>{"Mail"}));
  EXPECT_TRUE(WritePrivateProfileString("Gone", "Key", nullptr, kFile));  // nothing to delete
}

TEST_F(ProfileTest, WritesKeepCommentsAndLineEnds) {
  WriteRaw("; keep me\n[S]\na=1\n; inside\n\n[T]\nb=2\n");
  ASSERT_TRUE(WritePrivateProfileString("S", "c", "3", kFile));
  // The new key follows the last key of its section, ahead of the comment and blank line after it,
  // and takes the file's own "\n" ending.
  EXPECT_EQ(ReadRaw(), "; keep me\n[S]\na=1\nc=3\n; inside\n\n[T]\nb=2\n");
}

TEST_F(ProfileTest, RefusesWhatWouldBreakTheFile) {
  // A line break in a value, "=" in a key or "]" in a section name would read back as something
  // else, so the write is refused before any file is created.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "two\nlines", kFile));
  EXPECT_FALSE(WritePrivateProfileString("S", "k=x", "v", kFile));
  EXPECT_FALSE(WritePrivateProfileString("S]", "k", "v", kFile));
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", kFile));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "c:\\no\\such\\folder\\x.ini"));
  EXPECT_FALSE(fs::exists(NativePath(kFile)));
}

// Every write must carry over the keys other threads have just added. All 4 * 25 keys differ, so a
// lost update shows as a count below 100.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        WritePrivateProfileString("S", key.c_str(), "v", kFile);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(KeysOf(kFile, "S").size(), 100u);
}

TEST(NumberedNames, TakesPlainNumbersInRangeOnceInOrder) {
  // The prefix matches in any case and the result is sorted by number, not by place in the list.
  // For 1..3 the list starts with Item_3 and holds item_1 twice, yet gives 1, 2, 3. The number too
  // large for an int is left out even when the range ends at 2147483647, and a reversed range
  // gives nothing.
  const std::vector<std::string> names = {"Item_3", "item_1", "ITEM_10", "item_02", "item_", "item_x",
                                          "item_-1", "item_1", "other_2", "item_99999999999", "item_2"};
  struct Case {
    int first, last;
    std::vector<int> want;
  } cases[] = {
      {1, 3, {1, 2, 3}},
      {1, 2147483647, {1, 2, 3, 10}},
      {0, 0, {}},
      {2, 9, {2, 3}},
      {5, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedNames(names, "item_", c.first, c.last), c.want) << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace tevo::platform::profile
