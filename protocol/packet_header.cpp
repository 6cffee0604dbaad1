/*
 * Translates packet headers between the struct and their wire bytes by shifts, independent of the
 * host's byte order; the 17-byte client form is built on the 9-byte central form, so a change to
 * the shorter layout alters both.
 */
#include "protocol/packet_header.h"

#include <cstring>
#include <limits>

namespace tevo::protocol {

PacketHeader ClearHeader(std::uint32_t bodyLen) {
  PacketHeader head;
  head.PkgSize = bodyLen;
  head.PlainSize = bodyLen;
  return head;
}

void PutBigEndian32(std::uint32_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

std::uint32_t GetBigEndian32(const unsigned char* in) {
  // Each byte is widened to 32 unsigned bits first; as a plain int, a leading byte of 0x80 or more
  // would be shifted into the sign bit.
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
         (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

void EncodeCentralHeader(const PacketHeader& head, unsigned char* out) {
  PutBigEndian32(head.PkgSize, out);
  out[4] = static_cast<unsigned char>(head.ZipFlag);
  PutBigEndian32(head.PlainSize, out + 5);
}

PacketHeader DecodeCentralHeader(const unsigned char* in) {
  PacketHeader head;
  head.PkgSize = GetBigEndian32(in);
  head.ZipFlag = static_cast<char>(in[4]);
  head.PlainSize = GetBigEndian32(in + 5);
  return head;
}

void EncodePacketHeader(const PacketHeader& head, unsigned char* out) {
  // Fills bytes 0 to 8; the tag then takes bytes 9 to 16.
  EncodeCentralHeader(head, out);
  std::memcpy(out + kCentralHeadLen, head.PkgTag.data(), kPkgTagLen);
}

PacketHeader DecodePacketHeader(const unsigned char* in) {
  PacketHeader head = DecodeCentralHeader(in);
  std::memcpy(head.PkgTag.data(), in + kCentralHeadLen, kPkgTagLen);
  return head;
}

int PacketTotal(int headLen, std::uint32_t bodyLen) {
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  // Subtracting from the maximum keeps the test itself from wrapping: with headLen 17 the largest
  // accepted body is 2147483630, which gives a total of 2147483647.
  if (headLen < 0 || bodyLen > kMax - static_cast<std::uint32_t>(headLen)) return -1;
  return headLen + static_cast<int>(bodyLen);
}

}  // namespace tevo::protocol
