/*
 * Sends frames through TransToHalvik and TransFromHalvik and checks the header and the bytes
 * behind it after each call. Both functions change the frame in place: on the way out a body goes
 * plain, as zlib or as gzip, marked by ZipFlag '0', '1' or '2', and on the way in the flag selects
 * how it is expanded. The helpers build frames with correct or deliberately wrong headers and read
 * them back. Many tests also require that a refused or uncompressible frame keeps its bytes and
 * that no temporary file remains. Expected results come from zlib itself where possible.
 */
#include "gateway/central/compression.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/central/link_texts.h"
#include "gateway/common/gate_config.h"
#include "platform/registry.h"
#include "protocol/packet_header.h"
#include "tests/gateway/central/link_test_support.h"

namespace tevo::gateway {
namespace {

using protocol::DiriBuf;
using protocol::PacketHeader;
using testing::LogCapture;

// The data of a frame starts at this offset; PkgSize counts only the bytes behind it.
constexpr int kHead = protocol::kCentralHeadLen;
// Large frames are written and compared in pieces of 1 MiB, so the helpers need no second buffer
// of the whole size.
constexpr int kPiece = 1 << 20;

// Deterministic data that compresses somewhat (words from a small table, some noise).
unsigned char DataByte(std::uint64_t i) {
  // Each byte depends on its index alone, so any stretch of a frame can be checked without keeping
  // a copy.
  static const char kText[] = "TEVO clearing 0123456789 settlement bulletin ";
  // About one byte in seven becomes noise. Index 0 mixes to 0, a multiple of 7, and gives byte 0;
  // index 1 mixes to 20737779, which leaves 6, and gives the text byte 'E'.
  const std::uint64_t mixed = (i * 2654435761u) >> 7;
  return (mixed % 7 == 0) ? static_cast<unsigned char>(mixed & 0xff)
                          : static_cast<unsigned char>(kText[i % (sizeof kText - 1)]);
}

// Overwrites the header at offset 0, so the buffer must already have room for it. Returns void
// because ASSERT needs that.
void PutHead(DiriBuf& buf, std::uint32_t pkg, char flag, std::uint32_t plain) {
  PacketHeader head;
  head.PkgSize = pkg;
  head.ZipFlag = flag;
  head.PlainSize = plain;
  unsigned char raw[kHead];
  protocol::EncodeCentralHeader(head, raw);
  ASSERT_EQ(buf.MemcpyToDiri(0, raw, kHead), kHead);
}

// A frame of n data bytes as the senders build it: ZipFlag '0', both lengths n.
DiriBuf PlainFrame(int n, char flag = '0', std::uint32_t plain = 0xffffffffu) {
  DiriBuf buf;
  EXPECT_EQ(buf.SetSize(kHead + n), kHead + n);
  // 0xffffffff stands for "same as n"; any other value is written as given, which lets a test send
  // a header with a wrong PlainSize.
  PutHead(buf, static_cast<std::uint32_t>(n), flag,
          plain == 0xffffffffu ? static_cast<std::uint32_t>(n) : plain);
  std::vector<unsigned char> piece;
  for (int done = 0; done < n;) {
    const int k = std::min(n - done, kPiece);
    piece.resize(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j)
      piece[static_cast<std::size_t>(j)] = DataByte(static_cast<std::uint64_t>(done + j));
    EXPECT_EQ(buf.MemcpyToDiri(kHead + done, piece.data(), k), k);
    done += k;
  }
  return buf;
}

// A frame from raw bytes behind the header.
DiriBuf RawFrame(const std::vector<unsigned char>& body, char flag, std::uint32_t plain) {
  DiriBuf buf;
  // PkgSize always matches the real body, while the flag and PlainSize are the caller's and may
  // contradict it.
  const int n = static_cast<int>(body.size());
  EXPECT_EQ(buf.SetSize(kHead + n), kHead + n);
  PutHead(buf, static_cast<std::uint32_t>(n), flag, plain);
  // An empty vector may have a null data pointer, so nothing is copied then.
  if (n > 0) {
    EXPECT_EQ(buf.MemcpyToDiri(kHead, body.data(), n), n);
  }
  return buf;
}

PacketHeader Head(const DiriBuf& buf) {
  // Zeroed first, so the decoder gets defined bytes even if the buffer is shorter than a header.
  unsigned char raw[kHead] = {};
  buf.DiriToMemcpy(raw, 0, kHead);
  return protocol::DecodeCentralHeader(raw);
}

std::vector<unsigned char> Body(const DiriBuf& buf) {
  // Needs a frame of at least kHead bytes, since the size is a plain subtraction.
  std::vector<unsigned char> out(static_cast<std::size_t>(buf.GetSize() - kHead));
  if (!out.empty()) buf.DiriToMemcpy(out.data(), kHead, static_cast<int>(out.size()));
  return out;
}

// True when the data behind the header is DataByte(0..n-1), read in pieces.
bool HoldsData(const DiriBuf& buf, int n) {
  // The exact length is checked first, so surplus bytes behind the expected data count as a
  // mismatch too.
  if (buf.GetSize() != kHead + n) return false;
  std::vector<unsigned char> piece;
  for (int done = 0; done < n;) {
    const int k = std::min(n - done, kPiece);
    piece.resize(static_cast<std::size_t>(k));
    if (buf.DiriToMemcpy(piece.data(), kHead + done, k) != k) return false;
    for (int j = 0; j < k; ++j)
      if (piece[static_cast<std::size_t>(j)] != DataByte(static_cast<std::uint64_t>(done + j)))
        return false;
    done += k;
  }
  return true;
}

// Temporary files of the compression left in the current directory.
int LeftoverTempFiles() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("Diri", 0) == 0) ++n;
  return n;
}

std::vector<unsigned char> ZlibOf(const std::vector<unsigned char>& plain) {
  // n is the room in out going in and the compressed length coming back; compressBound gives
  // enough room for the worst case, so compress cannot run out of space.
  uLongf n = compressBound(plain.size());
  std::vector<unsigned char> out(n);
  EXPECT_EQ(compress(out.data(), &n, plain.data(), plain.size()), Z_OK);
  out.resize(n);
  return out;
}

std::vector<unsigned char> PlainBytes(int n) {
  std::vector<unsigned char> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = DataByte(static_cast<std::uint64_t>(i));
  return v;
}

class CompressionTest : public ::testing::Test, public testing::LinkTestBase {};

struct SizeCase {
  int size;
  char flag;  // ZipFlag on the wire
};

TEST_F(CompressionTest, RoundTripsCarryTheFlagOfTheirSize) {
  // The sizes sit on both sides of each limit: 4096 is still sent plain and 4097 as zlib, 16384 is
  // still zlib and 16385 gzip. The 20 MiB case adds a large body.
  const std::vector<SizeCase> cases = {
      {0, '0'}, {128, '0'}, {4096, '0'}, {4097, '1'}, {16384, '1'}, {16385, '2'}, {20 << 20, '2'},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    DiriBuf frame = PlainFrame(c.size);
    ASSERT_EQ(TransToHalvik(frame), 1);
    PacketHeader sent = Head(frame);
    EXPECT_EQ(sent.ZipFlag, c.flag);
    EXPECT_EQ(sent.PlainSize, static_cast<std::uint32_t>(c.size));
    // PkgSize follows the bytes now in the frame, while PlainSize keeps the length before
    // compression.
    EXPECT_EQ(static_cast<int>(sent.PkgSize), frame.GetSize() - kHead);
    if (c.flag != '0') {
      EXPECT_LT(static_cast<int>(sent.PkgSize), c.size);
    }
    if (c.flag == '2') {  // a gzip member
      unsigned char magic[2] = {};
      frame.DiriToMemcpy(magic, kHead, 2);
      EXPECT_EQ(magic[0], 0x1f);
      EXPECT_EQ(magic[1], 0x8b);
    }
    EXPECT_EQ(LeftoverTempFiles(), 0);

    // The same frame object is expanded again, so the receiving side works on exactly what the
    // sending side produced.
    ASSERT_EQ(TransFromHalvik(frame), 1);
    const PacketHeader got = Head(frame);
    EXPECT_EQ(got.ZipFlag, c.flag);  // kept after expansion
    EXPECT_EQ(got.PkgSize, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(got.PlainSize, static_cast<std::uint32_t>(c.size));
    EXPECT_TRUE(HoldsData(frame, c.size));
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
}

TEST_F(CompressionTest, StreamBodyIsPlainZlib) {
  // 9000 lies between the two limits, so the body is a zlib stream. That zlib's own uncompress
  // accepts it shows there is no extra framing around it.
  DiriBuf frame = PlainFrame(9000);
  ASSERT_EQ(TransToHalvik(frame), 1);
  const std::vector<unsigned char> body = Body(frame);
  std::vector<unsigned char> plain(9000);
  uLongf n = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &n, body.data(), body.size()), Z_OK);
  EXPECT_EQ(plain, PlainBytes(9000));
}

TEST_F(CompressionTest, StaleHeaderIsRewrittenBeforeSending) {
  // In memory and spilled to a file (where the header is rewritten by copying).
  for (int size : {100, 3 << 20}) {
    SCOPED_TRACE(size);
    // The header claims a zlib body of 5 plain bytes, while the body is plain and has size bytes.
    // Sending must replace both the flag and PlainSize.
    DiriBuf frame = PlainFrame(size, '1', 5);
    ASSERT_EQ(TransToHalvik(frame), 1);
    PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, size <= 4096 ? '0' : '2');
    EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(size));
    // Expanding afterwards would not give the data back if the stale flag or length had survived.
    ASSERT_EQ(TransFromHalvik(frame), 1);
    EXPECT_TRUE(HoldsData(frame, size));
  }
}

// Files of this process may grow to `bytes` only, while the object lives.
class FileSizeLimit {
 public:
  // Lowers the file size limit of the whole process, so it also hits files written by other code
  // while the object lives.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
    rlimit limit = old_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler returns; in the other order, a write in between
  // could end the process through SIGXFSZ.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(CompressionTest, GzipFileThatCannotBeWrittenLeavesASendableFrame) {
  constexpr int kSize = 3 << 20;  // its compressed frame spills to a file, which cannot grow
  DiriBuf frame = PlainFrame(kSize);
  int rc = 0;
  {
    // The inner block ends the limit before the checks, which may need files themselves.
    FileSizeLimit limit(1000);
    rc = TransToHalvik(frame);
  }
  // The result 1 means the frame can be sent, not that it was compressed; the flag '0' below tells
  // which.
  EXPECT_EQ(rc, 1);  // sent as it is
  const PacketHeader head = Head(frame);
  EXPECT_EQ(head.ZipFlag, '0');
  EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(kSize));
  EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(kSize));
  EXPECT_TRUE(HoldsData(frame, kSize));
  EXPECT_EQ(LeftoverTempFiles(), 0);

  // The receiving side cannot store the compressed body: refused, the frame kept.
  ASSERT_EQ(TransToHalvik(frame), 1);
  // The frame that could not be compressed a moment ago now is, so the failed attempt left it
  // fully usable.
  ASSERT_EQ(Head(frame).ZipFlag, '2');
  const std::vector<unsigned char> body = Body(frame);
  {
    // On the receiving side there is no plain form to fall back on, so the call must return 0 and
    // leave the compressed body in place.
    FileSizeLimit limit(100);
    rc = TransFromHalvik(frame);
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Body(frame), body);
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// A frame of `text` compressible bytes (DataByte) followed by `noise` random ones.
DiriBuf MixedFrame(int text, int noise) {
  std::vector<unsigned char> body = PlainBytes(text);
  // A fixed nonzero start value makes the noise the same on each run; this shift and xor generator
  // would stay at zero if it began there.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < noise; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    body.push_back(static_cast<unsigned char>(x >> 24));
  }
  // Built with flag '0' and matching lengths, like an ordinary frame waiting to be sent.
  return RawFrame(body, '0', static_cast<std::uint32_t>(body.size()));
}

TEST_F(CompressionTest, DataThatDoesNotShrinkGoesAsItIs) {
  struct Case {
    const char* name;
    int text;
    int noise;
  };
  // Random data seen by the sample (in memory and spilled), and a body whose sample
  // shrinks while its stream as a whole does not.
  for (const Case& c : {Case{"random 1 MiB", 0, 1 << 20}, Case{"random 5 MiB", 0, 5 << 20},
                        Case{"1 MiB text, 15 MiB random", 1 << 20, 15 << 20}}) {
    SCOPED_TRACE(c.name);
    DiriBuf frame = MixedFrame(c.text, c.noise);
    // Kept for a byte comparison: giving up on compression must not leave part of the attempt in
    // the frame.
    const std::vector<unsigned char> before = Body(frame);
    ASSERT_EQ(TransToHalvik(frame), 1);
    const PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, '0');
    EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(c.text + c.noise));
    EXPECT_EQ(head.PlainSize, head.PkgSize);
    EXPECT_EQ(Body(frame), before);
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
  // Mostly text with some noise still shrinks, and is sent compressed.
  DiriBuf mixed = MixedFrame(3 << 20, 1 << 20);
  // Three parts text to one part noise, the counterpart to the cases above: here the saving is
  // large enough, so the gzip form must be chosen and must expand to the same bytes.
  const std::vector<unsigned char> before = Body(mixed);
  ASSERT_EQ(TransToHalvik(mixed), 1);
  ASSERT_EQ(Head(mixed).ZipFlag, '2');
  ASSERT_EQ(TransFromHalvik(mixed), 1);
  EXPECT_EQ(Body(mixed), before);
}

TEST_F(CompressionTest, LevelComesFromTheRegistryAndZeroSwitchesCompressionOff) {
  // Checked before any value is written, so this is the level used when the registry holds none.
  EXPECT_EQ(ZipLevel(), kDefaultZipLevel);
  std::vector<std::size_t> sizes;
  // 1 and 9 are the ends of the valid range, 0 switches compression off and 10 is out of range,
  // which falls back to the default level.
  for (std::uint32_t level : {1u, 9u, 0u, 10u}) {
    SCOPED_TRACE("ZipLevel " + std::to_string(level));
    ASSERT_EQ(platform::registry::WriteDword(kGateRegKey, kZipLevelValue, level), 1);
    // The new value takes effect at once, so the level is not kept from an earlier call.
    EXPECT_EQ(ZipLevel(), level > 9 ? kDefaultZipLevel : static_cast<int>(level));
    for (int size : {9000, 3 << 20}) {
      DiriBuf frame = PlainFrame(size);
      ASSERT_EQ(TransToHalvik(frame), 1);
      const PacketHeader head = Head(frame);
      // Level 0 sends both sizes plain. Otherwise 9000 bytes go as zlib and 3 MiB as gzip,
      // whatever the level.
      EXPECT_EQ(head.ZipFlag, level == 0 ? '0' : size <= kGzipMinSize ? '1' : '2');
      // Level 1 runs before level 9, so sizes[0] belongs to level 1 and sizes[1] to level 9.
      if (level == 9 && size > kGzipMinSize) sizes.push_back(head.PkgSize);
      if (level == 1 && size > kGzipMinSize) sizes.push_back(head.PkgSize);
      // Any gzip reader takes the body: zlib's own, with the gzip wrapper.
      if (head.ZipFlag == '2') {
        const std::vector<unsigned char> body = Body(frame);
        // One spare byte of room lets a stream that expands too far show itself in total_out
        // instead of merely stopping at a full buffer.
        std::vector<unsigned char> plain(static_cast<std::size_t>(size) + 1);
        z_stream z{};
        // 15 is the largest window and the added 16 makes inflate accept the gzip wrapper only, so
        // a zlib stream would fail here.
        ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
        z.next_in = const_cast<unsigned char*>(body.data());
        z.avail_in = static_cast<uInt>(body.size());
        z.next_out = plain.data();
        z.avail_out = static_cast<uInt>(plain.size());
        // Z_STREAM_END is reached only after the checksum and length in the gzip trailer have
        // matched.
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.total_out, static_cast<uLong>(size));
        // No input may be left over, so the body is one gzip member with nothing behind it.
        EXPECT_EQ(z.avail_in, 0u);
        inflateEnd(&z);
        plain.resize(static_cast<std::size_t>(size));
        EXPECT_EQ(plain, PlainBytes(size));
      }
    }
  }
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_LT(sizes[1], sizes[0]);  // level 9 packs tighter than level 1
}

TEST_F(CompressionTest, UnknownFlagAndPlainFramesPassUnchanged) {
  for (char flag : {'0', '7', 'x'}) {
    // PlainSize 77 is wrong on purpose. When receiving, a frame with flag '0' or an unknown one is
    // passed on without its header being checked or corrected.
    DiriBuf frame = PlainFrame(5000, flag, 77);
    ASSERT_EQ(TransFromHalvik(frame), 1);
    const PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, flag);
    EXPECT_EQ(head.PlainSize, 77u);
    EXPECT_TRUE(HoldsData(frame, 5000));
  }
}

// A body together with the header values that do or do not fit it, and the log line the refusal
// must leave.
struct DamageCase {
  const char* name;
  std::vector<unsigned char> body;
  char flag;
  std::uint32_t plainSize;
  const char* logLine;  // nullptr: any refusal
};

std::vector<unsigned char> GzipOf(const std::vector<unsigned char>& plain,
                                  const std::filesystem::path& dir) {
  const std::string path = (dir / "make.gz").string();
  gzFile gz = gzopen(path.c_str(), "wb");
  EXPECT_NE(gz, nullptr);
  gzwrite(gz, plain.data(), static_cast<unsigned>(plain.size()));
  // Closing writes the rest of the stream and the trailer, so the file may be read only after
  // this.
  gzclose(gz);
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> out((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return out;
}

TEST_F(CompressionTest, DamagedCompressedDataIsRefused) {
  const std::vector<unsigned char> plain = PlainBytes(30000);
  const std::vector<unsigned char> zipped = ZlibOf(plain);
  const std::vector<unsigned char> gz = GzipOf(plain, dir());

  // Takes the vector by value, so the good original can be reused. The xor mask is not zero, so
  // the byte always changes.
  auto flipped = [](std::vector<unsigned char> v, std::size_t at) {
    v[at] ^= 0x5a;
    return v;
  };
  // Removes bytes from the end, where both formats keep their check values.
  auto cut = [](std::vector<unsigned char> v, std::size_t drop) {
    v.resize(v.size() - drop);
    return v;
  };
  // Two members in a row are valid gzip and expand to 60000 bytes, so only the comparison with
  // PlainSize 30000 can refuse them.
  std::vector<unsigned char> gzTwice = gz;
  gzTwice.insert(gzTwice.end(), gz.begin(), gz.end());

  // The positions aim at certain parts. The last byte of a zlib stream belongs to its 4-byte check
  // value, and cutting 10 bytes removes that value and some data. The last 8 bytes of gzip are
  // checksum and length: size - 6 hits the checksum, and cutting 4 removes the length.
  const std::vector<DamageCase> cases = {
      {"zlib expands shorter than PlainSize", zipped, '1', 30001, link_text::kUnzipLength},
      {"zlib expands longer than PlainSize", zipped, '1', 29999, link_text::kUnzipLength},
      {"zlib bytes flipped", flipped(zipped, zipped.size() / 2), '1', 30000, nullptr},
      {"zlib check value flipped", flipped(zipped, zipped.size() - 1), '1', 30000,
       link_text::kUnzipError},
      {"zlib truncated", cut(zipped, 10), '1', 30000, link_text::kUnzipError},
      {"zlib of plain text", plain, '1', 30000, link_text::kUnzipError},
      {"gzip longer than PlainSize", gz, '2', 29999, link_text::kFromNotGzip},
      {"gzip shorter than PlainSize", gz, '2', 30001, nullptr},
      {"gzip trailer flipped", flipped(gz, gz.size() - 6), '2', 30000, nullptr},
      {"gzip truncated", cut(gz, 4), '2', 30000, nullptr},
      {"gzip bytes flipped", flipped(gz, gz.size() / 2), '2', 30000, nullptr},
      {"gzip of plain text", plain, '2', 30000, link_text::kFromNotGzip},
      {"gzip twice the data", gzTwice, '2', 30000, link_text::kFromNotGzip},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case and kept alive across the call whose log line is checked.
    LogCapture log;
    DiriBuf frame = RawFrame(c.body, c.flag, c.plainSize);
    EXPECT_EQ(TransFromHalvik(frame), 0);
    // The frame stays as it came.
    const PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, c.flag);
    // PkgSize still counts the compressed bytes, so header and body continue to fit each other
    // after the refusal.
    EXPECT_EQ(head.PkgSize, c.body.size());
    EXPECT_EQ(Body(frame), c.body);
    if (c.logLine) {
      EXPECT_TRUE(LogCapture::Has(c.logLine));
    }
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
}

TEST_F(CompressionTest, FrameNotHoldingItsHeaderIsRefused) {
  // The header announces more data than the buffer holds.
  DiriBuf frame = RawFrame(ZlibOf(PlainBytes(6000)), '1', 6000);
  // The compressed body of 6000 plain bytes is far shorter than the announced 999999, so trusting
  // the header would mean reading past the buffer. Both directions must refuse it.
  PutHead(frame, 999999, '1', 6000);
  EXPECT_EQ(TransFromHalvik(frame), 0);
  EXPECT_EQ(TransToHalvik(frame), 0);

  DiriBuf tiny;
  // Three bytes are too few to hold a header at all.
  const unsigned char three[3] = {0, 0, 0};
  tiny.SetSize(3);
  tiny.MemcpyToDiri(0, three, 3);
  EXPECT_EQ(TransToHalvik(tiny), 0);
  EXPECT_EQ(TransFromHalvik(tiny), 0);
}

TEST_F(CompressionTest, GzipExpandsWithoutAnyWritableFolder) {
  // The expansion takes no temporary file: a current directory that no longer exists, and
  // no machine folder, do not stop it.
  DiriBuf frame = PlainFrame(50000);
  ASSERT_EQ(TransToHalvik(frame), 1);
  // Makes sure the frame took the gzip path, the one this test is about.
  ASSERT_EQ(Head(frame).ZipFlag, '2');
  std::filesystem::create_directories(dir() / "gone");
  // The folder is removed while the process stands in it. On POSIX systems the process stays
  // there, but no file can be created by a relative name any more.
  std::filesystem::current_path(dir() / "gone");
  std::filesystem::remove(dir() / "gone");
  // The result is kept and the working directory restored before the assertion, because a failing
  // ASSERT would otherwise leave the later tests in the removed folder.
  const int rc = TransFromHalvik(frame);
  std::filesystem::current_path(dir());
  ASSERT_EQ(rc, 1);
  EXPECT_TRUE(HoldsData(frame, 50000));
  EXPECT_FALSE(std::filesystem::exists(dir() / "drive_c"));
}

// What a gzip reader makes of a body written to a file whole (the way received bodies were
// expanded before): 1 and the data, or 0.
int GunzipThroughFile(const std::vector<unsigned char>& body, int plainLen, const std::filesystem::path& dir,
                      std::vector<unsigned char>& plain) {
  const std::string path = (dir / "ref.gz").string();
  {
    // The inner block closes the stream, so the file is complete before gzopen reads it.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return 0;
  plain.assign(static_cast<std::size_t>(plainLen), 0);
  int ok = 1;
  for (int done = 0; ok == 1 && done < plainLen;) {
    const int want = std::min(plainLen - done, 2097152);
    // Reads until plainLen bytes are there; getting none earlier means the data is too short or
    // damaged.
    const int got = gzread(gz, plain.data() + done, static_cast<unsigned>(want));
    // zlib hands through input without a gzip header unchanged, and gzdirect tells this. Without
    // the check, plain bytes would pass as expanded data.
    if (got <= 0 || gzdirect(gz)) ok = 0;
    else done += got;
  }
  unsigned char extra = 0;
  // Tries one byte beyond the expected length: 1 means the data is longer than announced and a
  // negative value an error, so only 0 passes.
  const int more = ok == 1 ? gzread(gz, &extra, 1) : 0;
  int errnum = Z_OK;
  gzerror(gz, &errnum);
  // Must be asked before gzclose, which frees the handle.
  const bool direct = gzdirect(gz) != 0;
  // gzclose also reports a stream that ended in the middle. With plainLen 0 direct mode is
  // tolerated, since no passed-through byte was taken as data.
  if (gzclose(gz) != Z_OK || more != 0 || errnum != Z_OK || (direct && plainLen > 0)) ok = 0;
  std::filesystem::remove(path);
  return ok;
}

TEST_F(CompressionTest, InMemoryGunzipAgreesWithAGzipFileReader) {
  // Random sizes on both sides of the 2 MiB pieces and of the spill size, random damage:
  // the expansion in memory accepts exactly what the file reader accepts, with the same
  // bytes, whether the frame is held in memory or in its file.
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  // Returns a number from 0 to n - 1, so n must not be 0. The fixed seed gives the same sizes and
  // damage on each run.
  const auto next = [&seed](std::uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  // Covers nothing, one byte, one byte around 2097152, which is one full piece, and a size two
  // pieces and 777 bytes long. The elements of a braced list are evaluated in order, so the random
  // sizes are repeatable too.
  const std::vector<int> sizes = {0, 1, 16385, 40000, 2097151, 2097152, 2097153, 4194304 + 777,
                                  static_cast<int>(16385 + next(1 << 20)), static_cast<int>(2000000 + next(300000)),
                                  static_cast<int>(4000000 + next(2000000))};
  for (int size : sizes) {
    const std::vector<unsigned char> plain = PlainBytes(size);
    const std::vector<unsigned char> gz = GzipOf(plain, dir());
    std::vector<unsigned char> member2 = GzipOf(PlainBytes(static_cast<int>(next(50000))), dir());
    // The data is split after a third. For sizes 0 and 1 the first member is empty, which is a
    // case of its own.
    std::vector<unsigned char> twoMembers = GzipOf(std::vector<unsigned char>(plain.begin(), plain.begin() + size / 3), dir());
    const std::vector<unsigned char> rest = GzipOf(std::vector<unsigned char>(plain.begin() + size / 3, plain.end()), dir());
    twoMembers.insert(twoMembers.end(), rest.begin(), rest.end());
    struct Variant {
      std::string name;
      std::vector<unsigned char> body;
      int plainLen;
    };
    // The variants carry no expected verdict; the file reader decides for each one, so damage that
    // happens to be harmless is judged rightly as well.
    std::vector<Variant> variants = {{"whole", gz, size}, {"two members", twoMembers, size}};
    std::vector<unsigned char> garbage = gz;
    for (int i = 0; i < 5; ++i) garbage.push_back(static_cast<unsigned char>(next(256)));
    variants.push_back({"trailing bytes", garbage, size});
    std::vector<unsigned char> extraMember = gz;
    extraMember.insert(extraMember.end(), member2.begin(), member2.end());
    variants.push_back({"member after", extraMember, size});
    variants.push_back({"one byte short", gz, size + 1});
    // Left out for size 0, where the announced length would become negative.
    if (size > 0) variants.push_back({"one byte long", gz, size - 1});
    for (int k = 0; k < 3; ++k) {
      std::vector<unsigned char> flipped = gz;
      // The mask is between 1 and 255, never 0, so the chosen byte is certain to change.
      flipped[static_cast<std::size_t>(next(gz.size()))] ^= static_cast<unsigned char>(1 + next(255));
      variants.push_back({"flipped " + std::to_string(k), flipped, size});
      std::vector<unsigned char> cut = gz;
      // The new length is below the old one, down to an empty body, so something is always
      // missing.
      cut.resize(static_cast<std::size_t>(next(gz.size())));
      variants.push_back({"cut " + std::to_string(k), cut, size});
    }
    for (const Variant& v : variants) {
      SCOPED_TRACE("size " + std::to_string(size) + ", " + v.name + ", body " + std::to_string(v.body.size()));
      std::vector<unsigned char> expected;
      const int want = GunzipThroughFile(v.body, v.plainLen, dir(), expected);
      DiriBuf frame = RawFrame(v.body, '2', static_cast<std::uint32_t>(v.plainLen));
      // Confirms that a frame below the spill size is held in memory and a larger one is not, so
      // the loop really covers both kinds.
      EXPECT_EQ(frame.InMemory(), kHead + static_cast<int>(v.body.size()) < DiriBuf::kSpillSize);
      const int got = TransFromHalvik(frame);
      // Ends the test at the first disagreement, since the branch below depends on both readers
      // having reached the same verdict.
      ASSERT_EQ(got, want);
      if (got == 1) {
        const PacketHeader head = Head(frame);
        EXPECT_EQ(head.ZipFlag, '2');
        EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(v.plainLen));
        // Compared as a bool, so a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(Body(frame) == expected);
      } else {
        EXPECT_TRUE(Body(frame) == v.body);  // refused: the frame stays as it came
      }
    }
  }
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

}  // namespace
}  // namespace tevo::gateway
