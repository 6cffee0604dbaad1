/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of key and
 * value pairs. Load fills the list, Get and its variants search it through Find, Set edits it, and
 * Save writes it out again. Searches run from the front, so with duplicate sections or keys the
 * first one wins and is the one Set changes. Comments are dropped on loading and therefore missing
 * after a Save.
 */
#include "tools/halvik-sim/ini.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

bool SameName(std::string_view a, std::string_view b) {
  // Equal sizes are a precondition of the loop, which indexes both strings with the same i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IniFile::Load(const std::filesystem::path& path) {
  sections_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  Section* cur = nullptr;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (!t.empty() && t.back() == '\r') t = Trim(t.substr(0, t.size() - 1));
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      auto end = t.find(']');
      // For "[main]" the bracket is at 5, so 4 characters from position 1 are taken; without a
      // closing bracket the rest of the line is the name.
      sections_.push_back({Trim(t.substr(1, end == std::string::npos ? t.npos : end - 1)), {}});
      // The pointer would dangle if the vector grew, so it is set anew after each push_back.
      cur = &sections_.back();
      continue;
    }
    auto eq = t.find('=');
    // Lines without '=' and entries ahead of the first section header are skipped without an
    // error.
    if (eq == std::string::npos || cur == nullptr) continue;
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    std::string value = t.substr(eq + 1);
    // A ';' after blanks starts a comment; values themselves never hold " ;".
    auto c = value.find(" ;");
    if (c == std::string::npos) c = value.find("\t;");
    if (c != std::string::npos) value.resize(c);
    cur->entries.emplace_back(Trim(t.substr(0, eq)), Trim(value));
  }
  return true;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& s : sections_) {
      out << '[' << s.name << "]\n";
      for (const auto& [k, v] : s.entries) out << k << '=' << v << '\n';
      out << '\n';
    }
    // Flushing reports write errors before the rename; the closing brace then closes the stream,
    // so a failed write leaves the old file in place.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

const IniFile::Section* IniFile::Find(std::string_view name) const {
  for (const auto& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::nullopt;
  for (const auto& [k, v] : s->entries)
    if (SameName(k, key)) return v;
  return std::nullopt;
}

std::string IniFile::GetOr(std::string_view section, std::string_view key,
                           std::string_view def) const {
  auto v = Get(section, key);
  return v ? *v : std::string(def);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
  auto v = Get(section, key);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  // Trailing text is tolerated, so "12ab" gives 12. No digits or a value outside the range gives
  // def, and so does -2147483648, which lies just below the lower bound.
  if (end == v->c_str() || n < -2147483647L || n > 2147483647L) return def;
  return static_cast<int>(n);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = const_cast<Section*>(Find(section));
  if (s == nullptr) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries)
    if (SameName(k, key)) {
      v = value;
      return;
    }
  s->entries.emplace_back(std::string(key), std::string(value));
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const auto& e : s->entries) out.push_back(e.first);
  return out;
}

}  // namespace tevo::tools::halvik
