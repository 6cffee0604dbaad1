#pragma once
// The 17-byte packet header of the client link and the 9-byte header of the central link:
// PkgSize (4, big-endian), ZipFlag (1), PlainSize (4, big-endian) and, on the client link
// only, PkgTag (8 characters, written as spaces, never interpreted).

#include <array>
#include <cstdint>

namespace tevo::protocol {

inline constexpr int TXB_LEN = 17;          // client packet header
inline constexpr int kCentralHeadLen = 9;   // central-link frame header
inline constexpr int kPkgTagLen = 8;

struct PacketHeader {
  std::uint32_t PkgSize = 0;    // body bytes that follow (enciphered length once enciphered)
  char ZipFlag = '0';
  std::uint32_t PlainSize = 0;  // body bytes before enciphering
  std::array<char, kPkgTagLen> PkgTag{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// A header for a clear body of n bytes as the gateway builds its own packets: ZipFlag
// '0', PkgTag eight spaces.
PacketHeader ClearHeader(std::uint32_t bodyLen);

void EncodePacketHeader(const PacketHeader& head, unsigned char* out);  // TXB_LEN bytes
PacketHeader DecodePacketHeader(const unsigned char* in);               // TXB_LEN bytes
// The central-link form: the first three fields; a decoded one has PkgTag spaces.
void EncodeCentralHeader(const PacketHeader& head, unsigned char* out);  // 9 bytes
PacketHeader DecodeCentralHeader(const unsigned char* in);               // 9 bytes

void PutBigEndian32(std::uint32_t value, unsigned char* out);
std::uint32_t GetBigEndian32(const unsigned char* in);

// Total size of a packet whose header announces `bodyLen` body bytes after a header of
// `headLen` bytes, or -1 when that does not fit a 32-bit signed buffer size.
int PacketTotal(int headLen, std::uint32_t bodyLen);

}  // namespace tevo::protocol
