// Registry reads and writes on a registry of the gateway's size, and the Windows path
// mapping, each under its own temporary machine prefix.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/path.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = tevo::platform::registry;

// A temporary TEVO_PREFIX for one benchmark.
class Prefix {
 public:
  Prefix() {
    std::string tmpl = (fs::temp_directory_path() / "tevo-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    ::setenv("TEVO_PREFIX", path_.c_str(), 1);
  }
  ~Prefix() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// About as many values as the gateway's settings key holds.
void Fill() {
  for (int i = 0; i < 30; ++i) reg::WriteString("SOFTWARE\\TEVO2000", "Value" + std::to_string(i), "some setting text");
}

void BM_RegistryRead(benchmark::State& state) {
  Prefix prefix;
  Fill();
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(reg::ReadString("SOFTWARE\\TEVO2000", "Value17", text));
}
BENCHMARK(BM_RegistryRead);

void BM_RegistryWrite(benchmark::State& state) {
  Prefix prefix;
  Fill();
  std::uint32_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reg::WriteDword("SOFTWARE\\TEVO2000", "Counter", ++n));
}
BENCHMARK(BM_RegistryWrite);

void BM_NativePathCaseMismatch(benchmark::State& state) {
  Prefix prefix;
  fs::create_directories(prefix.path() / "drive_c" / "Tevo2000" / "Log");
  for (auto _ : state) benchmark::DoNotOptimize(tevo::platform::NativePath("C:\\TEVO2000\\log\\Gate20261218.log"));
}
BENCHMARK(BM_NativePathCaseMismatch);

}  // namespace

BENCHMARK_MAIN();
