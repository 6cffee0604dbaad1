#include "gateway/central/compression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "gateway/central/link_state.h"
#include "gateway/central/link_texts.h"
#include "platform/fileutil.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "platform/registry_cache.h"
#include "gateway/common/gate_config.h"
#include "protocol/packet_header.h"
#include "protocol/scratch_area.h"

namespace tevo::gateway {

namespace {

using platform::LogText;
using protocol::DiriBuf;
using protocol::kCentralHeadLen;
using protocol::kScratchSize;
using protocol::PacketHeader;

using Bytes = std::unique_ptr<unsigned char[]>;

Bytes AllocBytes(std::size_t n) { return Bytes(new (std::nothrow) unsigned char[n == 0 ? 1 : n]); }

// A temporary file made for this call only (created exclusively, mode 0600), closed when
// it goes and deleted unless kept.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates "Diri%09d.tmp" in dir (native, "" = current directory). True when made; name()
  // is the file name tried last either way.
  bool Create(const std::string& dir) {
    auto& counter = LinkState().tempFileNumber;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, link_text::kTempFileName,
                    static_cast<int>(counter.fetch_add(1) % 1000000000u));
      name_ = name;
      const std::string path = dir.empty() ? name_ : dir + "/" + name_;
      fd_ = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string name_;
  std::string path_;
};

// The frame's header; false (logged) when the buffer does not hold 9 + PkgSize bytes.
bool ReadFrame(const DiriBuf& frame, PacketHeader& head) {
  const int size = frame.GetSize();
  unsigned char raw[kCentralHeadLen];
  if (size < kCentralHeadLen || frame.DiriToMemcpy(raw, 0, kCentralHeadLen) != kCentralHeadLen) {
    LogText(link_text::kFrameMismatch, size, kCentralHeadLen);
    return false;
  }
  head = protocol::DecodeCentralHeader(raw);
  const int total = protocol::PacketTotal(kCentralHeadLen, head.PkgSize);
  if (total != size) {
    LogText(link_text::kFrameMismatch, size, total);
    return false;
  }
  return true;
}

bool PutHeader(DiriBuf& buf, const PacketHeader& head) {
  unsigned char raw[kCentralHeadLen];
  protocol::EncodeCentralHeader(head, raw);
  return buf.MemcpyToDiri(0, raw, kCentralHeadLen) == kCentralHeadLen;
}

// Copies n bytes from src at srcPos to dst at dstPos in pieces of at most 2 MiB.
bool CopyPieces(const DiriBuf& src, int srcPos, DiriBuf& dst, int dstPos, int n,
                unsigned char* scratch) {
  for (int done = 0; done < n;) {
    const int piece = std::min(n - done, kScratchSize);
    if (src.DiriToMemcpy(scratch, srcPos + done, piece) != piece) return false;
    if (dst.MemcpyToDiri(dstPos + done, scratch, piece) != piece) return false;
    done += piece;
  }
  return true;
}

// Gives the frame a new header. A frame in memory is changed in place; a file-backed one
// (appended to only) is copied into a new buffer behind the new header.
bool RewriteHeader(DiriBuf& frame, const PacketHeader& head) {
  if (frame.InMemory()) return PutHeader(frame, head);
  const int size = frame.GetSize();
  protocol::ScratchArea scratch = protocol::AllocScratch();
  DiriBuf out;
  if (!scratch || out.SetSize(size) != size || !PutHeader(out, head) ||
      !CopyPieces(frame, kCentralHeadLen, out, kCentralHeadLen, size - kCentralHeadLen,
                  scratch.get())) {
    out.Release();
    return false;
  }
  frame.swap(out);
  out.Release();
  return true;
}

// 4096 < L <= 16384: one zlib stream in memory.
int ZipInMemory(DiriBuf& frame, int plainLen, int level) {
  const auto srcLen = static_cast<uLong>(plainLen);
  Bytes src = AllocBytes(srcLen);
  if (!src) {
    LogText(link_text::kToMallocSource);
    return 0;
  }
  uLongf zipLen = compressBound(srcLen);
  Bytes zipped = AllocBytes(zipLen);
  if (!zipped) {
    LogText(link_text::kToMallocDest);
    return 0;
  }
  if (frame.DiriToMemcpy(src.get(), kCentralHeadLen, plainLen) != plainLen) return 0;
  if (compress2(zipped.get(), &zipLen, src.get(), srcLen, level) != Z_OK) return 0;

  const int total = protocol::PacketTotal(kCentralHeadLen, static_cast<std::uint32_t>(zipLen));
  DiriBuf out;
  if (total < 0 || out.SetSize(total) != total) {
    LogText(link_text::kToMallocWork);
    return 0;
  }
  PacketHeader head;
  head.PkgSize = static_cast<std::uint32_t>(zipLen);
  head.ZipFlag = kZipStream;
  head.PlainSize = static_cast<std::uint32_t>(plainLen);
  if (!PutHeader(out, head) ||
      out.MemcpyToDiri(kCentralHeadLen, zipped.get(), static_cast<int>(zipLen)) !=
          static_cast<int>(zipLen)) {
    out.Release();
    return 0;
  }
  frame.swap(out);
  out.Release();
  return 1;
}

// Whether a frame's data is worth compressing at level: a few slices spread over it are
// deflated on their own, and data whose sample shrinks by less than kMinSavingPercent
// goes as it is (deflate costs about as much as a cipher pass and would buy nothing).
bool LooksIncompressible(const DiriBuf& frame, int plainLen, int level, unsigned char* scratch) {
  if (plainLen < kZipSampleSlices * kZipSampleSlice * 2) return false;  // cheap enough to try
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  unsigned char out[kZipSampleSlice + 256];
  std::size_t in = 0;
  std::size_t zipped = 0;
  const unsigned char* mem = frame.GetData();
  for (int i = 0; i < kZipSampleSlices; ++i) {
    const int at = static_cast<int>(static_cast<long long>(plainLen - kZipSampleSlice) * i /
                                    (kZipSampleSlices - 1));
    const unsigned char* slice = mem != nullptr ? mem + kCentralHeadLen + at : scratch;
    if (mem == nullptr &&
        frame.DiriToMemcpy(scratch, kCentralHeadLen + at, kZipSampleSlice) != kZipSampleSlice) {
      deflateEnd(&z);
      return false;
    }
    deflateReset(&z);
    z.next_in = const_cast<unsigned char*>(slice);
    z.avail_in = kZipSampleSlice;
    z.next_out = out;
    z.avail_out = sizeof out;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {  // did not fit: it grew
      deflateEnd(&z);
      return true;
    }
    in += kZipSampleSlice;
    zipped += z.total_out;
  }
  deflateEnd(&z);
  return zipped * 100 > in * (100 - kMinSavingPercent);
}

// Whether what deflate wrote so far saves too little to go on.
bool SavesTooLittle(const z_stream& z) {
  return static_cast<unsigned long long>(z.total_out) * 100 >
         static_cast<unsigned long long>(z.total_in) * (100 - kMinSavingPercent);
}

// L > 16384: gzip in memory, piece by piece (at most 2 MiB at a time) from the frame into
// a new buffer, which spills to its file as a large frame does. The frame stays whole
// until it is replaced; data that does not shrink goes as it is (1, ZipFlag '0').
int GzipPieces(DiriBuf& frame, int plainLen, int level) {
  protocol::ScratchArea outArea = protocol::AllocScratch();
  protocol::ScratchArea inArea;
  const unsigned char* mem = frame.GetData();
  if (mem == nullptr) inArea = protocol::AllocScratch();
  if (!outArea || (mem == nullptr && !inArea)) {
    LogText(link_text::kToMallocGzip);
    return 0;
  }
  if (LooksIncompressible(frame, plainLen, level, inArea.get())) return 1;

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    LogText(link_text::kToMallocGzip);
    return 0;
  }
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  const unsigned long long bound = deflateBound(&z, static_cast<uLong>(plainLen));
  if (bound > static_cast<unsigned long long>(INT_MAX - kCentralHeadLen)) return 1;
  const int cap = kCentralHeadLen + static_cast<int>(bound);
  DiriBuf out;
  PacketHeader head;  // filled in once the length is known
  if (out.SetSize(cap) != cap || !PutHeader(out, head)) {
    LogText(link_text::kToBuildFailed);
    out.Release();
    return 1;  // the frame is whole and goes uncompressed
  }
  int written = kCentralHeadLen;
  // Moves what deflate wrote into the out area on to the new buffer.
  const auto drain = [&]() {
    const int have = kScratchSize - static_cast<int>(z.avail_out);
    if (have > 0 && out.MemcpyToDiri(written, outArea.get(), have) != have) return false;
    written += have;
    z.next_out = outArea.get();
    z.avail_out = kScratchSize;
    return true;
  };
  z.next_out = outArea.get();
  z.avail_out = kScratchSize;
  int rc = Z_OK;
  for (int done = 0; done < plainLen && rc == Z_OK;) {
    const int piece = std::min(plainLen - done, kScratchSize);
    if (mem != nullptr) {
      z.next_in = const_cast<unsigned char*>(mem + kCentralHeadLen + done);
    } else {
      if (frame.DiriToMemcpy(inArea.get(), kCentralHeadLen + done, piece) != piece) {
        out.Release();
        return 0;
      }
      z.next_in = inArea.get();
    }
    z.avail_in = static_cast<uInt>(piece);
    done += piece;
    const int flush = done == plainLen ? Z_FINISH : Z_NO_FLUSH;
    do {
      rc = deflate(&z, flush);
      if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible until the area is drained
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      if ((z.avail_out == 0 || rc == Z_STREAM_END) && !drain()) {
        LogText(link_text::kToBuildFailed);
        out.Release();
        return 1;
      }
    } while (z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    // A stream that does not shrink stops here and the data goes as it is.
    if (SavesTooLittle(z)) {
      out.Release();
      return 1;
    }
  }
  if (rc != Z_STREAM_END) {
    out.Release();
    return 1;  // sent uncompressed, as it is
  }
  const int zipLen = written - kCentralHeadLen;
  head.PkgSize = static_cast<std::uint32_t>(zipLen);
  head.ZipFlag = kZipGzip;
  head.PlainSize = static_cast<std::uint32_t>(plainLen);
  unsigned char raw[kCentralHeadLen];
  protocol::EncodeCentralHeader(head, raw);
  if (out.RewriteAt(0, raw, kCentralHeadLen) != kCentralHeadLen || out.CutTo(written) != written) {
    LogText(link_text::kToBuildFailed);
    out.Release();
    return 1;
  }
  frame.swap(out);
  out.Release();
  return 1;
}

// ZipFlag '2': the compressed bytes into a temporary file, read back through gzip.
int UnzipThroughFile(DiriBuf& frame, const PacketHeader& head, DiriBuf& out) {
  TempFile file;
  if (!file.Create("")) {
    const std::string dir = platform::NativePathString(link_text::kTempFileFallbackDir);
    if (!file.Create(dir)) {
      LogText(link_text::kFromCannotCreate, file.name().c_str(), errno);
      return 0;
    }
  }
  protocol::ScratchArea scratch = protocol::AllocScratch();
  if (!scratch) {
    LogText(link_text::kFromMallocGzip, errno);
    return 0;
  }
  PacketHeader expanded = head;
  expanded.PkgSize = head.PlainSize;
  if (!PutHeader(out, expanded)) return 0;

  const int zipLen = static_cast<int>(head.PkgSize);
  for (int done = 0; done < zipLen;) {
    const int piece = std::min(zipLen - done, kScratchSize);
    if (frame.DiriToMemcpy(scratch.get(), kCentralHeadLen + done, piece) != piece ||
        !platform::fileutil::WriteAll(file.fd(), std::string_view(reinterpret_cast<const char*>(scratch.get()),
                                                                  static_cast<std::size_t>(piece)))) {
      LogText(link_text::kFromCannotCreate, file.name().c_str(), errno);
      return 0;
    }
    done += piece;
  }
  file.CloseFd();

  gzFile gz = gzopen(file.path().c_str(), "rb");
  if (gz == nullptr) {
    LogText(link_text::kFromGzopen, file.name().c_str());
    return 0;
  }
  const int plainLen = static_cast<int>(head.PlainSize);
  for (int done = 0; done < plainLen;) {
    const int want = std::min(plainLen - done, kScratchSize);
    const int got = gzread(gz, scratch.get(), static_cast<unsigned>(want));
    if (got <= 0) {
      LogText(link_text::kFromGzread, got, want);
      gzclose(gz);
      return 0;
    }
    // gzread passes data that is not gzip through unchanged: that is no gzip body.
    if (gzdirect(gz) || out.MemcpyToDiri(kCentralHeadLen + done, scratch.get(), got) != got) {
      LogText(link_text::kFromNotGzip);
      gzclose(gz);
      return 0;
    }
    done += got;
  }
  // The body must end here, with its trailer checked: more data, a truncated stream or a
  // bad check value is damage.
  unsigned char extra = 0;
  const int more = gzread(gz, &extra, 1);
  int errnum = Z_OK;
  gzerror(gz, &errnum);
  const bool direct = gzdirect(gz) != 0;
  if (gzclose(gz) != Z_OK || more != 0 || errnum != Z_OK || (direct && plainLen > 0)) {
    LogText(link_text::kFromNotGzip);
    return 0;
  }
  return 1;
}

// ZipFlag '1': one zlib stream in memory; it must expand to exactly PlainSize bytes.
int UnzipInMemory(const DiriBuf& frame, const PacketHeader& head, DiriBuf& out) {
  const auto zipLen = static_cast<uLong>(head.PkgSize);
  Bytes zipped = AllocBytes(zipLen);
  if (!zipped) {
    LogText(link_text::kFromMallocZip, errno);
    return 0;
  }
  const uLong plainLen = head.PlainSize;
  Bytes plain = AllocBytes(plainLen + 1);  // one more: a longer expansion shows
  if (!plain) {
    LogText(link_text::kFromMallocPlain, errno);
    return 0;
  }
  PacketHeader expanded = head;
  expanded.PkgSize = head.PlainSize;
  if (!PutHeader(out, expanded)) return 0;
  if (frame.DiriToMemcpy(zipped.get(), kCentralHeadLen, static_cast<int>(zipLen)) !=
      static_cast<int>(zipLen)) {
    LogText(link_text::kFromMemcpy);
    return 0;
  }
  uLongf gotLen = plainLen + 1;
  const int rc = uncompress(plain.get(), &gotLen, zipped.get(), zipLen);
  if (rc == Z_BUF_ERROR && gotLen == plainLen + 1) {
    LogText(link_text::kUnzipLength);
    return 0;
  }
  if (rc != Z_OK) {
    LogText(link_text::kUnzipError);
    return 0;
  }
  if (gotLen != plainLen) {
    LogText(link_text::kUnzipLength);
    return 0;
  }
  if (out.MemcpyToDiri(kCentralHeadLen, plain.get(), static_cast<int>(plainLen)) !=
      static_cast<int>(plainLen)) {
    LogText(link_text::kFromMemcpy);
    return 0;
  }
  return 1;
}

}  // namespace

int ZipLevel() {
  // Read for every large frame: kept, and read again only when the registry file changes.
  static platform::registry::CachedValue value{std::string(kGateRegKey), std::string(kZipLevelValue)};
  std::uint32_t level = 0;
  if (value.ReadDword(level) != 1 || level > 9) return kDefaultZipLevel;
  return static_cast<int>(level);
}

int TransToHalvik(DiriBuf& frame) {
  PacketHeader head;
  if (!ReadFrame(frame, head)) return 0;
  const int plainLen = static_cast<int>(head.PkgSize);
  // Every path below leaves, when it cannot compress, a frame that can go as it is.
  if (head.ZipFlag != kZipNone || head.PlainSize != head.PkgSize) {
    head.ZipFlag = kZipNone;
    head.PlainSize = head.PkgSize;
    if (!RewriteHeader(frame, head)) return 0;
  }
  if (plainLen <= kZipMinSize) return 1;
  const int level = ZipLevel();
  if (level == 0) return 1;  // compression switched off: every frame goes as it is
  if (plainLen <= kGzipMinSize) return ZipInMemory(frame, plainLen, level);
  return GzipPieces(frame, plainLen, level);
}

int TransFromHalvik(DiriBuf& frame) {
  PacketHeader head;
  unsigned char raw[kCentralHeadLen];
  if (frame.GetSize() < kCentralHeadLen ||
      frame.DiriToMemcpy(raw, 0, kCentralHeadLen) != kCentralHeadLen) {
    return ReadFrame(frame, head) ? 1 : 0;  // logs the short frame
  }
  head = protocol::DecodeCentralHeader(raw);
  if (head.ZipFlag != kZipStream && head.ZipFlag != kZipGzip) return 1;
  if (!ReadFrame(frame, head)) return 0;

  const int total = protocol::PacketTotal(kCentralHeadLen, head.PlainSize);
  DiriBuf out;
  if (total < 0 || out.SetSize(total) != total) {
    LogText(link_text::kFromMallocPlain, errno);
    return 0;
  }
  const int ok = head.ZipFlag == kZipGzip ? UnzipThroughFile(frame, head, out)
                                          : UnzipInMemory(frame, head, out);
  if (!ok) {
    out.Release();
    return 0;
  }
  frame.swap(out);
  out.Release();
  return 1;
}

}  // namespace tevo::gateway
