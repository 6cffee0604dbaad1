#pragma once
// Whole-file reads for tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tevo::testing {

// The bytes of the file; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tevo::testing
