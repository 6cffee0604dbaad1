#include "gateway/admin/file_pattern.h"

#include <cstdint>

namespace tevo::gateway::admin {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// One character as a number: a byte, or lead * 256 + trail for a double-byte character
// (above every single byte, so ranges order GBK characters by their code).
using Unit = std::uint32_t;

Unit UnitAt(std::string_view s, std::size_t i, std::size_t len) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (len == 1) return lead;
  return (Unit{lead} << 8) | static_cast<unsigned char>(s[i + 1]);
}

// Membership of an ASCII character in a POSIX class; -1 for an unknown class name.
int InClass(std::string_view name, Unit c) {
  const bool ascii = c < 0x80;
  const bool upper = ascii && c >= 'A' && c <= 'Z';
  const bool lower = ascii && c >= 'a' && c <= 'z';
  const bool digit = ascii && c >= '0' && c <= '9';
  const bool space = ascii && (c == ' ' || (c >= '\t' && c <= '\r'));
  const bool print = ascii && c >= 0x20 && c < 0x7F;
  bool in = false;
  if (name == "alpha") in = upper || lower;
  else if (name == "upper") in = upper;
  else if (name == "lower") in = lower;
  else if (name == "digit") in = digit;
  else if (name == "alnum") in = upper || lower || digit;
  else if (name == "xdigit") in = digit || (ascii && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  else if (name == "space") in = space;
  else if (name == "blank") in = c == ' ' || c == '\t';
  else if (name == "cntrl") in = ascii && (c < 0x20 || c == 0x7F);
  else if (name == "print") in = print;
  else if (name == "graph") in = print && c != ' ';
  else if (name == "punct") in = print && c != ' ' && !upper && !lower && !digit;
  else return -1;
  return in ? 1 : 0;
}

enum class Bracket { kMatch, kNoMatch, kBadClass, kNotBracket };

// Matches c against the bracket expression whose body starts at p (just after '[').
// On kMatch / kNoMatch *end is the position after the closing ']'. kNotBracket: there is
// no closing ']', so the '[' is an ordinary character.
Bracket MatchBracket(std::string_view pat, std::size_t p, Unit c, std::size_t* end) {
  const std::size_t n = pat.size();
  std::size_t i = p;
  bool negate = false;
  if (i < n && (pat[i] == '!' || pat[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool badClass = false;
  bool first = true;
  for (;;) {
    if (i >= n) return Bracket::kNotBracket;
    if (pat[i] == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    // [:class:]
    if (pat[i] == '[' && i + 1 < n && pat[i + 1] == ':') {
      const std::size_t close = pat.find(":]", i + 2);
      if (close != npos) {
        const int in = InClass(pat.substr(i + 2, close - (i + 2)), c);
        if (in < 0) badClass = true;
        if (in > 0) matched = true;
        i = close + 2;
        continue;
      }
    }
    Unit lo = 0;
    bool haveLo = false;
    // [=c=] and [.c.]: one character written as a collating element.
    if (pat[i] == '[' && i + 2 < n && (pat[i + 1] == '=' || pat[i + 1] == '.')) {
      const char delim = pat[i + 1];
      const std::size_t len = GbkCharLen(pat, i + 2);
      const std::size_t after = i + 2 + len;
      if (after + 1 < n && pat[after] == delim && pat[after + 1] == ']') {
        lo = UnitAt(pat, i + 2, len);
        haveLo = true;
        i = after + 2;
        if (delim == '=') {
          if (c == lo) matched = true;
          continue;
        }
      }
    }
    if (!haveLo) {
      if (pat[i] == '\\') {
        ++i;
        if (i >= n) return Bracket::kNotBracket;
      }
      const std::size_t len = GbkCharLen(pat, i);
      lo = UnitAt(pat, i, len);
      i += len;
    }
    // A range lo-hi; a '-' before the closing ']' is an ordinary character.
    if (i + 1 < n && pat[i] == '-' && pat[i + 1] != ']') {
      ++i;
      if (pat[i] == '\\') {
        ++i;
        if (i >= n) return Bracket::kNotBracket;
      }
      const std::size_t len = GbkCharLen(pat, i);
      const Unit hi = UnitAt(pat, i, len);
      i += len;
      if (lo <= c && c <= hi) matched = true;
    } else if (c == lo) {
      matched = true;
    }
  }
  *end = i;
  if (badClass) return Bracket::kBadClass;
  return matched != negate ? Bracket::kMatch : Bracket::kNoMatch;
}

}  // namespace

std::size_t GbkCharLen(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead >= 0x81 && lead <= 0xFE && i + 1 < s.size()) {
    const auto trail = static_cast<unsigned char>(s[i + 1]);
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) return 2;
  }
  return 1;
}

bool MatchFilePattern(std::string_view pat, std::string_view name) {
  const std::size_t pn = pat.size();
  std::size_t p = 0;
  std::size_t s = 0;
  // The last '*' seen: where the pattern goes on after it, and where in the name the
  // characters it swallows end (one more at each retry).
  std::size_t starP = npos;
  std::size_t starS = 0;
  while (s < name.size()) {
    bool step = false;
    if (p < pn) {
      if (pat[p] == '*') {
        while (p < pn && pat[p] == '*') ++p;
        if (p == pn) return true;
        starP = p;
        starS = s;
        continue;
      }
      const std::size_t clen = GbkCharLen(name, s);
      const Unit c = UnitAt(name, s, clen);
      if (pat[p] == '?') {
        ++p;
        s += clen;
        continue;
      }
      if (pat[p] == '[') {
        std::size_t end = 0;
        switch (MatchBracket(pat, p + 1, c, &end)) {
          case Bracket::kBadClass:
            return false;
          case Bracket::kMatch:
            p = end;
            s += clen;
            step = true;
            break;
          case Bracket::kNoMatch:
            break;
          case Bracket::kNotBracket:
            if (c == '[') {
              ++p;
              s += clen;
              step = true;
            }
            break;
        }
        if (step) continue;
      } else {
        std::size_t at = p;
        if (pat[p] == '\\') {
          if (p + 1 >= pn) return false;  // a trailing backslash matches nothing
          at = p + 1;
        }
        const std::size_t plen = GbkCharLen(pat, at);
        if (UnitAt(pat, at, plen) == c) {
          p = at + plen;
          s += clen;
          continue;
        }
      }
    }
    // Mismatch: let the last '*' swallow one more character, or fail.
    if (starP == npos) return false;
    starS += GbkCharLen(name, starS);
    s = starS;
    p = starP;
  }
  while (p < pn && pat[p] == '*') ++p;
  return p == pn;
}

}  // namespace tevo::gateway::admin
