#pragma once
// Sending a whole packet over a byte stream: in pieces of at most 2 MiB, a would-block
// result waiting at most 10 ms for room before the same bytes are offered again.

#include "protocol/byte_stream.h"
#include "protocol/packet_link.h"

namespace tevo::protocol {

// Enciphers link.toClient in place with the session key (unless the link is clear),
// writing each piece as soon as it is enciphered (a small packet in one write). 1 sent,
// 0 failed (logged; a packet whose header cannot be read or whose lengths do not fit is
// not written at all).
int SendClientPacket(ByteStream& stream, PacketLink& link);

// Writes bytes[0, n) whole. 1 sent, 0 failed on an error other than would-block (logged).
int WriteBytes(ByteStream& stream, const unsigned char* bytes, int n);

// Writes the first `total` bytes of buf. 1 sent, 0 failed (logged).
int WritePacket(ByteStream& stream, const DiriBuf& buf, int total);

}  // namespace tevo::protocol
