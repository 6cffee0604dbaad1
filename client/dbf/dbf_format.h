#pragma once
// The byte layout of a dBASE III file header and field descriptor.

#include <cstddef>
#include <cstdint>

namespace tevo::client::dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::uint8_t kVersion = 3;
inline constexpr std::uint8_t kVersionAlt = 0x30;  // also accepted when checking a file
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr std::uint8_t kDescriptorEnd = 0x0D;

// Header offsets.
inline constexpr std::size_t kOffVersion = 0;
inline constexpr std::size_t kOffDate = 1;
inline constexpr std::size_t kOffRecNum = 4;
inline constexpr std::size_t kOffHeadLength = 8;
inline constexpr std::size_t kOffRecLength = 10;
inline constexpr std::size_t kOffReservedZero = 12;  // 16 bytes that must be zero
inline constexpr std::size_t kReservedZeroLength = 16;

// Descriptor offsets.
inline constexpr std::size_t kDescName = 0;
inline constexpr std::size_t kDescNameLength = 11;
inline constexpr std::size_t kDescType = 11;
inline constexpr std::size_t kDescOffset = 12;
inline constexpr std::size_t kDescLength = 16;
inline constexpr std::size_t kDescDecimals = 17;

// Limits of a header the reader takes.
inline constexpr long kMaxRecords = 100000000;
inline constexpr int kMaxHeadLength = 5000;
inline constexpr int kMaxFields = 100;

inline std::uint16_t GetU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Today's date bytes in local time: year - 1900 modulo 100, month, day.
void TodayBytes(std::uint8_t out[3]);

// Full positioned read / write; false on error or short transfer.
bool ReadAt(int fd, void* buf, std::size_t size, long long offset);
bool WriteAt(int fd, const void* buf, std::size_t size, long long offset);

}  // namespace tevo::client::dbf
