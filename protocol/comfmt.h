#pragma once
// The field-descriptor record converter: moves one record between its wire form (fixed-width
// text fields, blank-padded, numbers as zero-padded digits, a few big-endian integers) and
// its C structure (NUL-terminated strings, aligned machine numbers), driven by a table.

#include <cstdint>

namespace tevo::protocol {

// One field descriptor, 12 bytes. A table is an array of them ended by a zero width.
// With source 'A' the source is the wire form and target names the structure field
// ('A' raw, 'C' string, 'L' int32, 'N' big-endian int32, 'S' int16, 'M' money as double);
// otherwise source names the structure field ('L', 'S', 'M', 'C') and target is the wire
// form ('A' text, 'B' raw 4 bytes).
struct struct_comfmt {
  std::uint32_t width;
  std::uint32_t reserved;
  char source;
  char target;
  char pad[2];
};
static_assert(sizeof(struct_comfmt) == 12);

// Converts one record from source to destination as the table says; always returns 1.
// The destination is written only where the table says; the caller sizes and zero-fills it.
int Convert(void* destination, const void* source, const struct_comfmt* table);

}  // namespace tevo::protocol
