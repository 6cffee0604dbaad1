#pragma once
// Helpers of the central-link tests: a fresh machine prefix that is also the current
// directory, the captured log, small files, and a clean link environment per test.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/central/link_state.h"
#include "platform/logsink.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::gateway::testing {

// Log lines of the link, captured for the test that runs.
class LogCapture {
 public:
  LogCapture() {
    Lines().clear();
    platform::SetLogSink(&LogCapture::Sink);
  }
  ~LogCapture() { platform::SetLogSink(nullptr); }
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    return Lines();
  }
  static bool Has(std::string_view line) {
    for (const std::string& l : Take())
      if (l == line) return true;
    return false;
  }

 private:
  static void Sink(std::string_view text) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().emplace_back(text);
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// A temporary prefix, made the current directory for the test (spill and temporary
// files land there), with an empty link environment installed.
class LinkTestBase {
 public:
  LinkTestBase() : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(prefix_.path());
    InstallLinkEnv(LinkEnv{});
    LinkState().DialConnection = 0;
  }
  ~LinkTestBase() {
    InstallLinkEnv(LinkEnv{});
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  const std::filesystem::path& dir() const { return prefix_.path(); }

  // Writes a file under the prefix; its native path.
  std::string WriteFile(const std::string& name, const std::string& text) const {
    const auto path = prefix_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

 private:
  tevo::testing::TempPrefix prefix_;
  std::filesystem::path old_;
  LogCapture log_;
};

}  // namespace tevo::gateway::testing
