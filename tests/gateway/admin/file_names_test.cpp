#include "gateway/admin/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevo::gateway::admin {
namespace {

const std::string kBackslashTrail = "\x81\x5C";  // one character; its second byte is '\'
const std::string kBiao = "\xB1\xED";            // 表

TEST(ShortFileName, CutsLongNamesOnCharacterBoundaries) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"ABCDEFGHIJKLMNOP.TXT", "ABCDEFGH...OP.TXT"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},    // 15 bytes: whole
      {"ABCDEFGHIJKLMNOP", "ABCDEFGH...KLMNOP"},  // 16 bytes: cut
      {"", ""},
      // A double-byte character on bytes 7 and 8 stays out of the head.
      {"ABCDEFG" + kBiao + "HIJKLMNOP", "ABCDEFG...KLMNOP"},
      {"ABCDEFG" + kBackslashTrail + "HIJKLMNOP", "ABCDEFG...KLMNOP"},
      // Two double-byte characters inside the first 8 bytes: the head is 8 bytes whole.
      {"A" + kBiao + "BCD" + kBiao + "EFGHIJKLMN", "A" + kBiao + "BCD" + kBiao + "...IJKLMN"},
      // An odd count of single-byte characters before byte 8 cuts at 7.
      {"AB" + kBiao + "CDE" + kBiao + "FGHIJKLM", "AB" + kBiao + "CDE...HIJKLM"},
      // The tail starts on a character: a double-byte character across the 6-byte mark is
      // left out, however its trail byte looks.
      {"ABCDEFGHIJ" + kBiao + "abcde", "ABCDEFGH...abcde"},
      {"ABCDEFGHIJ" + kBackslashTrail + "abcde", "ABCDEFGH...abcde"},
      {"ABCDEFGHIJK" + kBiao + "abcd", "ABCDEFGH..." + kBiao + "abcd"},
      // All double-byte: head 8 bytes, tail 6 bytes.
      {kBiao + kBiao + kBiao + kBiao + kBiao + kBiao + kBiao + kBiao,
       kBiao + kBiao + kBiao + kBiao + "..." + kBiao + kBiao + kBiao},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortFileName(c.name), c.shown) << c.name;
}

TEST(IsPublicDownload, TzAndLsInAnyCase) {
  struct Case {
    std::string name;
    bool isPublic;
  };
  const std::vector<Case> cases = {
      {"tz20240101.txt", true}, {"TZ20240101.txt", true}, {"Ls.dbf", true}, {"lS", true},
      {"TX20240101.txt", false}, {"T", false},            {"", false},       {" TZ.txt", false},
      {"ATZ.txt", false},       {kBiao + "TZ", false},   {"sub\\TZ.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPublicDownload(c.name), c.isPublic) << c.name;
}

TEST(SplitMailboxPath, SplitsAtTheFirstRealBackslash) {
  struct Case {
    std::string path;
    bool ok;
    std::string mailbox;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {"MB1\\sub\\a.txt", true, "MB1", "sub\\a.txt"},
      {"MB1\\a.txt", true, "MB1", "a.txt"},
      {"12345678\\a", true, "12345678", "a"},
      {"\\a.txt", true, "", "a.txt"},
      {"MB1\\", true, "MB1", ""},
      // The trail byte 0x5C of a double-byte character is not the separator.
      {kBackslashTrail + "MB\\a.txt", true, kBackslashTrail + "MB", "a.txt"},
      {"MB\\" + kBackslashTrail + ".txt", true, "MB", kBackslashTrail + ".txt"},
      // No mailbox the rights can name.
      {"a.txt", false, "", ""},
      {kBackslashTrail + ".txt", false, "", ""},
      {"123456789\\a.txt", false, "", ""},
  };
  for (const Case& c : cases) {
    MailboxPath split;
    ASSERT_EQ(SplitMailboxPath(c.path, &split), c.ok) << c.path;
    if (!c.ok) continue;
    EXPECT_EQ(split.mailbox, c.mailbox) << c.path;
    EXPECT_EQ(split.fileName, c.fileName) << c.path;
  }
}

}  // namespace
}  // namespace tevo::gateway::admin
