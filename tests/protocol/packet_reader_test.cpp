// The reader of client packets on a non-blocking socket: packets put together across
// readable events, the connection ended with its log line on bad input.
#include "protocol/packet_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::LoopbackPair;
using testing::Pattern;

constexpr int kMiB = 1048576;
const SessionKey kKey = {7, 6, 5, 4, 3, 2, 1, 0, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06, 0x17};

// The seed picks the body pattern, so two packets in one test can be told apart by content.
std::vector<unsigned char> ClearPacket(std::size_t bodyLen, unsigned seed = 3) {
  const auto body = Pattern(bodyLen, seed);
  std::vector<unsigned char> packet(TXB_LEN);
  EncodePacketHeader(ClearHeader(static_cast<std::uint32_t>(bodyLen)), packet.data());
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
// in a function that returns one.
std::vector<unsigned char> Enciphered(const std::vector<unsigned char>& clear) {
  std::vector<unsigned char> wire;
  EXPECT_EQ(ConvertTextToMw(clear, kKey, wire), 1);
  return wire;
}

class PacketReaderTest : public ::testing::Test {
 protected:
  // stream_ is built on pair_.gate, so pair_ must stay declared before stream_: members are
  // initialised in the order of their declaration, not of this list.
  PacketReaderTest() : pair_(LoopbackPair::Open()), stream_(pair_.gate) { link_.key = kKey; }

  // The handler: keeps each clear packet it is given.
  PacketHandler Keeper(int result = 1) {
    // The lambda holds `this` and must not outlive the fixture. `result` is copied, since the
    // parameter is gone by the time the reader calls the handler.
    return [this, result](PacketLink& link) {
      const int n = link.fromClient.GetSize();
      PacketHeader head;
      unsigned char raw[TXB_LEN];
      EXPECT_EQ(link.fromClient.DiriToMemcpy(raw, 0, TXB_LEN), TXB_LEN);
      head = DecodePacketHeader(raw);
      // The length comes from the header, not from the buffer: by now PkgSize must be the clear
      // length. The buffer may hold more than the packet but not less.
      std::vector<unsigned char> packet(TXB_LEN + head.PkgSize);
      EXPECT_LE(static_cast<int>(packet.size()), n);
      EXPECT_EQ(link.fromClient.DiriToMemcpy(packet.data(), 0, static_cast<int>(packet.size())),
                static_cast<int>(packet.size()));
      received_.push_back(std::move(packet));
      // The buffer's state and the spill files are noted while the handler runs, because the
      // reader or the test may change both once it returns.
      spilled_.push_back(!link.fromClient.InMemory());
      spillFiles_.push_back(prefix_.SpillFiles().size());
      return result;
    };
  }

  // The ASSERT leaves only this helper. A short send is recorded as a failure, but the calling
  // test carries on.
  void PeerSends(const unsigned char* bytes, std::size_t n) {
    ASSERT_EQ(pair_.peer.Send(bytes, static_cast<int>(n)), static_cast<int>(n));
  }

  // Calls the reader on every readable event until it leaves 0 or `until` holds.
  int ReadUntil(const PacketHandler& handler, const std::function<bool()>& until) {
    // A result of 99 means that nothing became readable within 5 seconds, and 98 that 1000 rounds
    // were not enough. Neither is a result the tests expect of the reader, so a stall shows up as
    // a plain mismatch instead of a hang.
    for (int round = 0; round < 1000; ++round) {
      if (platform::net::WaitReadable(pair_.gate.fd(), 5000) != 1) return 99;
      const int r = ReadClientPacket(stream_, link_, handler);
      // A result of 0 alone does not end the loop, since it stands both for a packet still
      // incomplete and for one handled. `until` tells these apart.
      if (r != 0 || until()) return r;
    }
    return 98;
  }

  testing::TempPrefix prefix_;
  testing::LogCapture log_;
  LoopbackPair pair_;
  SocketStream stream_;
  PacketLink link_;
  std::vector<std::vector<unsigned char>> received_;
  std::vector<bool> spilled_;
  std::vector<std::size_t> spillFiles_;
};

TEST_F(PacketReaderTest, BodyInPiecesWithWouldBlockBetween) {
  const auto clear = ClearPacket(40000);
  const auto wire = Enciphered(clear);
  const auto handler = Keeper();
  // The cuts are running totals with the header counted in: 117, 5017, then the whole wire packet.
  // The header comes whole in the first piece, because the reader ends the connection on a partial
  // one.
  const std::size_t cuts[] = {TXB_LEN + 100, TXB_LEN + 5000, wire.size()};
  std::size_t sent = 0;
  for (std::size_t cut : cuts) {
    // Nothing has arrived: would-block keeps the state.
    EXPECT_EQ(ReadClientPacket(stream_, link_, handler), 0);
    EXPECT_TRUE(log_.lines().empty());
    PeerSends(wire.data() + sent, cut - sent);
    sent = cut;
    if (cut == wire.size()) break;
    // recvCount includes the header, so it can be compared with the cut directly. Waiting for it
    // makes sure the piece was consumed before the next would-block is tried.
    ASSERT_EQ(ReadUntil(handler, [&] { return link_.recvCount == static_cast<int>(cut); }), 0);
    EXPECT_EQ(link_.headRecv, 1);
    EXPECT_TRUE(received_.empty());
  }
  ASSERT_EQ(ReadUntil(handler, [&] { return !received_.empty(); }), 0);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], clear);
  // Once the packet is handed over, headRecv is back at 0 and the next bytes are read as a new
  // header.
  EXPECT_EQ(link_.headRecv, 0);
  EXPECT_EQ(std::strlen(link_.lastActivity), 14u);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(PacketReaderTest, BackToBackPacketsOneCallEach) {
  // On the wire the packets take 17 + 136 = 153 and 17 + 304 = 321 bytes, sent as one run of 474.
  // The reader must stop at byte 153, or the start of the second packet would be lost with the
  // first.
  const auto first = ClearPacket(128, 1), second = ClearPacket(300, 2);
  auto wire = Enciphered(first);
  const auto more = Enciphered(second);
  wire.insert(wire.end(), more.begin(), more.end());
  PeerSends(wire.data(), wire.size());
  const auto handler = Keeper();
  ASSERT_EQ(ReadUntil(handler, [&] { return received_.size() == 2; }), 0);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0], first);
  EXPECT_EQ(received_[1], second);
}

TEST_F(PacketReaderTest, HandlerResultDecides) {
  const auto wire = Enciphered(ClearPacket(128));
  using Reader = int (*)(ByteStream&, PacketLink&, const PacketHandler&);
  // The two readers use opposite conventions. ReadClientPacket returns 0 to go on and a negative
  // value to end, here -2 when the handler refuses. The twin returns 1 to go on and 0 to end.
  const struct {
    Reader reader;
    int handlerResult;
    int result;
  } cases[] = {{&ReadClientPacket, 1, 0},
               {&ReadClientPacket, 0, -2},
               {&ReadClientPacketTwin, 1, 1},
               {&ReadClientPacketTwin, 0, 0}};
  for (const auto& c : cases) {
    // All four cases share one link and stream, so after a refusing handler too the link must be
    // ready for a fresh header.
    PeerSends(wire.data(), wire.size());
    const std::size_t before = received_.size();
    int r = 0;
    for (int round = 0; round < 100 && received_.size() == before; ++round) {
      ASSERT_EQ(platform::net::WaitReadable(pair_.gate.fd(), 5000), 1);
      r = c.reader(stream_, link_, Keeper(c.handlerResult));
    }
    EXPECT_EQ(received_.size(), before + 1);
    EXPECT_EQ(r, c.result) << "handler " << c.handlerResult;
  }
}

TEST_F(PacketReaderTest, TwinEndsWhenThePeerCloses) {
  // The full wire packet is 17 + 1008 = 1025 bytes, so the 400 sent leave the body unfinished when
  // the peer closes.
  const auto wire = Enciphered(ClearPacket(1000));
  PeerSends(wire.data(), 400);
  pair_.peer.Close();
  int r = 1;
  // For the twin 1 means go on, so the loop runs on through partial reads until the close is seen.
  for (int round = 0; round < 100 && r == 1; ++round) {
    ASSERT_EQ(platform::net::WaitReadable(pair_.gate.fd(), 5000), 1);
    r = ReadClientPacketTwin(stream_, link_, Keeper());
  }
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(received_.empty());
  EXPECT_TRUE(log_.Has("communication:des recv ret=0!\r\n"));
}

TEST_F(PacketReaderTest, ClearLinkHandsThePacketAsSent) {
  // The fixture has set a key, yet clearLink must take precedence: the packet goes out
  // unenciphered and has to reach the handler unchanged.
  link_.clearLink = true;
  const auto clear = ClearPacket(500);
  PeerSends(clear.data(), clear.size());
  ASSERT_EQ(ReadUntil(Keeper(), [&] { return !received_.empty(); }), 0);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], clear);
}

// A 3 MiB packet arrives through temporary-file buffers and is handed over deciphered.
TEST_F(PacketReaderTest, LargePacketThroughTemporaryFiles) {
  const auto clear = ClearPacket(3 * kMiB);
  const auto wire = Enciphered(clear);
  // The packet may be larger than the socket buffers can hold, so it is sent from a second thread
  // while this one drains the socket.
  std::thread writer([&] { PeerSends(wire.data(), wire.size()); });
  const int r = ReadUntil(Keeper(), [&] { return !received_.empty(); });
  // The join comes before the first ASSERT. An early return with the thread still joinable would
  // end the whole test program through std::terminate.
  writer.join();
  ASSERT_EQ(r, 0);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], clear);
  EXPECT_TRUE(spilled_[0]);
  EXPECT_EQ(spillFiles_[0], 1u) << "only the clear packet's file is left while it is handled";
  link_.fromClient.Release();
  EXPECT_TRUE(prefix_.SpillFiles().empty());
}

struct BadInput {
  const char* what;
  std::vector<unsigned char> bytes;
  // What the peer does after its bytes: leave the connection open, close it in order, or reset it.
  enum { kKeepOpen, kClose, kReset } then;
  std::string line;  // the log line that ends the connection
};

// The announced length and the real number of body bytes are set apart, so a header can promise
// more than follows. The header is written over the first 17 filler bytes.
std::vector<unsigned char> HeaderOnly(std::uint32_t pkgSize, std::size_t bodyBytes) {
  std::vector<unsigned char> bytes(TXB_LEN + bodyBytes, 0x33);
  EncodePacketHeader(ClearHeader(pkgSize), bytes.data());
  return bytes;
}

TEST_F(PacketReaderTest, BadInputEndsTheConnection) {
  // In the first case 10 bytes arrive where 17 are due, and the reader refuses at once instead of
  // waiting for the rest. In the last one a body of 100 bytes is no multiple of 8, so it cannot be
  // the cipher text that a link with a key expects.
  const BadInput cases[] = {
      {"header in two segments", std::vector<unsigned char>(10, 0), BadInput::kKeepOpen,
       "communication:des recv ret!=TXB_LEN:ret=10\r\n"},
      {"closed before a header", {}, BadInput::kClose,
       "communication:des recv ret!=TXB_LEN:ret=0\r\n"},
      {"header announces more than the peer sends", HeaderOnly(1000, 300), BadInput::kClose,
       "communication:des recv ret=0!\r\n"},
      {"reset in the middle of a body", HeaderOnly(1000, 300), BadInput::kReset,
       "communication:des recv ret=-1:err=10054\r\n"},
      {"a length that does not fit", HeaderOnly(0xffffffffu, 0), BadInput::kKeepOpen,
       "communication:des recv PkgSize=4294967295 error!\r\n"},
      {"a clear body where a cipher is due", ClearPacket(100), BadInput::kKeepOpen,
       "解密数据失败!\r\n"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends its connection, so it gets its own pair, stream and link. Its own log capture
    // keeps the lines of earlier cases out of the final check.
    LoopbackPair pair = LoopbackPair::Open();
    SocketStream stream(pair.gate);
    PacketLink link;
    link.key = kKey;
    testing::LogCapture log;
    if (!c.bytes.empty()) {
      ASSERT_EQ(pair.peer.Send(c.bytes.data(), static_cast<int>(c.bytes.size())),
                static_cast<int>(c.bytes.size()));
    }
    // Lingering with a timeout of zero makes close() send a reset instead of an orderly end. The
    // option has to be set before Close() below.
    if (c.then == BadInput::kReset) {
      const linger hard{1, 0};
      setsockopt(pair.peer.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (c.then != BadInput::kKeepOpen) pair.peer.Close();
    int handled = 0;
    const PacketHandler count = [&](PacketLink&) { return ++handled, 1; };
    int r = 0;
    // Bytes that came before the close may be taken first with a result of 0, so the reader is
    // called again until it reports the end.
    for (int round = 0; round < 100 && r == 0; ++round) {
      ASSERT_EQ(platform::net::WaitReadable(pair.gate.fd(), 5000), 1);
      r = ReadClientPacket(stream, link, count);
    }
    // The result must be -1, the reader's own failure. -2 would mean that a handler had refused
    // the packet.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(handled, 0);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), c.line);
  }
}

}  // namespace
}  // namespace tevo::protocol
