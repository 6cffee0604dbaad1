// The session cipher's chunks converted side by side give the very bytes of the one-by-one
// walk, on every form of a packet and on cut-up bodies.
#include "protocol/chunk_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "protocol/chunk_cipher.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::Pattern;
using testing::TempPrefix;

const SessionKey kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                         0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};

std::vector<unsigned char> ClearPacket(const std::vector<unsigned char>& body) {
  std::vector<unsigned char> packet(TXB_LEN + body.size());
  EncodePacketHeader(ClearHeader(static_cast<std::uint32_t>(body.size())), packet.data());
  std::copy(body.begin(), body.end(), packet.begin() + TXB_LEN);
  return packet;
}

DiriBuf BufOf(const std::vector<unsigned char>& bytes) {
  DiriBuf buf;
  EXPECT_EQ(buf.SetSize(static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  EXPECT_EQ(buf.MemcpyToDiri(0, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  return buf;
}

// Every conversion of a packet of these clear bytes, with the chunk threads set to `threads`.
struct Converted {
  std::vector<unsigned char> spanCipher;    // EncipherSpan
  std::vector<unsigned char> spanClear;     // DecipherSpan over pieces cut at `cuts`
  std::vector<unsigned char> packetCipher;  // EncipherPacket (spill buffer)
  std::vector<unsigned char> packetClear;   // DecipherPacket of it
  std::vector<unsigned char> payloadCipher; // ConvertTextToMw
  std::vector<unsigned char> payloadClear;  // ConvertMwToText of it, in place
};

Converted Convert(const std::vector<unsigned char>& body, const std::vector<std::size_t>& cuts, int threads) {
  SetChunkThreads(threads);
  Converted c;
  const SessionCipher cipher(kKey);
  const int cipherLen = CipherLength(static_cast<int>(body.size()));
  c.spanCipher.assign(static_cast<std::size_t>(cipherLen), 0);
  EXPECT_EQ(EncipherSpan(cipher, body, c.spanCipher), cipherLen);

  // The cipher bytes arrive in pieces; each call takes the chunks wholly at hand.
  DecipherWalk walk(static_cast<int>(body.size()), cipherLen);
  std::vector<unsigned char> pending;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    const std::size_t to = std::min(cut, c.spanCipher.size());
    if (to <= from) continue;
    pending.insert(pending.end(), c.spanCipher.begin() + static_cast<long>(from), c.spanCipher.begin() + static_cast<long>(to));
    from = to;
    std::vector<unsigned char> out(pending.size());
    const int before = walk.cipherDone();
    const int got = DecipherSpan(cipher, walk, pending, out);
    EXPECT_GE(got, 0);
    if (got < 0) break;
    c.spanClear.insert(c.spanClear.end(), out.begin(), out.begin() + got);
    pending.erase(pending.begin(), pending.begin() + (walk.cipherDone() - before));
  }
  EXPECT_TRUE(walk.Complete());

  DiriBuf slot = BufOf(ClearPacket(body));
  EXPECT_EQ(EncipherPacket(slot, kKey), 1);
  c.packetCipher = testing::Contents(slot);
  EXPECT_EQ(DecipherPacket(slot, kKey), 1);
  c.packetClear = testing::Contents(slot, static_cast<int>(TXB_LEN + body.size()));  // room for 17 + E

  EXPECT_EQ(ConvertTextToMw(ClearPacket(body), kKey, c.payloadCipher), 1);
  c.payloadClear = c.payloadCipher;
  EXPECT_EQ(ConvertMwToText(c.payloadClear, kKey), 1);
  c.payloadClear.resize(TXB_LEN + body.size());
  SetChunkThreads(0);
  return c;
}

TEST(ChunkPoolTest, SideBySideGivesTheBytesOfTheOneByOneWalk) {
  TempPrefix prefix;  // spilled packets keep their files here
  std::mt19937 random(20261218);
  // Sizes around the threshold and the chunk and batch boundaries, then random ones up
  // to past the 2 MiB spill size.
  std::vector<int> sizes = {0, 1, kPlainChunk, kParallelMinChunks * kPlainChunk - 1,
                            kParallelMinChunks * kPlainChunk, kParallelMinChunks * kPlainChunk + 1,
                            128 * kPlainChunk, 128 * kPlainChunk + 8, 3 << 20};
  for (int i = 0; i < 6; ++i) sizes.push_back(static_cast<int>(random() % (5u << 20)));
  for (const int size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto body = Pattern(static_cast<std::size_t>(size), static_cast<unsigned>(size) + 7);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size) + 16400;) {
      at += 1 + random() % (1u << 21);
      cuts.push_back(at);
    }
    const Converted one = Convert(body, cuts, 1);
    const Converted many = Convert(body, cuts, 0);
    EXPECT_EQ(one.spanCipher, many.spanCipher);
    EXPECT_EQ(one.spanClear, body);
    EXPECT_EQ(many.spanClear, body);
    EXPECT_EQ(one.packetCipher, many.packetCipher);
    EXPECT_EQ(std::vector<unsigned char>(one.packetCipher.begin() + TXB_LEN, one.packetCipher.end()), one.spanCipher);
    EXPECT_EQ(many.packetClear, ClearPacket(body));
    EXPECT_EQ(one.payloadCipher, many.payloadCipher);
    EXPECT_EQ(one.payloadCipher, one.packetCipher);
    EXPECT_EQ(many.payloadClear, ClearPacket(body));
  }
}

TEST(ChunkPoolTest, DamagedChunkFailsSideBySideAsOneByOne) {
  const SessionCipher cipher(kKey);
  const auto body = Pattern(40 * kPlainChunk + 100, 3);
  std::vector<unsigned char> sealed(static_cast<std::size_t>(CipherLength(static_cast<int>(body.size()))));
  ASSERT_GT(EncipherSpan(cipher, body, sealed), 0);
  // A full chunk whose padding is broken: its last block is replaced by another's.
  std::memcpy(sealed.data() + 20 * kCipherChunk - 8, sealed.data(), 8);
  for (int threads : {1, 0}) {
    SetChunkThreads(threads);
    DecipherWalk walk(static_cast<int>(body.size()), static_cast<int>(sealed.size()));
    std::vector<unsigned char> out(sealed.size());
    const int got = DecipherSpan(cipher, walk, sealed, out);
    EXPECT_TRUE(got < 0 || !walk.Complete()) << threads;
  }
  SetChunkThreads(0);
}

TEST(ChunkPoolTest, RunsEveryIndexOnceForConcurrentCallers) {
  ChunkPool pool(3);
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        std::vector<std::atomic<int>> seen(37);
        pool.Run(37, 4, [&](int i) { ++seen[static_cast<std::size_t>(i)]; });
        for (auto& s : seen)
          if (s != 1) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tevo::protocol
