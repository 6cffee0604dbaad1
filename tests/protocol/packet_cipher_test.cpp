// The session cipher's chunk rule on both forms of a packet: the gateway's spill buffers
// and the client library's contiguous payloads.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/crypto/asip.h"
#include "protocol/chunk_cipher.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::Contents;
using testing::Fill;
using testing::Pattern;
using testing::TempPrefix;

constexpr int kMiB = 1048576;
const SessionKey kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                         0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// A whole clear packet: header (flag '0', tag "TAG12345") and the body.
std::vector<unsigned char> ClearPacket(const std::vector<unsigned char>& body) {
  // The vector holds the 17-byte header and the body in one run, the contiguous form that
  // ConvertTextToMw takes. Fill puts the same bytes into a DiriBuf for the other form.
  std::vector<unsigned char> packet(TXB_LEN + body.size());
  PacketHeader head = ClearHeader(static_cast<std::uint32_t>(body.size()));
  std::memcpy(head.PkgTag.data(), "TAG12345", 8);
  EncodePacketHeader(head, packet.data());
  std::copy(body.begin(), body.end(), packet.begin() + TXB_LEN);
  return packet;
}

// Each chunk of up to 16384 clear bytes gains one to eight bytes, so a full chunk becomes 16392.
// 16385 is a full chunk plus one byte: 16392 + 8 = 16400. An empty body still costs one block of
// 8. A negative length, or one whose cipher length would pass the int range, gives -1.
TEST(CipherLength, GrowsEachChunkToTheNextMultipleOfEight) {
  const struct {
    int plain;
    int cipher;
  } cases[] = {{0, 8},          {1, 8},          {7, 8},           {8, 16},
               {100, 104},      {128, 136},      {16383, 16384},   {16384, 16392},
               {16385, 16400},  {32768, 32784},  {32769, 32792},   {3 * kMiB, 3 * kMiB + 192 * 8},
               {-1, -1},        {2147483647, -1}};
  for (const auto& c : cases) EXPECT_EQ(CipherLength(c.plain), c.cipher) << c.plain;
}

class PacketCipherTest : public ::testing::TestWithParam<int> {
 protected:
  TempPrefix prefix_;
  testing::LogCapture log_;
};

// Both forms give the same cipher bytes and both decipher either's output.
TEST_P(PacketCipherTest, RoundTripsAcrossChunkBoundaries) {
  // The size also seeds the pattern, so the bodies of two instances differ in content as well as
  // in length.
  const int plainLen = GetParam();
  const auto body = Pattern(static_cast<std::size_t>(plainLen), static_cast<unsigned>(plainLen));
  const auto clear = ClearPacket(body);
  const int cipherLen = CipherLength(plainLen);

  DiriBuf slot;
  Fill(slot, clear);
  ASSERT_EQ(EncipherPacket(slot, kKey), 1);
  ASSERT_EQ(slot.GetSize(), TXB_LEN + cipherLen);
  // What decides whether the buffer stays in memory is the whole enciphered packet, header
  // included, and a packet of exactly kSpillSize is already spilled.
  EXPECT_EQ(slot.InMemory(), TXB_LEN + cipherLen < DiriBuf::kSpillSize);
  const auto viaBuffer = Contents(slot, TXB_LEN + cipherLen);
  const PacketHeader head = DecodePacketHeader(viaBuffer.data());
  // After enciphering, PkgSize counts the cipher bytes that follow the header and PlainSize keeps
  // the clear length. For a body of 100 bytes that is 104 and 100.
  EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(cipherLen));
  EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(plainLen));
  EXPECT_EQ(head.ZipFlag, '0');
  EXPECT_EQ(std::string(head.PkgTag.begin(), head.PkgTag.end()), "TAG12345");

  std::vector<unsigned char> viaPayload;
  ASSERT_EQ(ConvertTextToMw(clear, kKey, viaPayload), 1);
  EXPECT_EQ(viaPayload, viaBuffer);
  auto inPlace = clear;
  // Input and output are the same vector here. The result is longer than the input, so the
  // converter must not overwrite or reallocate clear bytes it has yet to read.
  ASSERT_EQ(ConvertTextToMw(inPlace, kKey, inPlace), 1);
  EXPECT_EQ(inPlace, viaBuffer);

  // Every chunk stands alone: the first one is the cipher of the first 16384 bytes.
  const crypto::KeyBlock enc = crypto::MakeKeyBlock(kKey.data(), 16, crypto::kEncipher);
  unsigned char first[kCipherChunk];
  int firstLen = kCipherChunk;
  // A body shorter than one chunk is enciphered whole, so n is the smaller of the two. With an
  // empty body n is 0 and firstLen still comes back as one padded block.
  const int n = std::min(plainLen, kPlainChunk);
  ASSERT_EQ(crypto::ASIP_Encrypt(crypto::kAlgSessionDes, enc, body.data(), n, first, &firstLen), 1);
  ASSERT_LE(TXB_LEN + firstLen, static_cast<int>(viaBuffer.size()));
  EXPECT_EQ(0, std::memcmp(first, viaBuffer.data() + TXB_LEN, static_cast<std::size_t>(firstLen)));

  // Deciphering works on the slot in place and also puts the header back: PkgSize returns to the
  // clear length, so the slot matches the original packet byte for byte.
  ASSERT_EQ(DecipherPacket(slot, kKey), 1);
  auto back = Contents(slot, TXB_LEN + plainLen);
  EXPECT_EQ(DecodePacketHeader(back.data()).PkgSize, static_cast<std::uint32_t>(plainLen));
  EXPECT_EQ(back, clear);

  // The contiguous form is deciphered in place without shrinking the vector. For 100 clear bytes
  // the body area stays 104 long and its last 4 bytes are zeroed, so a caller must take the length
  // from the header, not from size().
  ASSERT_EQ(ConvertMwToText(viaPayload, kKey), 1);
  EXPECT_EQ(viaPayload.size(), static_cast<std::size_t>(TXB_LEN + cipherLen)) << "keeps its size";
  EXPECT_TRUE(std::equal(clear.begin(), clear.end(), viaPayload.begin()));
  EXPECT_TRUE(std::all_of(viaPayload.begin() + TXB_LEN + plainLen, viaPayload.end(),
                          [](unsigned char b) { return b == 0; }));
  slot.Release();
  EXPECT_TRUE(prefix_.SpillFiles().empty());
}

// The sizes sit on both sides of the 16384-byte chunk edge. A body of 2 MiB - 17 makes the clear
// packet, with its 17-byte header, exactly 2 MiB long, and 3 MiB is 192 full chunks.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketCipherTest,
                         ::testing::Values(0, 1, 8, 100, 16383, 16384, 16385, 2 * kMiB - 17,
                                           3 * kMiB));

class DamagedPacketTest : public ::testing::Test {
 protected:
  // A packet of 40000 clear bytes enciphered, as it came off the wire.
  void SetUp() override {
    ASSERT_EQ(ConvertTextToMw(ClearPacket(Pattern(40000)), kKey, wire_), 1);
  }
  // Overwrites the two lengths in the raw header and leaves the cipher bytes alone. PkgSize is at
  // offset 0 and PlainSize at offset 5, with the one-byte ZipFlag between them at offset 4.
  void SetHeader(std::uint32_t pkgSize, std::uint32_t plainSize) {
    PutBigEndian32(pkgSize, wire_.data());
    PutBigEndian32(plainSize, wire_.data() + 5);
  }
  // Runs the same damaged bytes through the buffer form and the contiguous form and requires the
  // same verdict. ConvertMwToText changes its argument, so it gets a copy and wire_ stays as the
  // test prepared it.
  int DecipherBoth() {
    DiriBuf slot;
    Fill(slot, wire_);
    const int viaBuffer = DecipherPacket(slot, kKey);
    auto copy = wire_;
    const int viaPayload = ConvertMwToText(copy, kKey);
    EXPECT_EQ(viaBuffer, viaPayload);
    return viaBuffer;
  }
  TempPrefix prefix_;
  testing::LogCapture log_;
  std::vector<unsigned char> wire_;
};

TEST_F(DamagedPacketTest, Refused) {
  const int cipherLen = CipherLength(40000);  // 40016
  const struct {
    const char* what;
    std::uint32_t pkgSize;
    std::uint32_t plainSize;
  } cases[] = {
      {"PlainSize more than the cipher gives", static_cast<std::uint32_t>(cipherLen), 40008},
      {"PlainSize less than the cipher gives", static_cast<std::uint32_t>(cipherLen), 39000},
      {"PkgSize past the end of the packet", static_cast<std::uint32_t>(cipherLen) + 8, 40000},
      {"PkgSize cut inside the last chunk", static_cast<std::uint32_t>(cipherLen) - 3, 40000},
      {"PkgSize that does not fit", 0xfffffff0u, 40000},
      {"PlainSize that does not fit", static_cast<std::uint32_t>(cipherLen), 0x80000000u},
  };
  for (const auto& c : cases) {
    // SetHeader patched wire_ in the round before, so the packet is built afresh and each case
    // carries just its own damage.
    SetUp();
    SetHeader(c.pkgSize, c.plainSize);
    EXPECT_EQ(DecipherBoth(), 0) << c.what;
  }
}

TEST_F(DamagedPacketTest, DamagedLastBlockIsRefused) {
  // 40000 splits into chunks of 16384, 16384 and 7232 bytes. 7232 is a multiple of 8, so the last
  // cipher block carries padding alone and the damage touches no clear data.
  wire_.back() ^= 0x5a;  // the padding block of the last chunk
  EXPECT_EQ(DecipherBoth(), 0);
}

TEST_F(DamagedPacketTest, OtherKeyIsRefused) {
  SessionKey other = kKey;
  other[15] ^= 0x02;  // not the parity bit, which DES ignores
  DiriBuf slot;
  Fill(slot, wire_);
  EXPECT_EQ(DecipherPacket(slot, other), 0);
  EXPECT_EQ(Contents(slot, static_cast<int>(wire_.size())), wire_) << "slot unchanged";
}

TEST_F(DamagedPacketTest, EmptyBodyWithoutCipherBytesIsAccepted) {
  auto clear = ClearPacket({});
  // Enciphering an empty body yields 8 cipher bytes, but deciphering must also take a packet that
  // has none. The clear packet serves as the wire form because both of its lengths are 0.
  std::vector<unsigned char> wire = clear;  // a peer that sends PkgSize 0, PlainSize 0
  ASSERT_EQ(ConvertMwToText(wire, kKey), 1);
  DiriBuf slot;
  Fill(slot, wire);
  EXPECT_EQ(DecipherPacket(slot, kKey), 1);
  EXPECT_EQ(slot.GetSize(), TXB_LEN);
}

TEST(EncipherPacket, BufferShorterThanItsHeaderFails) {
  TempPrefix prefix;
  testing::LogCapture log;
  auto packet = ClearPacket(Pattern(100));
  // The header now announces 200 body bytes while the packet holds 17 + 100 = 117 in all, which is
  // the bufsize in the log line.
  PutBigEndian32(200, packet.data());
  DiriBuf slot;
  Fill(slot, packet);
  EXPECT_EQ(EncipherPacket(slot, kKey), 0);
  EXPECT_EQ(Contents(slot, static_cast<int>(packet.size())), packet) << "slot unchanged";
  EXPECT_TRUE(log.Has("communication:packet PkgSize=200,bufsize=117 error!\r\n"));
  std::vector<unsigned char> out;
  EXPECT_EQ(ConvertTextToMw(packet, kKey, out), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tevo::protocol
