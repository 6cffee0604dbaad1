// Replays a fuzz target's seed corpus and its kept findings (inputs that once crashed it
// or tripped a sanitizer) through the target, in the ordinary and the sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* kind) {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(TEVO_FUZZ_DIR) / kind / TEVO_FUZZ_TARGET;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

void Replay(const std::vector<fs::path>& inputs) {
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

TEST(TEVO_FUZZ_SUITE, SeedCorpus) {
  const auto inputs = Inputs("corpus");
  ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << TEVO_FUZZ_TARGET;
  Replay(inputs);
}

TEST(TEVO_FUZZ_SUITE, KeptFindings) { Replay(Inputs("findings")); }

}  // namespace
