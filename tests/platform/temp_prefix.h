#pragma once
// A fresh machine prefix for one test: a temporary folder set as TEVO_PREFIX, removed
// (and the previous TEVO_PREFIX restored) when the test ends.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tevo::testing {

class TempPrefix {
 public:
  TempPrefix() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tevo-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    if (const char* old = std::getenv("TEVO_PREFIX")) old_ = old;
    ::setenv("TEVO_PREFIX", path_.c_str(), 1);
  }
  ~TempPrefix() {
    if (old_) {
      ::setenv("TEVO_PREFIX", old_->c_str(), 1);
    } else {
      ::unsetenv("TEVO_PREFIX");
    }
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path driveC() const { return path_ / "drive_c"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

// A TempPrefix that is also the current directory while it lives (spill buffers and
// temporary files land there); the previous directory comes back before the folder goes.
class CurrentTempPrefix : public TempPrefix {
 public:
  CurrentTempPrefix() : old_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
  ~CurrentTempPrefix() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  CurrentTempPrefix(const CurrentTempPrefix&) = delete;
  CurrentTempPrefix& operator=(const CurrentTempPrefix&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace tevo::testing
