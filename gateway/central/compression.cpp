#include "gateway/central/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "gateway/central/link_texts.h"
#include "platform/logsink.h"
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

// ZipFlag '2': the gzip body expanded in memory, piece by piece (at most 2 MiB of it at a
// time, read from the frame or its file) straight into the new buffer, or through a work
// area when that buffer spills to its file. What a gzip reader of the whole body accepts is
// accepted: members one after another, and bytes after a member that begin no other member
// are ignored; the expansion must come to PlainSize bytes exactly.
class Gunzip {
 public:
  Gunzip(const DiriBuf& frame, int zipLen) : frame_(frame), zipLen_(zipLen), mem_(frame.GetData()) {}
  ~Gunzip() {
    if (open_) inflateEnd(&z_);
  }
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  enum class Step { kFull, kEnd, kCut, kDamaged, kNoInput };

  bool Start(unsigned char* inArea) {
    inArea_ = inArea;
    if (inflateInit2(&z_, 15 + 16) != Z_OK) return false;
    open_ = true;
    inMember_ = zipLen_ > 0;
    return true;
  }

  // Whether the body begins as a gzip member does.
  bool LooksGzip() {
    if (zipLen_ < 2 || !Feed()) return false;
    return z_.avail_in >= 2 && z_.next_in[0] == 0x1f && z_.next_in[1] == 0x8b;
  }

  // Expands into dst[0, n): kFull when n bytes came; kEnd when the body ended before (*got
  // bytes came), kCut when it ended inside a member; kDamaged on damaged data, kNoInput
  // when the body could not be read.
  Step Fill(unsigned char* dst, int n, int* got) {
    z_.next_out = dst;
    z_.avail_out = static_cast<uInt>(n);
    for (;;) {
      *got = n - static_cast<int>(z_.avail_out);
      if (z_.avail_out == 0) return Step::kFull;
      if (!Feed()) return Step::kNoInput;
      if (z_.avail_in == 0) return inMember_ ? Step::kCut : Step::kEnd;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        inMember_ = false;
        if (!NextMember()) {
          *got = n - static_cast<int>(z_.avail_out);
          return z_.avail_out == 0 ? Step::kFull : Step::kEnd;
        }
        continue;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::kDamaged;
    }
  }

 private:
  // Makes input available: the rest of the piece in hand, or the next piece. False when
  // the frame's file cannot be read.
  bool Feed() {
    if (z_.avail_in > 0 || fed_ >= zipLen_ || ended_) return true;
    const int piece = std::min(zipLen_ - fed_, kScratchSize);
    if (mem_ != nullptr) {
      z_.next_in = const_cast<unsigned char*>(mem_ + kCentralHeadLen + fed_);
    } else {
      if (frame_.DiriToMemcpy(inArea_, kCentralHeadLen + fed_, piece) != piece) return false;
      z_.next_in = inArea_;
    }
    z_.avail_in = static_cast<uInt>(piece);
    fed_ += piece;
    return true;
  }

  // After a member's end: true when another member follows (the stream is reset for it);
  // false when the body ends, what is left (no gzip member) being ignored.
  bool NextMember() {
    if (z_.avail_in < 2 && fed_ < zipLen_) {
      // The magic may straddle two pieces: look at both bytes.
      unsigned char two[2];
      const int have = static_cast<int>(z_.avail_in);
      const int at = kCentralHeadLen + fed_ - have;
      if (frame_.DiriToMemcpy(two, at, 2) != 2 || two[0] != 0x1f || two[1] != 0x8b) return End();
      // Start the next member at its first byte, in a piece of its own.
      fed_ -= have;
      z_.avail_in = 0;
      inflateReset(&z_);
      inMember_ = true;
      return true;
    }
    if (z_.avail_in >= 2 && z_.next_in[0] == 0x1f && z_.next_in[1] == 0x8b) {
      inflateReset(&z_);
      inMember_ = true;
      return true;
    }
    return End();
  }

  bool End() {
    ended_ = true;
    z_.avail_in = 0;
    return false;
  }

  const DiriBuf& frame_;
  const int zipLen_;
  const unsigned char* mem_;  // the frame's memory block, or null when it lives in its file
  unsigned char* inArea_ = nullptr;
  z_stream z_{};
  bool open_ = false;
  bool ended_ = false;     // no more input is taken (trailing bytes ignored)
  bool inMember_ = false;  // a member has begun and not yet ended
  int fed_ = 0;         // body bytes handed to inflate so far
};

int UnzipPieces(const DiriBuf& frame, const PacketHeader& head, DiriBuf& out) {
  protocol::ScratchArea inArea;
  protocol::ScratchArea outArea;
  if (frame.GetData() == nullptr) inArea = protocol::AllocScratch();
  if (out.GetData() == nullptr) outArea = protocol::AllocScratch();
  if ((frame.GetData() == nullptr && !inArea) || (out.GetData() == nullptr && !outArea)) {
    LogText(link_text::kFromMallocGzip, errno);
    return 0;
  }
  PacketHeader expanded = head;
  expanded.PkgSize = head.PlainSize;
  if (!PutHeader(out, expanded)) return 0;

  const int zipLen = static_cast<int>(head.PkgSize);
  const int plainLen = static_cast<int>(head.PlainSize);
  Gunzip gz(frame, zipLen);
  if (!gz.Start(inArea.get())) {
    LogText(link_text::kFromMallocGzip, errno);
    return 0;
  }
  // An empty body is no data at all; anything else must begin as a gzip member.
  if (zipLen > 0 && !gz.LooksGzip()) {
    LogText(link_text::kFromNotGzip);
    return 0;
  }
  unsigned char* direct = out.GetData();
  for (int done = 0; done < plainLen;) {
    const int want = std::min(plainLen - done, kScratchSize);
    unsigned char* dst = direct != nullptr ? direct + kCentralHeadLen + done : outArea.get();
    int got = 0;
    const Gunzip::Step step = gz.Fill(dst, want, &got);
    if (step == Gunzip::Step::kNoInput) {
      LogText(link_text::kFromMemcpy);
      return 0;
    }
    if (step == Gunzip::Step::kDamaged) {
      LogText(link_text::kFromGzread, -1, want);
      return 0;
    }
    if (direct == nullptr && got > 0 && out.MemcpyToDiri(kCentralHeadLen + done, dst, got) != got) {
      LogText(link_text::kFromMemcpy);
      return 0;
    }
    done += got;
    if (step == Gunzip::Step::kEnd || step == Gunzip::Step::kCut) {  // fewer bytes than PlainSize
      LogText(link_text::kFromGzread, 0, std::min(plainLen - done, kScratchSize));
      return 0;
    }
  }
  // The body must end here, its trailer checked: more data or damage after it is refused.
  unsigned char extra = 0;
  int more = 0;
  if (gz.Fill(&extra, 1, &more) != Gunzip::Step::kEnd || more != 0) {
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
  const int ok = head.ZipFlag == kZipGzip ? UnzipPieces(frame, head, out)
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
