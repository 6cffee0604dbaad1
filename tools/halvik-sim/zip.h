#pragma once
// Compression of large frames on the central link, the same way both ends do it: data
// up to 4096 bytes go plain ('0'), up to 16384 bytes as one zlib stream ('1'), larger
// data in gzip format ('2'). PlainSize is the length before compression.

#include <cstdint>
#include <string>
#include <string_view>

namespace tevo::tools::halvik {

inline constexpr std::size_t kZipThreshold = 4096;
inline constexpr std::size_t kGzipThreshold = 16384;

struct Packed {
  char zipFlag = '0';
  std::string bytes;  // what follows the header on the wire
};

// Packs outgoing data by the thresholds above; forceFlag '1' or '2' compresses whatever
// the size. Returns false when zlib fails (out is then the plain form).
bool PackData(std::string_view data, Packed& out, char forceFlag = 0);

// Expands wire bytes marked with zipFlag; plainSize must be the expanded length. Flags
// other than '1' and '2' leave the bytes as they are. False with a reason on damage.
bool UnpackData(char zipFlag, std::string_view wire, std::uint32_t plainSize, std::string& out,
                std::string& why);

}  // namespace tevo::tools::halvik
