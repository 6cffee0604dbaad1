#include "gateway/admin/file_pattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevo::gateway::admin {
namespace {

// On ASCII text the matcher is fnmatch(3) without flags: every pattern against every name
// gives fnmatch's answer.
TEST(MatchFilePattern, AgreesWithFnmatchOnAscii) {
  const std::vector<std::string> patterns = {
      "",          "*",          "?",           "*.dbf",      "*.DBF",     "a*b*c",
      "a?c",       "[abc]*",     "[!abc]*",     "[^abc]*",    "[a-c]x",    "[]a]",
      "[!]a]",     "[a-]",       "[-a]",        "[\\]]",      "[\\-a]x",   "\\*",
      "\\?x",      "a\\",        "\\",          "[",          "[a",        "a[b",
      "[[:digit:]]*", "[[:alpha:][:digit:]]?", "[[:upper:]]", "[![:space:]]*", "[[:bogus:]]",
      "[[.a.]]",   "[[=b=]]",    "*/*",         ".*",         "sub\\\\*.txt", "sub\\a.txt",
      "sub?a.txt", "**x",        "*a*a*a*",     "[z-a]",      "[a-c-e]",   "tz*",
      "?*?",       "[*]",        "[?]*",        "x[",         "x[]",       "[!]",
  };
  const std::vector<std::string> names = {
      "",       "a",      "abc",     "ab",       "x.dbf",   "X.DBF",    "aXbYc",   "]",
      "[",      "a]",     "-",       "*",        "?x",      "\\",       "a\\",     "1abc",
      "A",      " ",      "b",       "dir/file", ".hidden", "sub\\a.txt", "suba.txt",
      "aaa",    "bx",     "dx",      "tz2024",   "TZ2024",  "x[",       "x[]",     "!",
  };
  for (const std::string& p : patterns) {
    for (const std::string& n : names) {
      EXPECT_EQ(MatchFilePattern(p, n), ::fnmatch(p.c_str(), n.c_str(), 0) == 0)
          << "pattern \"" << p << "\" name \"" << n << "\"";
    }
  }
}

// Double-byte characters are single characters, and their trail bytes are never syntax:
// 0x81 0x5C is one character whose second byte looks like a backslash; 0x81 0x5B and
// 0x81 0x5D look like brackets.
TEST(MatchFilePattern, GbkCharactersAreOneCharacterEach) {
  struct Case {
    std::string pattern;
    std::string name;
    bool match;
  };
  const std::string kBackslashTrail = "\x81\x5C";  // 乗
  const std::string kOpenTrail = "\x81\x5B";
  const std::string kCloseTrail = "\x81\x5D";
  const std::string kBiao = "\xB1\xED";  // 表
  const std::vector<Case> cases = {
      // The trail byte does not escape the '*' after it.
      {kBackslashTrail + "*", kBackslashTrail + "abc", true},
      {kBackslashTrail + "*", kBackslashTrail, true},
      {"*.txt", kBackslashTrail + ".txt", true},
      {kBackslashTrail + "?", kBackslashTrail + "x", true},
      // '?' takes the whole character, not one byte of it.
      {"?", kBackslashTrail, true},
      {"??", kBackslashTrail, false},
      {"?.dbf", kBiao + ".dbf", true},
      {"??.dbf", kBiao + ".dbf", false},
      // Bracket expressions hold and match whole characters.
      {"[" + kBackslashTrail + "]x", kBackslashTrail + "x", true},
      {"[" + kBackslashTrail + "]x", "\\x", false},
      {"[" + kBackslashTrail + "]", "\x81", false},
      {"[!" + kBackslashTrail + "]", kBackslashTrail, false},
      {"[!" + kBackslashTrail + "]", "a", true},
      {"[!a]", kBiao, true},
      {"[" + kCloseTrail + "a]", "a", true},
      {kOpenTrail + "a]", kOpenTrail + "a]", true},
      // Ranges order double-byte characters by their code, above every single byte.
      {"[\xB0\xA1-\xB7\xFE]", kBiao, true},
      {"[\xB0\xA1-\xB0\xFE]", kBiao, false},
      {"[a-z]", kBiao, false},
      // Escaping a double-byte character escapes all of it.
      {"\\" + kBiao, kBiao, true},
      // A lead byte without a valid trail byte is a single character.
      {"??", "\x81" "!", true},
      // Literal double-byte text compares exactly.
      {"报" "*", "报表.dbf", true},
      {"报表" "*", "报文.dbf", false},
      // A backslash in a name is matched by an escaped backslash, '?' or '*' only.
      {"sub\\\\" "*.txt", "sub\\a.txt", true},
      {"sub\\a.txt", "sub\\a.txt", false},
      {"*\\\\" + kBackslashTrail + ".txt", "sub\\" + kBackslashTrail + ".txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(GbkCharLen, LeadNeedsAValidTrail) {
  EXPECT_EQ(GbkCharLen("\x81\x5C", 0), 2u);
  EXPECT_EQ(GbkCharLen("\x81\x7F", 0), 1u);  // 0x7F is no trail byte
  EXPECT_EQ(GbkCharLen("\x81", 0), 1u);      // cut at the end
  EXPECT_EQ(GbkCharLen("\x80\x41", 0), 1u);  // 0x80 leads nothing
  EXPECT_EQ(GbkCharLen("a\xFE\xFE", 1), 2u);
}

}  // namespace
}  // namespace tevo::gateway::admin
