#pragma once
// The one work area of a packet operation: bodies move in pieces of at most 2 MiB
// through it, so a packet of any size needs no more memory besides its spill buffer.

#include <cstddef>
#include <memory>
#include <new>

namespace tevo::protocol {

inline constexpr int kScratchSize = 2097152;

using ScratchArea = std::unique_ptr<unsigned char[]>;

// A 2 MiB work area (not zero-filled), or null when memory cannot be had.
inline ScratchArea AllocScratch() {
  return ScratchArea(new (std::nothrow) unsigned char[kScratchSize]);
}

}  // namespace tevo::protocol
