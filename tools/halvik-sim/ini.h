#pragma once
// The simulator's own small INI files (halvik.ini, site.ini): [section] and key=value
// lines, names compared without regard to ASCII case, ';' comments, values trimmed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevo::tools::halvik {

class IniFile {
 public:
  // Reads path; false when it cannot be opened (the object is then empty).
  bool Load(const std::filesystem::path& path);
  // Writes the whole file through a temporary and a rename.
  bool Save(const std::filesystem::path& path) const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string GetOr(std::string_view section, std::string_view key, std::string_view def) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // The key names of a section, in file order.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Section* Find(std::string_view name) const;
  std::vector<Section> sections_;
};

bool SameName(std::string_view a, std::string_view b);

}  // namespace tevo::tools::halvik
