#include "platform/profile.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/fileutil.h"
#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::platform::profile {
namespace {

namespace fs = std::filesystem;

// GBK trail bytes start at 0x40, so stripping blanks, tabs and '\r' bytewise cannot cut a
// double-byte character in half.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A value written in matching quotes is read without them.
std::string_view Unquote(std::string_view v) {
  // The length test keeps a lone quote as it is. Only one outer pair is removed, and both ends
  // must be the same quote character.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

enum class Kind { Other, Section, Key };

struct Line {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed and unquoted
};

// Classifies one line. Comments, blank lines and broken lines (no '=', an unterminated
// '[') are Other: they are kept on rewrite but never read.
Line Classify(std::string_view raw) {
  Line line;
  const std::string_view t = Trim(raw);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    // Text after the first ']' is ignored, so "[a] x" names section a.
    const std::size_t close = FindGbk(t, ']', 1);
    if (close == std::string_view::npos) return line;
    line.kind = Kind::Section;
    line.name = Trim(t.substr(1, close - 1));
    return line;
  }
  // The first '=' divides the line: "a=b=c" is key a with value "b=c".
  const std::size_t eq = FindGbk(t, '=');
  if (eq == std::string_view::npos) return line;
  line.name = Trim(t.substr(0, eq));
  // kind is still Other here, so a line such as "=x" is preserved but never matches a lookup.
  if (line.name.empty()) return line;
  line.kind = Kind::Key;
  // Trimming comes before unquoting, so blanks inside the quotes survive.
  line.value = Unquote(Trim(t.substr(eq + 1)));
  return line;
}

// The file's text split into lines (without their ends), classified.
struct Document {
  // raw and the names and values in lines are views into this string. It must stay unchanged once
  // Load has split it, and copying or moving a Document would leave the views pointing at the old
  // one.
  std::string text;
  std::vector<std::string_view> raw;
  std::vector<Line> lines;
  bool crlf = true;  // line ends used when rewriting

  // Index of the first header of section, or -1.
  long FindSection(std::string_view section) const {
    // A repeated section of the same name is not reached, so lookups and edits see the first one
    // only.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == Kind::Section && EqualNoCaseGbk(lines[i].name, section)) return static_cast<long>(i);
    }
    return -1;
  }
  // One past the last line of the section whose header is at index header.
  std::size_t SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
  }
};

bool Load(const fs::path& path, Document& doc) {
  // A missing file is not a failure: it loads as an empty document, which lets the writer create
  // it.
  if (fileutil::ReadWholeFile(path, doc.text) == fileutil::ReadResult::Failed) return false;
  std::string_view rest = doc.text;
  bool sawLf = false;
  bool sawCrlf = false;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos) {
      sawLf = true;
      if (!line.empty() && line.back() == '\r') {
        sawCrlf = true;
        line.remove_suffix(1);
      }
    }
    doc.raw.push_back(line);
    doc.lines.push_back(Classify(line));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // One CRLF anywhere selects CRLF for the whole rewrite, and so does text without any line end,
  // such as a new file. Only a file with nothing but LF ends keeps LF.
  doc.crlf = sawCrlf || !sawLf;
  return true;
}

// The first matching key wins. The value is returned as a copy because the views die with the
// document.
std::optional<std::string> Lookup(const Document& doc, std::string_view section, std::string_view key) {
  const long header = doc.FindSection(section);
  if (header < 0) return std::nullopt;
  const std::size_t end = doc.SectionEnd(static_cast<std::size_t>(header));
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
    if (doc.lines[i].kind == Kind::Key && EqualNoCaseGbk(doc.lines[i].name, key)) {
      return std::string(doc.lines[i].value);
    }
  }
  return std::nullopt;
}

std::vector<std::string> Keys(const Document& doc, std::string_view section) {
  std::vector<std::string> keys;
  const long header = doc.FindSection(section);
  if (header < 0) return keys;
  const std::size_t end = doc.SectionEnd(static_cast<std::size_t>(header));
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
    if (doc.lines[i].kind == Kind::Key) keys.emplace_back(doc.lines[i].name);
  }
  return keys;
}

// Names differing only in ASCII case are listed once, in the spelling and position of the first.
std::vector<std::string> Sections(const Document& doc) {
  std::vector<std::string> names;
  for (const Line& line : doc.lines) {
    if (line.kind != Kind::Section) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualNoCaseGbk(n, line.name);
    if (!seen) names.emplace_back(line.name);
  }
  return names;
}

// Copies a list of names into buf as the Windows functions do: each name NUL-terminated,
// one more NUL at the end; a list that does not fit is cut and still ends in two NULs,
// and the result is then size - 2.
std::size_t CopyList(const std::vector<std::string>& names, char* buf, std::size_t size) {
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list.push_back('\0');
  }
  // The names "a" and "b" make 4 bytes with their NULs, so they need size 5 and return 4. With
  // size 4 the cut below copies 2 bytes, adds two NULs and returns 2.
  if (list.size() + 1 <= size) {
    std::memcpy(buf, list.data(), list.size());
    buf[list.size()] = '\0';
    return list.size();
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, list.data(), size - 2);
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

std::size_t CopyValue(std::string_view value, char* buf, std::size_t size) {
  // size must be at least 1, or size - 1 wraps around; the public function rejects 0 first.
  const std::size_t n = std::min(value.size(), size - 1);
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return n;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::size_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                                    std::size_t size, const char* file) {
  if (buf == nullptr || size == 0) return 0;
  Document doc;
  // The result is ignored on purpose of the contract: a file that cannot be read leaves the
  // document empty, so the caller gets def or an empty list.
  if (file != nullptr) Load(NativePath(file), doc);
  if (section == nullptr) return CopyList(Sections(doc), buf, size);
  if (key == nullptr) return CopyList(Keys(doc, section), buf, size);
  if (std::optional<std::string> value = Lookup(doc, section, key)) return CopyValue(*value, buf, size);
  std::string_view d = def != nullptr ? def : "";
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
  return CopyValue(d, buf, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return def;
  const std::optional<std::string> value = ReadString(file, section, key);
  if (!value) return def;
  std::string_view v = *value;
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // The limit is one above INT_MAX so that "-2147483648" still reaches INT_MIN; a positive value
    // is brought down to INT_MAX below. Clamping at each digit also keeps n from overflowing on
    // long input.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;  // saturate
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || file == nullptr) return false;
  const std::string_view sec = Trim(section);
  if (sec.empty() || HasLineBreak(sec) || FindGbk(sec, ']') != std::string_view::npos) return false;
  std::string_view k;
  if (key != nullptr) {
    k = Trim(key);
    if (k.empty() || HasLineBreak(k) || FindGbk(k, '=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';') {
      return false;
    }
  }
  if (value != nullptr && HasLineBreak(value)) return false;

  const fs::path path = NativePath(file);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Writers of one folder take turns, so two changes to one file never lose each other.
  fileutil::FileLock lock(dir, fileutil::FileLock::Mode::Exclusive, true);
  if (!lock.ok()) return false;
  Document doc;
  if (!Load(path, doc)) return false;

  std::vector<std::string> out(doc.raw.begin(), doc.raw.end());
  const long header = doc.FindSection(sec);
  if (key == nullptr) {
    if (header < 0) return true;
    const std::size_t end = doc.SectionEnd(static_cast<std::size_t>(header));
    out.erase(out.begin() + header, out.begin() + static_cast<long>(end));
  } else if (header < 0) {
    if (value == nullptr) return true;
    if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
    out.push_back("[" + std::string(sec) + "]");
    out.push_back(std::string(k) + "=" + value);
  } else {
    const auto h = static_cast<std::size_t>(header);
    const std::size_t end = doc.SectionEnd(h);
    std::size_t found = end;
    std::size_t lastKey = h;
    for (std::size_t i = h + 1; i < end; ++i) {
      if (doc.lines[i].kind != Kind::Key) continue;
      lastKey = i;
      if (found == end && EqualNoCaseGbk(doc.lines[i].name, k)) found = i;
    }
    if (found != end) {
      if (value == nullptr) {
        out.erase(out.begin() + static_cast<long>(found));
      } else {
        out[found] = std::string(k) + "=" + value;
      }
    } else {
      if (value == nullptr) return true;
      out.insert(out.begin() + static_cast<long>(lastKey) + 1, std::string(k) + "=" + value);
    }
  }

  const char* eol = doc.crlf ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : out) {
    text += line;
    text += eol;
  }
  return fileutil::ReplaceFile(path, text);
}

std::optional<std::string> ReadString(std::string_view file, std::string_view section, std::string_view key) {
  Document doc;
  if (!Load(NativePath(file), doc)) return std::nullopt;
  return Lookup(doc, section, key);
}

std::vector<std::string> KeysOf(std::string_view file, std::string_view section) {
  Document doc;
  if (!Load(NativePath(file), doc)) return {};
  return Keys(doc, section);
}

std::vector<std::string> SectionsOf(std::string_view file) {
  Document doc;
  if (!Load(NativePath(file), doc)) return {};
  return Sections(doc);
}

std::vector<int> NumberedNames(const std::vector<std::string>& names, std::string_view prefix,
                               int first, int last) {
  std::vector<int> out;
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() || ::strncasecmp(name.c_str(), prefix.data(), prefix.size()) != 0)
      continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) continue;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const long long n = std::stoll(std::string(digits));
    if (n >= first && n <= last) out.push_back(static_cast<int>(n));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tevo::platform::profile
