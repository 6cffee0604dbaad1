#pragma once
// The client library's payload framing over one contiguous packet (17-byte header and
// payload), with the same chunk rule as the gateway's spill-buffer packets.

#include <span>
#include <vector>

#include "protocol/chunk_cipher.h"

namespace tevo::protocol {

// Enciphers the clear payload of `packet` (PkgSize bytes after the header) into `out`:
// header with PlainSize = the clear length and PkgSize = its cipher length, then the
// cipher payload. 1, or 0 (out untouched) when the packet is shorter than its header
// says, the lengths do not fit or a cipher call fails. out may be the packet's own vector.
int ConvertTextToMw(std::span<const unsigned char> packet, const SessionKey& key,
                    std::vector<unsigned char>& out);

// Deciphers the payload of `packet` in place: PkgSize becomes PlainSize, the payload
// begins with the PlainSize clear bytes and the rest of the old cipher payload is zeroed;
// the buffer keeps its size. 1, or 0 when the packet is shorter than its header says, a
// chunk fails or the payload does not give exactly PlainSize bytes (the payload is then
// not usable).
int ConvertMwToText(std::span<unsigned char> packet, const SessionKey& key);

}  // namespace tevo::protocol
