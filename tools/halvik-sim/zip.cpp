#include "tools/halvik-sim/zip.h"

#include <zlib.h>

#include <cstring>

#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {
namespace {

bool Deflate(std::string_view data, int windowBits, int level, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return false;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool Inflate(std::string_view wire, int windowBits, std::uint32_t plainSize, std::string& out,
             std::string& why) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) {
    why = "inflateInit failed";
    return false;
  }
  // The buffer is exactly plainSize long, so a stream that holds more stops with Z_BUF_ERROR
  // instead of growing the output.
  out.assign(plainSize, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.data()));
  z.avail_in = static_cast<uInt>(wire.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    why = rc == Z_BUF_ERROR && produced == plainSize ? "expands beyond PlainSize"
                                                     : "damaged compressed data";
    return false;
  }
  if (produced != plainSize) {
    why = "expanded length differs from PlainSize";
    return false;
  }
  return true;
}

// Whether slices spread over data of size bytes shrink by less than kMinSavingPercent.
bool SamplesIncompressible(std::size_t size, int level, const SliceReader& read) {
  if (size < kSampleSlice * kSampleSlices * 2) return false;
  std::size_t in = 0;
  std::size_t zipped = 0;
  std::string slice(kSampleSlice, '\0');
  std::string out;
  for (int i = 0; i < kSampleSlices; ++i) {
    const std::size_t at = (size - kSampleSlice) * static_cast<std::size_t>(i) / (kSampleSlices - 1);
    if (!read(at, slice.data()) || !Deflate(slice, -15, level, out)) return false;
    in += kSampleSlice;
    zipped += out.size();
  }
  return zipped * 100 > in * (100 - kMinSavingPercent);
}

bool LooksIncompressible(std::string_view data, int level) {
  return SamplesIncompressible(data.size(), level, [&](std::size_t at, char* out) {
    std::memcpy(out, data.data() + at, kSampleSlice);
    return true;
  });
}

}  // namespace

bool PackData(std::string_view data, Packed& out, char forceFlag, int level) {
  char flag = forceFlag;
  if (flag == 0) flag = data.size() <= kZipThreshold ? '0' : data.size() <= kGzipThreshold ? '1' : '2';
  if (forceFlag == 0 && (level <= 0 || (flag == '2' && LooksIncompressible(data, level)))) flag = '0';
  if (level <= 0 || level > 9) level = kDefaultZipLevel;
  out.zipFlag = flag;
  out.asIs = false;
  if (flag == '0') {
    out.bytes.clear();
    out.asIs = true;
    return true;
  }
  // zlib stream for '1' (what compress() writes), gzip format for '2'.
  if (Deflate(data, flag == '1' ? 15 : 15 + 16, level, out.bytes)) return true;
  out.zipFlag = '0';
  out.bytes.clear();
  out.asIs = true;
  return false;
}

bool GoesPlain(std::size_t size, int level, const SliceReader& read) {
  if (size <= kZipThreshold || level <= 0) return true;
  return size > kGzipThreshold && SamplesIncompressible(size, level, read);
}

bool UnpackData(char zipFlag, std::string_view wire, std::uint32_t plainSize, std::string& out,
                std::string& why) {
  if (zipFlag != '1' && zipFlag != '2') {
    out.assign(wire);
    return true;
  }
  // Checked before Inflate, which allocates plainSize bytes up front.
  if (plainSize > kMaxFrame) {
    why = "PlainSize too large";
    return false;
  }
  return Inflate(wire, zipFlag == '1' ? 15 : 15 + 16, plainSize, out, why);
}

}  // namespace tevo::tools::halvik
