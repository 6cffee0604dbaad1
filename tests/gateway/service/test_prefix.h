#pragma once
// A fresh machine prefix for one test: TEVO_PREFIX points at a new temporary directory
// (below `parent` when one is given), removed (and the variable restored) when the object
// goes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tevo::gateway::testing {

class TestPrefix {
 public:
  explicit TestPrefix(const std::filesystem::path& parent = {}) {
    std::string tmpl =
        ((parent.empty() ? std::filesystem::temp_directory_path() : parent) / "tevo-svc-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    if (const char* old = ::getenv("TEVO_PREFIX")) old_ = old;
    ::setenv("TEVO_PREFIX", dir_.c_str(), 1);
  }
  ~TestPrefix() {
    if (old_) ::setenv("TEVO_PREFIX", old_->c_str(), 1);
    else ::unsetenv("TEVO_PREFIX");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestPrefix(const TestPrefix&) = delete;
  TestPrefix& operator=(const TestPrefix&) = delete;

  const std::string& dir() const { return dir_; }
  // The native folder of drive C:.
  std::filesystem::path driveC() const { return std::filesystem::path(dir_) / "drive_c"; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tevo::gateway::testing
