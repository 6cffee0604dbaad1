#pragma once
// What the fuzz targets share: a private machine prefix and scratch folder for the process,
// and writing an input to a file there for the parsers that read files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tevo::fuzz {

// The process's scratch folder (created on first use, inside a fresh machine prefix that
// TEVO_PREFIX then names, and made the current directory for parsers that spill there).
const std::string& ScratchDir();

// Writes bytes whole to ScratchDir()/name and returns the native path.
std::string WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes);

// Splits an input into parts at each occurrence of the separator line "\n--\n", so one input
// can fill several files of one parse (serverinfo.conf and gateaddr.conf, say).
std::string_view Part(std::string_view input, int index);

inline std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tevo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
