#pragma once
// Compression of large frames on the central link, the same way both ends do it: data
// up to 4096 bytes go plain ('0'), up to 16384 bytes as one zlib stream ('1'), larger
// data in gzip format ('2'). PlainSize is the length before compression.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tevo::tools::halvik {

inline constexpr std::size_t kZipThreshold = 4096;
inline constexpr std::size_t kGzipThreshold = 16384;
// The gateway's default level, and its rule for data not worth compressing: gzip data
// whose sample of four 8 KiB slices shrinks by less than 5 % goes plain ('0').
inline constexpr int kDefaultZipLevel = 1;
inline constexpr std::size_t kSampleSlice = 8192;
inline constexpr int kSampleSlices = 4;
inline constexpr int kMinSavingPercent = 5;

struct Packed {
  char zipFlag = '0';
  std::string bytes;  // what follows the header on the wire, unless asIs
  bool asIs = false;  // plain: the data itself follows the header (bytes stays empty)
};

// Packs outgoing data by the thresholds above; forceFlag '1' or '2' compresses whatever
// the size. Returns false when zlib fails (out is then the plain form).
// level 0 sends every frame plain; forced flags compress at level 1 and more.
bool PackData(std::string_view data, Packed& out, char forceFlag = 0, int level = kDefaultZipLevel);

// Copies the kSampleSlice bytes of some data that start at offset at into out; false
// when they cannot be had.
using SliceReader = std::function<bool(std::size_t at, char* out)>;

// Whether PackData(data, out, 0, level) sends data of size bytes plain, judged from the
// sample slices that read gives: for data that is not at hand whole. False when a slice
// cannot be read.
bool GoesPlain(std::size_t size, int level, const SliceReader& read);

// Expands wire bytes marked with zipFlag; plainSize must be the expanded length. Flags
// other than '1' and '2' leave the bytes as they are. False with a reason on damage.
bool UnpackData(char zipFlag, std::string_view wire, std::uint32_t plainSize, std::string& out,
                std::string& why);

}  // namespace tevo::tools::halvik
