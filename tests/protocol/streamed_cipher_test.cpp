// Conversions that hand a packet on piece by piece, or take its body as it
// arrives, give the very bytes of the whole-packet conversions, on both forms
// of a packet, on one thread and on the pool.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/chunk_pool.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::Contents;
using testing::Fill;
using testing::Pattern;
using Bytes = std::vector<unsigned char>;

const SessionKey kKey = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                         0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
constexpr int kMinPieceBody = kMinPieceChunks * kPlainChunk;

Bytes ClearPacket(std::size_t bodyLen) {
  Bytes packet(TXB_LEN);
  EncodePacketHeader(ClearHeader(static_cast<std::uint32_t>(bodyLen)), packet.data());
  const Bytes body = Pattern(bodyLen, static_cast<unsigned>(bodyLen));
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// Cut points of a body of n bytes: random steps from 1 byte to a little over a
// piece, so chunks straddle receives and some receives bring several pieces.
std::vector<int> RandomCuts(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(1, StreamPieceChunks() * kCipherChunk + 5000);
  std::vector<int> cuts;
  for (int at = step(random); at < n; at += step(random)) cuts.push_back(at);
  cuts.push_back(n);
  return cuts;
}

// What a sink was handed, joined, and in how many pieces.
struct Joined {
  Bytes bytes;
  int pieces = 0;
  PieceSink Sink() {
    return [this](std::span<const unsigned char> piece) {
      bytes.insert(bytes.end(), piece.begin(), piece.end());
      ++pieces;
      return true;
    };
  }
};

struct Case {
  int bodyLen;
  int threads;  // chunk threads: 1, or 0 for the pool
};

class StreamedCipherTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SetChunkThreads(GetParam().threads); }
  void TearDown() override { SetChunkThreads(0); }
  testing::TempPrefix prefix_;
  testing::LogCapture log_;
};

TEST_P(StreamedCipherTest, PiecesJoinToTheWholePacketsBytes) {
  const Bytes clear = ClearPacket(static_cast<std::size_t>(GetParam().bodyLen));
  DiriBuf whole;
  Fill(whole, clear);
  ASSERT_EQ(EncipherPacket(whole, kKey), 1);
  const Bytes expected = Contents(whole);

  // Spill-buffer form.
  DiriBuf slot;
  Fill(slot, clear);
  Joined viaSlot;
  ASSERT_EQ(EncipherPacket(slot, kKey, viaSlot.Sink()), 1);
  EXPECT_EQ(viaSlot.bytes, expected);
  EXPECT_EQ(Contents(slot), expected) << "the slot holds what went out";
  if (GetParam().bodyLen <= kMinPieceBody && slot.InMemory()) {
    EXPECT_EQ(viaSlot.pieces, 1) << "a small packet in one write";
  }
  if (GetParam().bodyLen > kMinPieceBody) {
    EXPECT_GE(viaSlot.pieces, 2);
  }

  // Contiguous form.
  Bytes out;
  Joined viaPayload;
  ASSERT_EQ(ConvertTextToMw(clear, kKey, out, viaPayload.Sink()), 1);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(viaPayload.bytes, expected);
  EXPECT_EQ(viaPayload.pieces == 1, GetParam().bodyLen <= kMinPieceBody);
}

TEST_P(StreamedCipherTest, BodyDecipheredAsItArrivesGivesTheWholePacketsResult) {
  const Bytes clear = ClearPacket(static_cast<std::size_t>(GetParam().bodyLen));
  Bytes wire;
  ASSERT_EQ(ConvertTextToMw(clear, kKey, wire), 1);
  const int body = static_cast<int>(wire.size()) - TXB_LEN;

  for (unsigned seed : {1u, 2u}) {
    // Spill-buffer form: the body lands in the buffer in order, fed after each
    // cut.
    DiriBuf slot;
    ASSERT_EQ(slot.SetSize(static_cast<int>(wire.size())), static_cast<int>(wire.size()));
    ASSERT_EQ(slot.MemcpyToDiri(0, wire.data(), TXB_LEN), TXB_LEN);
    PacketDecipher decipher;
    ASSERT_EQ(decipher.Begin(slot, kKey), 1);
    int landed = 0;
    for (int cut : RandomCuts(body, seed)) {
      ASSERT_EQ(slot.MemcpyToDiri(TXB_LEN + landed, wire.data() + TXB_LEN + landed, cut - landed),
                cut - landed);
      landed = cut;
      ASSERT_EQ(decipher.Feed(slot, landed), 1) << landed;
    }
    ASSERT_EQ(decipher.Finish(slot), 1);
    EXPECT_EQ(Contents(slot, static_cast<int>(clear.size())), clear);

    // Contiguous form, in place.
    Bytes packet = wire;
    PayloadDecipher inPlace;
    ASSERT_EQ(inPlace.Begin(packet, kKey), 1);
    for (int cut : RandomCuts(body, seed + 10)) ASSERT_EQ(inPlace.Feed(packet, cut), 1) << cut;
    ASSERT_EQ(inPlace.Finish(packet), 1);
    EXPECT_TRUE(std::equal(clear.begin(), clear.end(), packet.begin()));
  }
  EXPECT_TRUE(prefix_.SpillFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamedCipherTest,
                         ::testing::Values(Case{0, 1}, Case{100, 1}, Case{kMinPieceBody, 1},
                                           Case{kMinPieceBody + 1, 1}, Case{1048576 + 5, 1},
                                           Case{3 * 1048576 + 77, 1}, Case{1048576 + 5, 0},
                                           Case{3 * 1048576 + 77, 0}),
                         [](const ::testing::TestParamInfo<Case>& c) {
                           return "Body" + std::to_string(c.param.bodyLen) +
                                  (c.param.threads == 1 ? "OneThread" : "Pool");
                         });

// An empty body's one chunk is never looked at (as in the whole-packet form), so the cases
// have bodies.
TEST(StreamedCipher, DamageOrAShortBodyIsRefused) {
  for (const Case c :
       {Case{100, 1}, Case{kMinPieceBody + 1, 1}, Case{1048576 + 5, 1}, Case{1048576 + 5, 0}}) {
    SCOPED_TRACE(c.bodyLen);
    SetChunkThreads(c.threads);
    const Bytes clear = ClearPacket(static_cast<std::size_t>(c.bodyLen));
    Bytes wire;
    ASSERT_EQ(ConvertTextToMw(clear, kKey, wire), 1);
    const int body = static_cast<int>(wire.size()) - TXB_LEN;
    // Fed whole or cut up, a damaged last byte (padding) never gives a packet.
    Bytes damaged = wire;
    damaged.back() ^= 0x5a;
    for (bool cut : {false, true}) {
      Bytes packet = damaged;
      PayloadDecipher decipher;
      ASSERT_EQ(decipher.Begin(packet, kKey), 1);
      bool fed = true;
      for (int at : cut ? RandomCuts(body, 7) : std::vector<int>{body})
        fed = fed && decipher.Feed(packet, at) == 1;
      EXPECT_FALSE(fed && decipher.Finish(packet) == 1);
    }
    // A body that stopped short is not finished.
    Bytes packet = wire;
    PayloadDecipher decipher;
    ASSERT_EQ(decipher.Begin(packet, kKey), 1);
    ASSERT_EQ(decipher.Feed(packet, body - 1), 1);
    EXPECT_EQ(decipher.Finish(packet), 0);
  }
  SetChunkThreads(0);
}

TEST(StreamedCipher, RefusedPieceStopsTheConversionAndLeavesTheSlot) {
  testing::TempPrefix prefix;
  const Bytes clear = ClearPacket(1048576);
  DiriBuf slot;
  Fill(slot, clear);
  int pieces = 0;
  EXPECT_EQ(EncipherPacket(slot, kKey, [&](std::span<const unsigned char>) { return ++pieces < 2; }), 0);
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(Contents(slot), clear);
}

}  // namespace
}  // namespace tevo::protocol
