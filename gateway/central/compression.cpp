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
int ZipInMemory(DiriBuf& frame, int plainLen) {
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
  if (compress(zipped.get(), &zipLen, src.get(), srcLen) != Z_OK) return 0;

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

// L > 16384: gzip through a temporary file, in pieces of at most 2 MiB. The compressed
// frame is built in a new buffer, so the frame stays whole until it is replaced.
int ZipThroughFile(DiriBuf& frame, int plainLen) {
  TempFile file;
  if (!file.Create("")) {
    LogText(link_text::kToCannotOpen, file.name().c_str());
    return 0;
  }
  file.CloseFd();
  protocol::ScratchArea scratch = protocol::AllocScratch();
  if (!scratch) {
    LogText(link_text::kToMallocGzip);
    return 0;
  }
  gzFile gz = gzopen(file.path().c_str(), "wb");
  if (gz == nullptr) {
    LogText(link_text::kToGzopen);
    return 0;
  }
  for (int done = 0; done < plainLen;) {
    const int piece = std::min(plainLen - done, kScratchSize);
    if (frame.DiriToMemcpy(scratch.get(), kCentralHeadLen + done, piece) != piece) {
      gzclose(gz);
      return 0;
    }
    if (gzwrite(gz, scratch.get(), static_cast<unsigned>(piece)) <= 0) {
      gzclose(gz);
      return 1;  // sent uncompressed, as it is
    }
    done += piece;
  }
  // The close writes the last block and the trailer: without it the file is not whole.
  if (gzclose(gz) != Z_OK) return 1;

  struct stat st {};
  if (::stat(file.path().c_str(), &st) != 0 || st.st_size > INT_MAX - kCentralHeadLen) return 1;
  const int zipLen = static_cast<int>(st.st_size);
  DiriBuf out;
  const int total = kCentralHeadLen + zipLen;
  PacketHeader head;
  head.PkgSize = static_cast<std::uint32_t>(zipLen);
  head.ZipFlag = kZipGzip;
  head.PlainSize = static_cast<std::uint32_t>(plainLen);
  if (out.SetSize(total) != total || !PutHeader(out, head)) {
    LogText(link_text::kToBuildFailed);
    out.Release();
    return 0;
  }
  std::FILE* in = std::fopen(file.path().c_str(), "rb");
  if (in == nullptr) {
    LogText(link_text::kToBuildFailed);
    out.Release();
    return 0;
  }
  bool whole = true;
  for (int done = 0; done < zipLen && whole;) {
    const int piece = std::min(zipLen - done, kScratchSize);
    whole = std::fread(scratch.get(), 1, static_cast<std::size_t>(piece), in) ==
                static_cast<std::size_t>(piece) &&
            out.MemcpyToDiri(kCentralHeadLen + done, scratch.get(), piece) == piece;
    done += piece;
  }
  std::fclose(in);
  if (!whole) {
    LogText(link_text::kToBuildFailed);
    out.Release();
    return 0;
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
  if (plainLen <= kGzipMinSize) return ZipInMemory(frame, plainLen);
  return ZipThroughFile(frame, plainLen);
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
