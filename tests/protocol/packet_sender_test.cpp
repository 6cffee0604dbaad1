// Sending whole packets: enciphered unless the link is clear, every byte once, would-block
// met by a short wait for room.
#include "protocol/packet_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::Fill;
using testing::Pattern;

constexpr int kMiB = 1048576;
const SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Header and body in one run. The fixed seed lets a test build the packet once and compare it with
// what the stream took.
std::vector<unsigned char> ClearPacket(std::size_t bodyLen) {
  const auto body = Pattern(bodyLen, 9);
  std::vector<unsigned char> packet(TXB_LEN);
  EncodePacketHeader(ClearHeader(static_cast<std::uint32_t>(bodyLen)), packet.data());
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// A stream that takes at most `step` bytes a call and reports would-block on every other
// call, or fails with `error` once `failAfter` bytes are taken.
class ChokedStream final : public ByteStream {
 public:
  // `error` 0 turns the failure off, and `failAfter` then has no effect.
  explicit ChokedStream(int step, int error = 0, std::size_t failAfter = 0)
      : step_(step), error_(error), failAfter_(failAfter) {}
  // Sending does not read from the stream, so this only satisfies the interface.
  int Recv(unsigned char*, int) override { return -1; }
  int Send(const unsigned char* buf, int len) override {
    // This check comes before the call counter, so once the limit is reached each call fails with
    // `error` and would-block no longer gets in between.
    if (error_ && taken.size() >= failAfter_) {
      last_ = error_;
      return -1;
    }
    // calls_ starts at 0, so the very first call reports would-block and each accepted piece is
    // preceded by one refusal.
    if ((calls_++ % 2) == 0) {
      last_ = platform::net::kWsaWouldBlock;
      return -1;
    }
    const int n = std::min(len, step_);
    taken.insert(taken.end(), buf, buf + n);
    return n;
  }
  int LastError() const override { return last_; }
  int WaitWritable(int timeoutMs) override {
    // Returns at once and only records the requested timeout, which lets a test check the waits
    // without spending the time.
    waits.push_back(timeoutMs);
    return 1;
  }
  std::vector<unsigned char> taken;
  std::vector<int> waits;

 private:
  int step_;
  int error_;
  std::size_t failAfter_;
  int calls_ = 0;
  int last_ = 0;
};

class PacketSenderTest : public ::testing::Test {
 protected:
  testing::TempPrefix prefix_;
  testing::LogCapture log_;
};

TEST_F(PacketSenderTest, WouldBlockRetriesWithoutDuplicatingBytes) {
  // The small packet is 17 + 136 = 153 bytes on the wire, which at 50 a call needs at least four
  // accepted pieces. The large one is 3147281 bytes and needs at least five of 700000.
  for (std::size_t bodyLen : {std::size_t{128}, std::size_t{3 * kMiB}}) {
    SCOPED_TRACE(bodyLen);
    const auto clear = ClearPacket(bodyLen);
    std::vector<unsigned char> expected;
    ASSERT_EQ(ConvertTextToMw(clear, kKey, expected), 1);
    PacketLink link;
    link.key = kKey;
    Fill(link.toClient, clear);
    ChokedStream stream(bodyLen < 1000 ? 50 : 700000);
    ASSERT_EQ(SendClientPacket(stream, link), 1);
    // Comparing the whole run catches both a piece sent again after would-block and a piece
    // skipped.
    EXPECT_EQ(stream.taken, expected);
    ASSERT_FALSE(stream.waits.empty());
    for (int ms : stream.waits) EXPECT_LE(ms, 10);
    EXPECT_TRUE(log_.lines().empty());
  }
}

TEST_F(PacketSenderTest, ClearLinkSendsThePacketAsItIs) {
  const auto clear = ClearPacket(1000);
  PacketLink link;
  // No key is set, as a clear link has to send without one.
  link.clearLink = true;
  Fill(link.toClient, clear);
  ChokedStream stream(300);
  ASSERT_EQ(SendClientPacket(stream, link), 1);
  EXPECT_EQ(stream.taken, clear);
}

TEST_F(PacketSenderTest, ErrorOtherThanWouldBlockFails) {
  PacketLink link;
  link.key = kKey;
  Fill(link.toClient, ClearPacket(1000));
  // Pieces of 100 are taken three times, then the next call fails with a connection reset. The
  // sender must give up there, with 300 of the 1025 wire bytes gone, and not wait for room as it
  // does on would-block.
  ChokedStream stream(100, platform::net::kWsaConnReset, 300);
  EXPECT_EQ(SendClientPacket(stream, link), 0);
  EXPECT_EQ(stream.taken.size(), 300u);
  EXPECT_TRUE(log_.Has("communication:des send ret=-1\r\n"));
}

TEST_F(PacketSenderTest, PacketShorterThanItsHeaderIsNotSent) {
  PacketLink link;
  // With a clear link nothing is enciphered, so the refusal has to come from the send path's own
  // length check. The header announces 17 + 11 = 28 bytes and the buffer holds 27. No byte may
  // leave before that check.
  link.clearLink = true;
  auto packet = ClearPacket(10);
  PutBigEndian32(11, packet.data());
  Fill(link.toClient, packet);
  ChokedStream stream(100);
  EXPECT_EQ(SendClientPacket(stream, link), 0);
  EXPECT_TRUE(stream.taken.empty());
}

// Over a real connection whose peer reads slowly, so the socket buffer fills.
TEST_F(PacketSenderTest, LargePacketOverASlowPeer) {
  testing::LoopbackPair pair = testing::LoopbackPair::Open();
  // The 5 extra bytes form a 193rd chunk that grows to 8, so the wire packet ends in a short chunk
  // after 192 full ones.
  const auto clear = ClearPacket(3 * kMiB + 5);
  std::vector<unsigned char> expected;
  ASSERT_EQ(ConvertTextToMw(clear, kKey, expected), 1);
  std::vector<unsigned char> got;
  std::thread reader([&] {
    std::vector<unsigned char> piece(65536);
    while (got.size() < expected.size()) {
      // The thread gives up after 10 seconds without data, so the join below returns even when the
      // sender stops early.
      if (platform::net::WaitReadable(pair.peer.fd(), 10000) != 1) return;
      const int n = pair.peer.Recv(piece.data(), static_cast<int>(piece.size()));
      if (n <= 0) return;
      got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
  });
  PacketLink link;
  link.key = kKey;
  Fill(link.toClient, clear);
  SocketStream stream(pair.gate);
  const int r = SendClientPacket(stream, link);
  // `got` belongs to the reader thread until this join, so it may be compared only afterwards.
  reader.join();
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace tevo::protocol
