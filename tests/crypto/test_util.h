#pragma once
// Helpers shared by the crypto tests: hex conversion and a temporary machine prefix.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/temp_prefix.h"

namespace tevo::crypto::test {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(std::string_view hex);
std::string ToHex(const unsigned char* p, std::size_t n);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A fresh directory set as TEVO_PREFIX for the life of the object, removed afterwards.
class TempPrefix : public tevo::testing::TempPrefix {
 public:
  std::string File(std::string_view name) const { return (path() / name).string(); }
};

Bytes ReadAll(const std::string& file);
void WriteAll(const std::string& file, const Bytes& data);

}  // namespace tevo::crypto::test
