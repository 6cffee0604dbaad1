// Appending one record to the day's transaction log, roll-over check included.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gateway/store/translog.h"

namespace {

namespace fs = std::filesystem;

void BM_TransLogRequest(benchmark::State& state) {
  // mkdtemp writes the chosen name over the six X in place, so tmpl is the real folder path from
  // here on.
  std::string tmpl = (fs::temp_directory_path() / "tevo-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("TEVO_PREFIX", tmpl.c_str(), 1);
  fs::create_directories(fs::path(tmpl) / "drive_c" / "Tevo2000" / "Log");
  {
    // The block ends the log's lifetime before the folder beneath it is removed.
    tevo::gateway::store::TransLog log("c:\\Tevo2000\\");
    log.Start();
    const std::string head(tevo::gateway::store::kMsgHeadLen, 'h');
    const std::span<const char, tevo::gateway::store::kMsgHeadLen> span(head.data(), head.size());
    // DoNotOptimize keeps the result in use, so the compiler cannot drop the call being measured.
    for (auto _ : state) benchmark::DoNotOptimize(log.LogRequest(span, "40"));
    log.Close();
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}
BENCHMARK(BM_TransLogRequest);

}  // namespace

BENCHMARK_MAIN();
