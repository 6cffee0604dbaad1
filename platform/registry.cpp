#include "platform/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/fileutil.h"
#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::platform::registry {
namespace {

namespace fs = std::filesystem;
using fileutil::FileLock;

// This must be the first line that is neither blank nor a comment, and its case must match.
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kShortRootName = "HKLM";

// Success does not clear this, so it is meaningful only right after a -1 on the same thread.
thread_local std::string t_lastError;

int Fail(std::string message) {
  t_lastError = std::move(message);
  return -1;
}

using KeyPath = std::vector<std::string>;

// One entry of the flat key list. The tree exists only through shared leading parts; the root is
// the entry with no parts.
struct Key {
  KeyPath parts;  // below HKLM, in the case they were created with
  // Values keep the order in which they were added. An empty name is the key's default value,
  // written as '@'.
  std::vector<std::pair<std::string, Value>> values;
};

bool SamePath(const KeyPath& a, const KeyPath& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!EqualNoCaseGbk(a[i], b[i])) return false;
  }
  return true;
}

// True when key lies at or below ancestor.
bool IsWithin(const KeyPath& key, const KeyPath& ancestor) {
  // Whole parts are compared, so "AB" does not lie within "A". An empty ancestor, the root,
  // contains every key.
  if (key.size() < ancestor.size()) return false;
  for (std::size_t i = 0; i < ancestor.size(); ++i) {
    if (!EqualNoCaseGbk(key[i], ancestor[i])) return false;
  }
  return true;
}

// Gives a sort key whose order ignores ASCII case. Trail bytes are stepped over because they can
// fall in the range of 'A' to 'Z' without being letters.
std::string FoldGbk(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (IsGbkLeadByte(b)) {
      ++i;
    } else if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b - 'A' + 'a');
    }
  }
  return out;
}

// The whole hive as read from system.reg.
struct Hive {
  std::vector<Key> keys;  // never holds the root itself unless it has values

  // The pointer leads into the vector and holds only until a key is added or erased.
  Key* Find(const KeyPath& path) {
    for (Key& k : keys) {
      if (SamePath(k.parts, path)) return &k;
    }
    return nullptr;
  }
  bool Exists(const KeyPath& path) {
    // The root exists even when it has no entry, so Find can return null for a path that Exists
    // accepts.
    if (path.empty()) return true;
    return Find(path) != nullptr;
  }
  // The key (and its parents), created with the case given where they are new.
  Key& Ensure(const KeyPath& path) {
    KeyPath current;
    // current is empty here, so this looks for the root's own entry. That entry is created only
    // when the root itself is asked for.
    Key* key = Find(current);
    if (path.empty() && key == nullptr) {
      keys.push_back(Key{});
      key = &keys.back();
    }
    for (const std::string& part : path) {
      current.push_back(part);
      key = Find(current);
      if (key == nullptr) {
        keys.push_back(Key{current, {}});
        key = &keys.back();
      }
      // With "Software" stored, asking for SOFTWARE\New therefore creates Software\New, and
      // siblings share one spelling of their parent.
      current = key->parts;  // existing keys keep their case
    }
    // key is not null: a non-empty path sets it in the loop, and an empty one was handled before
    // it.
    return *key;
  }
};

// Key path text ("HKLM\SOFTWARE\TEVO2000", "SOFTWARE\TEVO2000") to its parts. GBK-aware;
// empty parts (doubled separators) are dropped.
KeyPath SplitKey(std::string_view key) {
  // Shortens key in place. The root name must be followed by a backslash or the end, so "HKLMX"
  // remains an ordinary key name.
  const auto stripRoot = [&key](std::string_view root) {
    if (key.size() >= root.size() && EqualNoCaseGbk(key.substr(0, root.size()), root) &&
        (key.size() == root.size() || key[root.size()] == '\\')) {
      key.remove_prefix(root.size());
      return true;
    }
    return false;
  };
  // The short name is tried only if the long one did not match, so one root at most is removed:
  // "HKLM\HKLM" leaves a key named HKLM.
  if (!stripRoot(kRootName)) stripRoot(kShortRootName);
  KeyPath parts;
  std::size_t start = 0;
  for (;;) {
    // FindGbk is needed because the second byte of a double-byte character may be 0x5C, the
    // backslash.
    const std::size_t sep = FindGbk(key, '\\', start);
    const std::string_view part = key.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!part.empty()) parts.emplace_back(part);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return parts;
}

// The long root name is used whichever form the caller gave, as the parser accepts no other in
// files.
std::string JoinKey(const KeyPath& parts) {
  std::string text(kRootName);
  for (const std::string& p : parts) {
    text += '\\';
    text += p;
  }
  return text;
}

// The explicit length 3 brings the NUL into the set; a plain literal would end before it.
bool HasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// ---- REGEDIT4 text --------------------------------------------------------------------

std::string Escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A double-byte character is copied whole, so a trail byte equal to a backslash is not
    // doubled. Parser::Unquote skips the same pairs, which makes the two inverse for text without
    // line breaks.
    if (IsGbkLeadByte(b) && i + 1 < s.size()) {
      out.push_back(s[i]);
      out.push_back(s[++i]);
      continue;
    }
    if (s[i] == '\\' || s[i] == '"') out.push_back('\\');
    out.push_back(s[i]);
  }
  return out;
}

// One change that a REGEDIT4 file describes.
struct Op {
  enum class Kind { SetKey, DeleteKey, SetValue, DeleteValue } kind;
  KeyPath key;
  // name matters only for the two value kinds, and value only for SetValue.
  std::string name;
  Value value;
};

// Turns REGEDIT4 text into changes without touching a hive. The stored file is parsed with
// deletions forbidden, an import with them allowed. After a failure ops may already hold the
// changes of earlier lines, so callers must discard it.
class Parser {
 public:
  Parser(std::string_view what, bool allowDeletes) : what_(what), allowDeletes_(allowDeletes) {}

  // Parses text into ops; false with error() set on the first line that is not REGEDIT4.
  bool Parse(std::string_view text, std::vector<Op>& ops) {
    bool sawHeader = false;
    // The key that value lines belong to; empty before the first header and after a deletion.
    std::optional<KeyPath> current;
    std::size_t lineNo = 0;
    while (!text.empty()) {
      const std::size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      std::size_t lead = 0;
      while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
      line.remove_prefix(lead);
      if (line.empty() || line.front() == ';') continue;
      // Blank lines and comments count in lineNo, but only lines that are examined reach line_,
      // which error messages quote.
      line_ = lineNo;
      if (!sawHeader) {
        if (line != kHeader) return Error("not a REGEDIT4 file");
        sawHeader = true;
        continue;
      }
      if (line.front() == '[') {
        if (line.back() != ']') return Error("unterminated key name");
        // A lone '[' has failed the test above, so the line has at least two characters and size()
        // - 2 cannot wrap.
        std::string_view inner = line.substr(1, line.size() - 2);
        const bool remove = !inner.empty() && inner.front() == '-';
        if (remove) {
          if (!allowDeletes_) return Error("key deletion in the registry file");
          inner.remove_prefix(1);
        }
        // substr shortens itself when inner is too short, and the comparison then fails before the
        // index is used. The short form HKLM is not accepted in a file.
        if (!(EqualNoCaseGbk(inner.substr(0, kRootName.size()), kRootName) &&
              (inner.size() == kRootName.size() || inner[kRootName.size()] == '\\'))) {
          return Error("key outside HKEY_LOCAL_MACHINE");
        }
        KeyPath parts = SplitKey(inner);
        if (remove) {
          if (parts.empty()) return Error("HKEY_LOCAL_MACHINE cannot be deleted");
          ops.push_back(Op{Op::Kind::DeleteKey, parts, {}, {}});
          // Value lines after a deleted key are refused until another key header appears.
          current.reset();
        } else {
          // The header itself is a change, so a key without values survives a save and reload.
          ops.push_back(Op{Op::Kind::SetKey, parts, {}, {}});
          current = std::move(parts);
        }
        continue;
      }
      if (line.front() != '"' && line.front() != '@') return Error("unexpected line");
      if (!current) return Error("value outside a key");
      std::size_t pos = 0;
      std::string name;
      // '@' leaves name empty, which is how the default value is stored. For a quoted name,
      // Unquote moves pos past the closing quote.
      if (line.front() == '@') {
        pos = 1;
      } else if (!Unquote(line, pos, name)) {
        return false;
      }
      if (pos >= line.size() || line[pos] != '=') return Error("'=' expected after the value name");
      const std::string_view data = line.substr(pos + 1);
      Op op{Op::Kind::SetValue, *current, std::move(name), {}};
      if (!data.empty() && data.front() == '"') {
        std::size_t p = 0;
        if (!Unquote(data, p, op.value.text)) return false;
        if (p != data.size()) return Error("text after the closing quote");
        op.value.type = Type::String;
      } else if (data.size() == 14 && data.substr(0, 6) == "dword:") {
        // A length of 14 is the six bytes of "dword:" plus eight hex digits, which fill 32 bits
        // exactly. "0000001f" gives 31.
        std::uint32_t n = 0;
        for (char c : data.substr(6)) {
          int digit;
          if (c >= '0' && c <= '9') {
            digit = c - '0';
          } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
          } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
          } else {
            return Error("bad dword value");
          }
          n = (n << 4) | static_cast<std::uint32_t>(digit);
        }
        op.value.type = Type::Dword;
        op.value.dword = n;
      } else if (data == "-") {
        if (!allowDeletes_) return Error("value deletion in the registry file");
        op.kind = Op::Kind::DeleteValue;
      } else {
        return Error("unsupported value data (REG_SZ and REG_DWORD only)");
      }
      ops.push_back(std::move(op));
    }
    // Text made up only of blank lines and comments, or empty text, ends here.
    if (!sawHeader) return Error("not a REGEDIT4 file");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Reads a quoted string starting at s[pos] == '"'; pos ends one past the closing quote.
  bool Unquote(std::string_view s, std::size_t& pos, std::string& out) {
    out.clear();
    for (std::size_t i = pos + 1; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (IsGbkLeadByte(b) && i + 1 < s.size()) {
        out.push_back(s[i]);
        out.push_back(s[++i]);
      } else if (s[i] == '\\') {
        // A backslash may only precede another backslash or a quote, the two characters Escape
        // protects.
        if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return Error("bad escape in a string");
        out.push_back(s[++i]);
      } else if (s[i] == '"') {
        pos = i + 1;
        return true;
      } else {
        out.push_back(s[i]);
      }
    }
    return Error("unterminated string");
  }

  // Always returns false, so a caller can record the message and fail in one statement.
  bool Error(std::string_view message) {
    error_ = std::string(what_) + " line " + std::to_string(line_) + ": " + std::string(message);
    return false;
  }

  std::string what_;
  bool allowDeletes_;
  std::size_t line_ = 0;
  std::string error_;
};

// The switch applies changes to memory only; saving is up to Modify.
void Apply(Hive& hive, const Op& op) {
  switch (op.kind) {
    case Op::Kind::SetKey:
      hive.Ensure(op.key);
      break;
    case Op::Kind::DeleteKey:
      // The key goes together with everything below it.
      std::erase_if(hive.keys, [&op](const Key& k) { return IsWithin(k.parts, op.key); });
      break;
    case Op::Kind::SetValue: {
      // Missing parents are created too, so a value can be set in a key that does not exist yet.
      Key& key = hive.Ensure(op.key);
      auto it = std::find_if(key.values.begin(), key.values.end(),
                             [&op](const auto& v) { return EqualNoCaseGbk(v.first, op.name); });
      if (it == key.values.end()) {
        key.values.emplace_back(op.name, op.value);
      } else {
        it->second = op.value;  // the name keeps the case it was created with
      }
      break;
    }
    case Op::Kind::DeleteValue:
      // Find is used instead of Ensure so that deleting a value does not create its key.
      if (Key* key = hive.Find(op.key)) {
        std::erase_if(key->values, [&op](const auto& v) { return EqualNoCaseGbk(v.first, op.name); });
      }
      break;
  }
}

// Values that hold a secret (stored passwords, the card write PIN) live in a second file
// that only the machine's owner can read; the rest of the registry stays readable by the
// client programs of other local users.
bool IsSecretValue(std::string_view name) {
  const std::string folded = FoldGbk(name);
  return folded == "password" || folded == "proxypass" || folded == "icwritepin";
}

enum class Part { All, Public, Secrets };

bool InPart(Part part, std::string_view name) {
  switch (part) {
    case Part::All: return true;
    case Part::Public: return !IsSecretValue(name);
    case Part::Secrets: return IsSecretValue(name);
  }
  return true;
}

// REGEDIT4 text of every key at or below top, parents before children, with the values of
// one part.
std::string Serialize(const Hive& hive, const KeyPath& top, Part part = Part::All) {
  std::vector<const Key*> keys;
  for (const Key& k : hive.keys) {
    if (IsWithin(k.parts, top)) keys.push_back(&k);
  }
  std::vector<std::pair<std::vector<std::string>, const Key*>> sorted;
  for (const Key* k : keys) {
    std::vector<std::string> folded;
    for (const std::string& p : k->parts) folded.push_back(FoldGbk(p));
    sorted.emplace_back(std::move(folded), k);
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text(kHeader);
  text += "\r\n";
  for (const auto& [folded, key] : sorted) {
    if (key->parts.empty() && key->values.empty()) continue;
    const bool any = std::any_of(key->values.begin(), key->values.end(),
                                 [&](const auto& v) { return InPart(part, v.first); });
    if (part == Part::Secrets && !any) continue;
    text += "\r\n[" + JoinKey(key->parts) + "]\r\n";
    for (const auto& [name, value] : key->values) {
      if (!InPart(part, name)) continue;
      text += name.empty() ? std::string("@") : "\"" + Escape(name) + "\"";
      if (value.type == Type::String) {
        text += "=\"" + Escape(value.text) + "\"\r\n";
      } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", value.dword);
        text += std::string("=dword:") + hex + "\r\n";
      }
    }
  }
  return text;
}

fs::path RegFile() { return MachinePrefix() / "system.reg"; }
fs::path SecretFile() { return MachinePrefix() / "system.secret.reg"; }
fs::path LockFile() { return MachinePrefix() / "system.reg.lock"; }

// Reads one registry file into the hive; a missing or empty file adds nothing.
int LoadFile(const fs::path& file, Hive& hive) {
  std::string text;
  std::string error;
  switch (fileutil::ReadWholeFile(file, text, &error)) {
    case fileutil::ReadResult::Missing:
      return 1;
    case fileutil::ReadResult::Failed:
      return Fail("cannot read " + file.string() + ": " + error);
    case fileutil::ReadResult::Ok:
      break;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return 1;
  Parser parser(file.string(), false);
  std::vector<Op> ops;
  if (!parser.Parse(text, ops)) return Fail("damaged registry: " + parser.error());
  for (const Op& op : ops) Apply(hive, op);
  return 1;
}

// The whole hive: system.reg, then the secret values over it. Another user of the machine
// cannot read the secret file and sees the registry without them.
int Load(Hive& hive) {
  if (LoadFile(RegFile(), hive) < 0) return -1;
  const fs::path secrets = SecretFile();
  if (::access(secrets.c_str(), F_OK) == 0 && ::access(secrets.c_str(), R_OK) != 0) return 1;
  return LoadFile(secrets, hive);
}

// Runs read under the shared lock on a loaded hive.
int WithHive(const std::function<int(Hive&)>& read) {
  // The lock and the hive are locals that last until read returns, so callbacks must copy out
  // whatever they need.
  FileLock lock(LockFile(), FileLock::Mode::Shared);
  if (!lock.ok()) return Fail("cannot lock the registry: " + lock.error());
  Hive hive;
  if (Load(hive) < 0) return -1;
  return read(hive);
}

// Runs change under the exclusive lock; when it returns 1 the hive is written back
// atomically. A damaged registry is never overwritten.
int Modify(const std::function<int(Hive&)>& change) {
  FileLock lock(LockFile(), FileLock::Mode::Exclusive);
  if (!lock.ok()) return Fail("cannot lock the registry: " + lock.error());
  Hive hive;
  if (Load(hive) < 0) return -1;
  const int result = change(hive);
  if (result != 1) return result;
  // The secrets first: a crash between the two leaves a secret in both files (the secret
  // file wins on reading), never in neither.
  std::string error;
  if (!fileutil::ReplaceFile(SecretFile(), Serialize(hive, {}, Part::Secrets), &error, 0600)) return Fail(error);
  if (!fileutil::ReplaceFile(RegFile(), Serialize(hive, {}, Part::Public), &error)) return Fail(error);
  return 1;
}

// A key or value occupies one line and Escape has no form for line breaks, so such text could not
// be loaded again.
int CheckName(std::string_view what, std::string_view text) {
  if (HasLineBreak(text)) return Fail(std::string(what) + " holds a line break or NUL, which the registry file cannot keep");
  return 1;
}

int CheckKey(const KeyPath& parts) {
  for (const std::string& p : parts) {
    if (CheckName("key name", p) < 0) return -1;
  }
  return 1;
}

}  // namespace

int Read(std::string_view key, std::string_view name, Value& out) {
  const KeyPath parts = SplitKey(key);
  return WithHive([&](Hive& hive) {
    Key* k = hive.Find(parts);
    // out is assigned only when the result is 1.
    if (k == nullptr) return 0;
    for (const auto& [n, v] : k->values) {
      if (EqualNoCaseGbk(n, name)) {
        out = v;
        return 1;
      }
    }
    return 0;
  });
}

int ReadString(std::string_view key, std::string_view name, std::string& out) {
  Value v;
  const int r = Read(key, name, v);
  if (r != 1) return r;
  // A value of the other type is reported like a missing one, and out stays unchanged.
  if (v.type != Type::String) return 0;
  out = v.text;
  return 1;
}

int ReadDword(std::string_view key, std::string_view name, std::uint32_t& out) {
  Value v;
  const int r = Read(key, name, v);
  if (r != 1) return r;
  // As in ReadString, a type mismatch gives 0.
  if (v.type != Type::Dword) return 0;
  out = v.dword;
  return 1;
}

int Write(std::string_view key, std::string_view name, const Value& value) {
  const KeyPath parts = SplitKey(key);
  // Everything is checked before the lock is taken, so refused input never leads to a load or a
  // save.
  if (CheckKey(parts) < 0 || CheckName("value name", name) < 0) return -1;
  if (value.type == Type::String && CheckName("value", value.text) < 0) return -1;
  return Modify([&](Hive& hive) {
    Apply(hive, Op{Op::Kind::SetValue, parts, std::string(name), value});
    return 1;
  });
}

int WriteString(std::string_view key, std::string_view name, std::string_view text) {
  return Write(key, name, Value{Type::String, std::string(text), 0});
}

int WriteDword(std::string_view key, std::string_view name, std::uint32_t value) {
  return Write(key, name, Value{Type::Dword, {}, value});
}

int CreateKey(std::string_view key) {
  const KeyPath parts = SplitKey(key);
  if (CheckKey(parts) < 0) return -1;
  if (parts.empty()) return 1;
  return Modify([&](Hive& hive) {
    // The 2 stops Modify from rewriting the file; the conditional after the call turns it into 1,
    // so an existing key counts as success.
    if (hive.Exists(parts)) return 2;  // nothing to write
    hive.Ensure(parts);
    return 1;
  }) < 0 ? -1 : 1;
}

int DeleteValue(std::string_view key, std::string_view name) {
  const KeyPath parts = SplitKey(key);
  return Modify([&](Hive& hive) {
    Key* k = hive.Find(parts);
    if (k == nullptr) return 0;
    const std::size_t removed =
        std::erase_if(k->values, [&](const auto& v) { return EqualNoCaseGbk(v.first, name); });
    // With nothing removed, 0 leaves the file unwritten.
    return removed > 0 ? 1 : 0;
  });
}

int DeleteKey(std::string_view key) {
  const KeyPath parts = SplitKey(key);
  if (parts.empty()) return Fail("HKEY_LOCAL_MACHINE cannot be deleted");
  return Modify([&](Hive& hive) {
    // Apply is silent when no key matches, so the absence has to be detected here.
    if (!hive.Exists(parts)) return 0;
    Apply(hive, Op{Op::Kind::DeleteKey, parts, {}, {}});
    return 1;
  });
}

int KeyName(std::string_view key, std::string& out) {
  const KeyPath parts = SplitKey(key);
  return WithHive([&](Hive& hive) {
    // The root may have no entry, so it is answered without a search.
    if (parts.empty()) {
      out = JoinKey(parts);
      return 1;
    }
    Key* k = hive.Find(parts);
    if (k == nullptr) return 0;
    // The stored spelling is returned: "hklm\software" gives HKEY_LOCAL_MACHINE\SOFTWARE if the
    // key was created in capitals.
    out = JoinKey(k->parts);
    return 1;
  });
}

int EnumValues(std::string_view key, std::vector<std::pair<std::string, Value>>& out) {
  const KeyPath parts = SplitKey(key);
  return WithHive([&](Hive& hive) {
    // Clearing happens after the load, so out keeps its content when locking or loading fails.
    out.clear();
    if (!hive.Exists(parts)) return 0;
    // The root can exist without an entry; out then stays empty and the result is still 1.
    if (Key* k = hive.Find(parts)) out = k->values;
    return 1;
  });
}

int EnumSubkeys(std::string_view key, std::vector<std::string>& out) {
  const KeyPath parts = SplitKey(key);
  return WithHive([&](Hive& hive) {
    out.clear();
    if (!hive.Exists(parts)) return 0;
    for (const Key& k : hive.keys) {
      // Exactly one part more than the parent means a direct child, so deeper keys are left out.
      if (k.parts.size() == parts.size() + 1 && IsWithin(k.parts, parts)) out.push_back(k.parts.back());
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return FoldGbk(a) < FoldGbk(b); });
    return 1;
  });
}

int ImportFile(const std::string& nativePath) {
  std::string text;
  std::string error;
  switch (fileutil::ReadWholeFile(nativePath, text, &error)) {
    case fileutil::ReadResult::Missing:
      // A missing file is an error for an import, although Load treats a missing system.reg as an
      // empty hive.
      return Fail("cannot open " + nativePath + ": no such file");
    case fileutil::ReadResult::Failed:
      return Fail("cannot read " + nativePath + ": " + error);
    case fileutil::ReadResult::Ok:
      break;
  }
  Parser parser(nativePath, true);
  std::vector<Op> ops;
  // Parsing is finished before the lock is taken, so an error on any line leaves the registry
  // unchanged.
  if (!parser.Parse(text, ops)) return Fail(parser.error());
  return Modify([&](Hive& hive) {
    // File order matters: a key can be deleted and then built up again by later lines.
    for (const Op& op : ops) Apply(hive, op);
    return 1;
  });
}

int PreviewImport(std::string_view regeditText, ImportPreview& out) {
  Parser parser("import", true);
  std::vector<Op> ops;
  if (!parser.Parse(regeditText, ops)) return Fail(parser.error());
  return WithHive([&](Hive& hive) {
    for (const Op& op : ops) Apply(hive, op);
    out.publicFile = RegFile();
    out.secretFile = SecretFile();
    out.publicText = Serialize(hive, {}, Part::Public);
    out.secretText = Serialize(hive, {}, Part::Secrets);
    return 1;
  });
}

int ExportKey(std::string_view key, const std::string& nativePath) {
  const KeyPath parts = SplitKey(key);
  std::string text;
  const int r = WithHive([&](Hive& hive) {
    if (!hive.Exists(parts)) return 0;
    text = Serialize(hive, parts);
    return 1;
  });
  if (r != 1) return r;
  // An export holds the secret values too: a new file is for its owner only.
  std::string error;
  if (!fileutil::ReplaceFile(nativePath, text, &error, 0600)) return Fail(error);
  return 1;
}

// The reference is to the calling thread's own string, which that thread's next failure
// overwrites.
const std::string& LastError() { return t_lastError; }

}  // namespace tevo::platform::registry
