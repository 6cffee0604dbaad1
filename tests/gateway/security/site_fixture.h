#pragma once
// A site installed by tevoinit on a fresh machine prefix against a fresh simulator
// directory (halvik-sim init), and a capture of the shared layers' log lines. Shared by
// the security and central-link tests.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/common/gate_config.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "tests/gateway/service/program_runner.h"

namespace tevo::gateway::testing {

inline constexpr char kSite[] = "S0000001";
inline constexpr char kSite8[] = "S0000001";
inline constexpr char kAdminPassword[] = "adminpw ";  // start parameter form
inline constexpr char kPin[] = "PIN12345";
inline constexpr char kDevicePassword[] = "devpw";
inline constexpr char kGatePath[] = "c:\\Tevo2000\\";

// Every line the shared layers log while the capture lives.
class LogCapture {
 public:
  LogCapture() {
    Clear();
    platform::SetLogSink(&Sink);
  }
  ~LogCapture() { platform::SetLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::string Text() {
    std::lock_guard<std::mutex> g(Mu());
    return Buf();
  }
  static bool Has(const std::string& line) { return Text().find(line) != std::string::npos; }
  static void Clear() {
    std::lock_guard<std::mutex> g(Mu());
    Buf().clear();
  }

 private:
  static void Sink(std::string_view text) {
    std::lock_guard<std::mutex> g(Mu());
    Buf().append(text);
  }
  static std::mutex& Mu() {
    static std::mutex m;
    return m;
  }
  static std::string& Buf() {
    static std::string b;
    return b;
  }
};

// Runs a program of the build to its end, bounded to 60 seconds; its exit code (-1 when
// it had to be killed) and its output in *out.
inline int RunToEnd(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& outDir, std::string* out = nullptr) {
  std::filesystem::create_directories(outDir);
  Program p(program, args, outDir);
  if (!p.started()) return -1;
  const bool ended = p.Wait(std::chrono::seconds(60));
  if (out != nullptr) *out = p.out() + p.err();
  return ended ? p.exitCode() : -1;
}

inline std::string BinPath(const char* name) {
  return (std::filesystem::path(TEVO_BIN_DIR) / name).string();
}

// A machine prefix (below `parent` when one is given) with site kSite installed against a
// simulator directory of `servers` central servers.
class InstalledSite {
 public:
  explicit InstalledSite(int servers = 2, const std::filesystem::path& parent = {}) : prefix_(parent) {
    root_ = prefix_.dir();
    central_ = root_ / "central";
    std::string out;
    if (RunToEnd(BinPath("halvik-sim"),
                 {"init", central_.string(), "--servers", std::to_string(servers)},
                 root_ / "out-init", &out) != 0) {
      error_ = "halvik-sim init: " + out;
      return;
    }
    if (RunToEnd(BinPath("tevoinit"),
                 {"--prefix", root_.string(), "--site", kSite, "--admin-password", "adminpw",
                  "--pin", kPin, "--central", central_.string(), "--device-password",
                  kDevicePassword, "--leader-password", "leadpw", "--operator-password",
                  "operpw"},
                 root_ / "out-tevoinit", &out) != 0) {
      error_ = "tevoinit: " + out;
      return;
    }
    std::snprintf(config_.GatePath, sizeof config_.GatePath, "%s", kGatePath);
  }

  // Empty when the site is ready.
  const std::string& error() const { return error_; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& central() const { return central_; }
  const GateConfig& config() const { return config_; }
  // A file under GatePath, native.
  std::filesystem::path Gate(const std::string& rel) const {
    return platform::NativePath(std::string(kGatePath) + rel);
  }

 private:
  TestPrefix prefix_;
  std::filesystem::path root_;
  std::filesystem::path central_;
  GateConfig config_{};
  std::string error_;
};

}  // namespace tevo::gateway::testing
