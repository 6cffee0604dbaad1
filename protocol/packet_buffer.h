#pragma once
// Helpers for packets held in spill buffers: reading and checking a packet's header, and
// copying a range from one buffer to another in pieces of at most 2 MiB.

#include "protocol/diri_buf.h"
#include "protocol/packet_header.h"
#include "protocol/scratch_area.h"

namespace tevo::protocol {

// Reads the header of the packet in buf (headLen = TXB_LEN or kCentralHeadLen): the
// packet's total size headLen + PkgSize, or -1 (logged) when the buffer is shorter than
// that or the header cannot be read.
int ReadHeaderOf(const DiriBuf& buf, int headLen, PacketHeader& head);

// Writes the header at the start of buf: 1, or 0.
int WriteHeaderTo(DiriBuf& buf, int headLen, const PacketHeader& head);

// Copies n bytes from src at srcPos to dst at dstPos in pieces of at most 2 MiB, through
// scratch only when both buffers live in files (allocated here on first need; it stays
// for the caller's next copy). 1, or 0.
int CopyRange(const DiriBuf& src, int srcPos, DiriBuf& dst, int dstPos, int n,
              ScratchArea& scratch);

}  // namespace tevo::protocol
