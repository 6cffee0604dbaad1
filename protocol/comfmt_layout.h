#pragma once
// Compile-time view of descriptor tables: field makers, the twin table of the other
// direction, and the wire and structure placement of each field, so that every record
// structure can be checked against its table with static_assert.

#include <cstddef>
#include <cstdint>

#include "protocol/comfmt.h"

namespace tevo::protocol {

// Field makers. Inbound (wire -> structure):
constexpr struct_comfmt InText(std::uint32_t w) { return {w, 0, 'A', 'C', {0, 0}}; }  // char[w+1]
constexpr struct_comfmt InChar() { return {1, 0, 'A', 'A', {0, 0}}; }                 // char
constexpr struct_comfmt InRaw(std::uint32_t w) { return {w, 0, 'A', 'A', {0, 0}}; }   // char[w]
constexpr struct_comfmt InNet() { return {4, 0, 'A', 'N', {0, 0}}; }  // big-endian -> int32
constexpr struct_comfmt InLong(std::uint32_t w) { return {w, 0, 'A', 'L', {0, 0}}; }  // digits
constexpr struct_comfmt InShort(std::uint32_t w) { return {w, 0, 'A', 'S', {0, 0}}; }
constexpr struct_comfmt InMoney(std::uint32_t w) { return {w, 0, 'A', 'M', {0, 0}}; }
// Outbound (structure -> wire):
constexpr struct_comfmt OutText(std::uint32_t w) { return {w, 0, 'C', 'A', {0, 0}}; }
constexpr struct_comfmt OutChar() { return {1, 0, 'A', 'A', {0, 0}}; }
constexpr struct_comfmt OutRaw(std::uint32_t w) { return {w, 0, 'A', 'A', {0, 0}}; }
constexpr struct_comfmt OutNet() { return {4, 0, 'L', 'B', {0, 0}}; }  // int32 already big-endian
constexpr struct_comfmt OutLong(std::uint32_t w) { return {w, 0, 'L', 'A', {0, 0}}; }
constexpr struct_comfmt OutShort(std::uint32_t w) { return {w, 0, 'S', 'A', {0, 0}}; }
constexpr struct_comfmt OutMoney(std::uint32_t w) { return {w, 0, 'M', 'A', {0, 0}}; }
inline constexpr struct_comfmt kEnd = {0, 0, 0, 0, {0, 0}};

}  // namespace tevo::protocol

namespace tevo::protocol::layout {

// A table held by value (a terminator included), usable wherever a table pointer is.
template <std::size_t N>
struct ComfmtArray {
  struct_comfmt fields[N];
  constexpr operator const struct_comfmt*() const { return fields; }
};

// The same record in the other direction: text <-> string, raw stays raw, a big-endian
// integer read becomes a raw 4-byte write and back, digits <-> numbers. A one-character
// string written out (C1) comes back as one raw character.
constexpr struct_comfmt Mirrored(struct_comfmt f) {
  struct_comfmt m = f;
  if (f.source == 'A') {
    switch (f.target) {
      case 'C':
        m.source = 'C';
        m.target = 'A';
        break;
      case 'N':
        m.source = 'L';
        m.target = 'B';
        break;
      case 'L':
      case 'S':
      case 'M':
        m.source = f.target;
        m.target = 'A';
        break;
      default:
        break;
    }
  } else if (f.target == 'B') {
    m.source = 'A';
    m.target = 'N';
  } else if (f.target == 'A') {
    m.source = 'A';
    m.target = (f.source == 'C' && f.width == 1) ? 'A' : f.source;
  }
  return m;
}

template <std::size_t N>
constexpr ComfmtArray<N> Mirror(const struct_comfmt (&table)[N]) {
  ComfmtArray<N> out{};
  for (std::size_t i = 0; i < N; ++i) out.fields[i] = Mirrored(table[i]);
  return out;
}

constexpr std::size_t RoundUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Where one field sits: its wire offset and width, its structure offset and size.
struct Placement {
  std::size_t wireOffset = 0;
  std::size_t wireWidth = 0;
  std::size_t structOffset = 0;
  std::size_t structSize = 0;
};

// Size and alignment of the structure side of a field; 0 when the pair does nothing.
constexpr std::size_t StructFieldSize(const struct_comfmt& f) {
  const char kind = f.source == 'A' ? f.target : f.source;
  const bool known = f.source == 'A' || f.target == 'A' || (f.source == 'L' && f.target == 'B');
  if (!known) return 0;
  switch (kind) {
    case 'A':
      return f.width;
    case 'C':
      return f.width == 1 && f.source == 'C' ? 1 : f.width + 1;
    case 'L':
    case 'N':
      return 4;
    case 'S':
      return 2;
    case 'M':
      return 8;
    default:
      return 0;
  }
}

constexpr std::size_t StructFieldAlign(const struct_comfmt& f) {
  const std::size_t size = StructFieldSize(f);
  const char kind = f.source == 'A' ? f.target : f.source;
  return (kind == 'L' || kind == 'N' || kind == 'S' || kind == 'M') ? size : 1;
}

// Walks the table the way Convert does and places field `index`.
constexpr Placement Place(const struct_comfmt* table, std::size_t index) {
  std::size_t wire = 0;
  std::size_t st = 0;
  for (std::size_t i = 0; table[i].width != 0; ++i) {
    const struct_comfmt& f = table[i];
    const bool fromWire = f.source == 'A';
    const std::size_t size = StructFieldSize(f);
    Placement p;
    if (size == 0) {
      // An unknown pair skips its width on the source side only.
      if (fromWire)
        wire += f.width;
      else
        st += f.width;
      p = {wire, 0, st, 0};
    } else {
      st = RoundUp(st, StructFieldAlign(f));
      p = {wire, f.width, st, size};
      wire += f.width;
      st += size;
    }
    if (i == index) return p;
  }
  return {wire, 0, st, 0};
}

// Wire offset of field `index`, for readers that look at one field in place.
constexpr std::size_t WireOffset(const struct_comfmt* table, std::size_t index) {
  return Place(table, index).wireOffset;
}

constexpr std::size_t FieldCount(const struct_comfmt* table) {
  std::size_t n = 0;
  while (table[n].width != 0) ++n;
  return n;
}

// Bytes of the wire record.
constexpr std::size_t WireSize(const struct_comfmt* table) {
  return Place(table, FieldCount(table)).wireOffset;
}

// sizeof the structure the table implies: its last field's end, rounded up to the
// strictest alignment among its fields.
constexpr std::size_t StructSize(const struct_comfmt* table) {
  std::size_t alignment = 1;
  for (std::size_t i = 0; table[i].width != 0; ++i) {
    if (StructFieldAlign(table[i]) > alignment) alignment = StructFieldAlign(table[i]);
  }
  return RoundUp(Place(table, FieldCount(table)).structOffset, alignment);
}

}  // namespace tevo::protocol::layout
