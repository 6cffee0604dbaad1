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

constexpr int kHead = protocol::kCentralHeadLen;
constexpr int kPiece = 1 << 20;

// Deterministic data that compresses somewhat (words from a small table, some noise).
unsigned char DataByte(std::uint64_t i) {
  static const char kText[] = "TEVO clearing 0123456789 settlement bulletin ";
  const std::uint64_t mixed = (i * 2654435761u) >> 7;
  return (mixed % 7 == 0) ? static_cast<unsigned char>(mixed & 0xff)
                          : static_cast<unsigned char>(kText[i % (sizeof kText - 1)]);
}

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
  const int n = static_cast<int>(body.size());
  EXPECT_EQ(buf.SetSize(kHead + n), kHead + n);
  PutHead(buf, static_cast<std::uint32_t>(n), flag, plain);
  if (n > 0) {
    EXPECT_EQ(buf.MemcpyToDiri(kHead, body.data(), n), n);
  }
  return buf;
}

PacketHeader Head(const DiriBuf& buf) {
  unsigned char raw[kHead] = {};
  buf.DiriToMemcpy(raw, 0, kHead);
  return protocol::DecodeCentralHeader(raw);
}

std::vector<unsigned char> Body(const DiriBuf& buf) {
  std::vector<unsigned char> out(static_cast<std::size_t>(buf.GetSize() - kHead));
  if (!out.empty()) buf.DiriToMemcpy(out.data(), kHead, static_cast<int>(out.size()));
  return out;
}

// True when the data behind the header is DataByte(0..n-1), read in pieces.
bool HoldsData(const DiriBuf& buf, int n) {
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
    DiriBuf frame = PlainFrame(size, '1', 5);
    ASSERT_EQ(TransToHalvik(frame), 1);
    PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, size <= 4096 ? '0' : '2');
    EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(size));
    ASSERT_EQ(TransFromHalvik(frame), 1);
    EXPECT_TRUE(HoldsData(frame, size));
  }
}

// Files of this process may grow to `bytes` only, while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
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
    FileSizeLimit limit(1000);
    rc = TransToHalvik(frame);
  }
  EXPECT_EQ(rc, 1);  // sent as it is
  const PacketHeader head = Head(frame);
  EXPECT_EQ(head.ZipFlag, '0');
  EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(kSize));
  EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(kSize));
  EXPECT_TRUE(HoldsData(frame, kSize));
  EXPECT_EQ(LeftoverTempFiles(), 0);

  // The receiving side cannot store the compressed body: refused, the frame kept.
  ASSERT_EQ(TransToHalvik(frame), 1);
  ASSERT_EQ(Head(frame).ZipFlag, '2');
  const std::vector<unsigned char> body = Body(frame);
  {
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
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < noise; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    body.push_back(static_cast<unsigned char>(x >> 24));
  }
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
  const std::vector<unsigned char> before = Body(mixed);
  ASSERT_EQ(TransToHalvik(mixed), 1);
  ASSERT_EQ(Head(mixed).ZipFlag, '2');
  ASSERT_EQ(TransFromHalvik(mixed), 1);
  EXPECT_EQ(Body(mixed), before);
}

TEST_F(CompressionTest, LevelComesFromTheRegistryAndZeroSwitchesCompressionOff) {
  EXPECT_EQ(ZipLevel(), kDefaultZipLevel);
  std::vector<std::size_t> sizes;
  for (std::uint32_t level : {1u, 9u, 0u, 10u}) {
    SCOPED_TRACE("ZipLevel " + std::to_string(level));
    ASSERT_EQ(platform::registry::WriteDword(kGateRegKey, kZipLevelValue, level), 1);
    EXPECT_EQ(ZipLevel(), level > 9 ? kDefaultZipLevel : static_cast<int>(level));
    for (int size : {9000, 3 << 20}) {
      DiriBuf frame = PlainFrame(size);
      ASSERT_EQ(TransToHalvik(frame), 1);
      const PacketHeader head = Head(frame);
      EXPECT_EQ(head.ZipFlag, level == 0 ? '0' : size <= kGzipMinSize ? '1' : '2');
      if (level == 9 && size > kGzipMinSize) sizes.push_back(head.PkgSize);
      if (level == 1 && size > kGzipMinSize) sizes.push_back(head.PkgSize);
      // Any gzip reader takes the body: zlib's own, with the gzip wrapper.
      if (head.ZipFlag == '2') {
        const std::vector<unsigned char> body = Body(frame);
        std::vector<unsigned char> plain(static_cast<std::size_t>(size) + 1);
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
        z.next_in = const_cast<unsigned char*>(body.data());
        z.avail_in = static_cast<uInt>(body.size());
        z.next_out = plain.data();
        z.avail_out = static_cast<uInt>(plain.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.total_out, static_cast<uLong>(size));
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
    DiriBuf frame = PlainFrame(5000, flag, 77);
    ASSERT_EQ(TransFromHalvik(frame), 1);
    const PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, flag);
    EXPECT_EQ(head.PlainSize, 77u);
    EXPECT_TRUE(HoldsData(frame, 5000));
  }
}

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

  auto flipped = [](std::vector<unsigned char> v, std::size_t at) {
    v[at] ^= 0x5a;
    return v;
  };
  auto cut = [](std::vector<unsigned char> v, std::size_t drop) {
    v.resize(v.size() - drop);
    return v;
  };
  std::vector<unsigned char> gzTwice = gz;
  gzTwice.insert(gzTwice.end(), gz.begin(), gz.end());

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
    LogCapture log;
    DiriBuf frame = RawFrame(c.body, c.flag, c.plainSize);
    EXPECT_EQ(TransFromHalvik(frame), 0);
    // The frame stays as it came.
    const PacketHeader head = Head(frame);
    EXPECT_EQ(head.ZipFlag, c.flag);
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
  PutHead(frame, 999999, '1', 6000);
  EXPECT_EQ(TransFromHalvik(frame), 0);
  EXPECT_EQ(TransToHalvik(frame), 0);

  DiriBuf tiny;
  const unsigned char three[3] = {0, 0, 0};
  tiny.SetSize(3);
  tiny.MemcpyToDiri(0, three, 3);
  EXPECT_EQ(TransToHalvik(tiny), 0);
  EXPECT_EQ(TransFromHalvik(tiny), 0);
}

TEST_F(CompressionTest, GzipFallsBackToTheMachineFolderWhenTheCurrentOneIsGone) {
  DiriBuf frame = PlainFrame(50000);
  ASSERT_EQ(TransToHalvik(frame), 1);
  ASSERT_EQ(Head(frame).ZipFlag, '2');
  // A current directory that no longer exists takes no file (root included): the
  // temporary file goes to "c:/tevo2000/" and is deleted there afterwards.
  const auto machineDir = dir() / "drive_c" / "tevo2000";
  std::filesystem::create_directories(machineDir);
  std::filesystem::create_directories(dir() / "gone");
  std::filesystem::current_path(dir() / "gone");
  std::filesystem::remove(dir() / "gone");
  const int rc = TransFromHalvik(frame);
  std::filesystem::current_path(dir());
  ASSERT_EQ(rc, 1);
  EXPECT_TRUE(HoldsData(frame, 50000));
  EXPECT_TRUE(std::filesystem::is_empty(machineDir));

  // Neither place: refused with its log line, the frame left compressed.
  LogCapture log;
  DiriBuf again = PlainFrame(50000);
  ASSERT_EQ(TransToHalvik(again), 1);
  std::filesystem::remove_all(dir() / "drive_c");
  std::filesystem::create_directories(dir() / "gone");
  std::filesystem::current_path(dir() / "gone");
  std::filesystem::remove(dir() / "gone");
  const int rc2 = TransFromHalvik(again);
  std::filesystem::current_path(dir());
  EXPECT_EQ(rc2, 0);
  EXPECT_EQ(Head(again).ZipFlag, '2');
  bool logged = false;
  for (const std::string& line : LogCapture::lines())
    logged = logged || line.rfind("can not create file:Diri", 0) == 0;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace tevo::gateway
