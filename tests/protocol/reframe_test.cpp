// Re-framing between the 17-byte client header and the 9-byte central header.
#include "protocol/reframe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/packet_header.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::Contents;
using testing::Fill;

// Sends frames through ReframeClientToCentral and back through ReframeCentralToClient, comparing
// the bytes at both ends, and checks that a frame declaring more body than it holds is refused.
// One PacketLink carries all four buffers, so the central bytes made by the first call become the
// input of the second.
constexpr int kMiB = 1048576;

TEST(Reframe, HeadersAndBodyTakenOver) {
  testing::TempPrefix prefix;
  for (int bodyLen : {0, 128, 2 * kMiB, 3 * kMiB + 1}) {
    SCOPED_TRACE(bodyLen);
    const auto body = testing::Pattern(static_cast<std::size_t>(bodyLen));
    PacketHeader head;
    head.PkgSize = static_cast<std::uint32_t>(bodyLen);
    head.ZipFlag = '1';
    // The plain size is unrelated to bodyLen, so a header rebuilt from the body length would show.
    head.PlainSize = 7777777;
    std::memcpy(head.PkgTag.data(), "ABCDEFGH", 8);
    std::vector<unsigned char> client(TXB_LEN);
    EncodePacketHeader(head, client.data());
    client.insert(client.end(), body.begin(), body.end());

    PacketLink link;
    Fill(link.fromClient, client);
    ASSERT_EQ(ReframeClientToCentral(link), 1);
    const auto central = Contents(link.toCentral);
    ASSERT_EQ(central.size(), static_cast<std::size_t>(kCentralHeadLen + bodyLen));
    // Sizes are big-endian: 3 MiB + 1 is 0x00300001, giving 00 30 00 01, and 7777777 is
    // 0x0076ADF1.
    const unsigned char wantHead[9] = {static_cast<unsigned char>(bodyLen >> 24),
                                       static_cast<unsigned char>(bodyLen >> 16),
                                       static_cast<unsigned char>(bodyLen >> 8),
                                       static_cast<unsigned char>(bodyLen),
                                       '1', 0x00, 0x76, 0xad, 0xf1};
    EXPECT_EQ(0, std::memcmp(central.data(), wantHead, 9));
    EXPECT_TRUE(std::equal(body.begin(), body.end(), central.begin() + kCentralHeadLen));

    Fill(link.fromCentral, central);
    ASSERT_EQ(ReframeCentralToClient(link), 1);
    auto back = Contents(link.toClient);
    // The tag sits behind the nine bytes both headers share and has no place in the central
    // header, so it cannot survive the trip.
    std::memcpy(client.data() + kCentralHeadLen, "        ", 8);  // the tag becomes spaces
    EXPECT_TRUE(back == client);
  }
}

TEST(Reframe, FrameShorterThanItsHeaderFails) {
  testing::TempPrefix prefix;
  testing::LogCapture log;
  // The header declares 20 body bytes but 10 follow; the logged bufsize of 19 counts the header.
  std::vector<unsigned char> central(kCentralHeadLen + 10);
  EncodeCentralHeader(ClearHeader(20), central.data());
  DiriBuf from, to;
  Fill(from, central);
  EXPECT_EQ(ReframeToClient(from, to), 0);
  EXPECT_TRUE(log.Has("communication:packet PkgSize=20,bufsize=19 error!\r\n"));
}

}  // namespace
}  // namespace tevo::protocol
