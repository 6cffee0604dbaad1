// A 3 MiB packet received, deciphered, re-framed both ways and sent back never needs more
// than one 2 MiB work area of memory besides its spill buffers (which live in files).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "protocol/packet_header.h"
#include "protocol/packet_reader.h"
#include "protocol/packet_sender.h"
#include "protocol/payload_cipher.h"
#include "protocol/reframe.h"
#include "protocol/scratch_area.h"
#include "test_support.h"

namespace {

// Live bytes in blocks of 256 KiB and more, and their peak, over the whole program.
constexpr std::size_t kLarge = 262144;
// Constant initialization makes both counters ready before any constructor of a global object
// runs, which matters because such a constructor may already call operator new.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Counts the usable size that malloc reports instead of the requested one, because Free can ask
// for the same number again and needs no record of its own. A request for 0 bytes becomes 1, since
// malloc(0) may return null and that would look like a lack of memory.
void* Allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  const std::size_t usable = malloc_usable_size(p);
  if (usable >= kLarge) {
    const std::size_t now = g_live.fetch_add(usable) + usable;
    std::size_t peak = g_peak.load();
    // A failed exchange loads the current peak into the variable, so the loop ends once this
    // thread has stored its value or another one has stored a higher one.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  // The size must be asked for before the block is freed.
  const std::size_t usable = malloc_usable_size(p);
  if (usable >= kLarge) g_live.fetch_sub(usable);
  std::free(p);
}

}  // namespace

// Replaces the global operators for the whole program. The array, nothrow and sized forms go along
// with it, so that a block counted in Allocate is also taken off in Free. Memory taken with malloc
// directly is not counted.
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace tevo::protocol {
namespace {

// Takes every byte and keeps none.
class Sink final : public ByteStream {
 public:
  int Recv(unsigned char*, int) override { return -1; }
  int Send(const unsigned char*, int len) override {
    total += static_cast<std::size_t>(len);
    return len;
  }
  int LastError() const override { return 0; }
  int WaitWritable(int) override { return 1; }
  std::size_t total = 0;
};

TEST(MemoryBound, LargePacketNeedsOneWorkArea) {
  testing::TempPrefix prefix;
  const SessionKey key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4};
  // 3 MiB lies above the 2 MiB limit of the buffers, so the packet bodies are kept in files.
  const std::size_t bodyLen = 3 * 1048576;
  std::vector<unsigned char> clear(TXB_LEN);
  EncodePacketHeader(ClearHeader(static_cast<std::uint32_t>(bodyLen)), clear.data());
  const auto body = testing::Pattern(bodyLen);
  clear.insert(clear.end(), body.begin(), body.end());
  std::vector<unsigned char> wire;
  ASSERT_EQ(ConvertTextToMw(clear, key, wire), 1);
  testing::LoopbackPair pair = testing::LoopbackPair::Open();
  SocketStream stream(pair.gate);
  PacketLink link;
  link.key = key;
  Sink sink;
  int handled = 0;
  const PacketHandler relay = [&](PacketLink& l) {
    ++handled;
    EXPECT_EQ(ReframeClientToCentral(l), 1);
    // Feeds the packet made for the centre back in as if the centre had sent it, so both
    // directions run without a second server.
    l.fromCentral.swap(l.toCentral);
    EXPECT_EQ(ReframeCentralToClient(l), 1);
    EXPECT_EQ(SendClientPacket(sink, l), 1);
    return 1;
  };

  // Taken after the large vectors of the test itself exist, so that only what the gateway code
  // adds on top is measured.
  const std::size_t base = g_live.load();
  g_peak.store(base);
  // A separate thread is needed because 3 MiB may not fit into the socket buffers: Send could then
  // wait for a reader that has not started.
  std::thread writer([&] { pair.peer.Send(wire.data(), static_cast<int>(wire.size())); });
  for (int round = 0; round < 10000 && handled == 0; ++round) {
    if (platform::net::WaitReadable(pair.gate.fd(), 5000) != 1) break;
    // Zero means that more calls are needed; any other result ends the loop, as does a wait of
    // five seconds without data.
    if (ReadClientPacket(stream, link, relay) != 0) break;
  }
  // Joined before the first ASSERT, because a failing one returns from the test and destroying a
  // thread that is still joinable ends the program.
  writer.join();
  ASSERT_EQ(handled, 1);
  EXPECT_EQ(sink.total, wire.size());
  EXPECT_FALSE(link.toClient.InMemory());
  // The 4096 bytes leave room for what malloc adds when it rounds up the work area.
  EXPECT_LE(g_peak.load() - base, static_cast<std::size_t>(kScratchSize) + 4096);
  EXPECT_GE(g_peak.load() - base, static_cast<std::size_t>(kScratchSize)) << "the counter works";
}

}  // namespace
}  // namespace tevo::protocol
