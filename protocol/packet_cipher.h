#pragma once
// Enciphering and deciphering a whole client packet held in a spill buffer with the
// session key. The converted packet is built in a new spill buffer that then takes the
// slot's place, the old one being released; the body streams through in whole chunks,
// with at most one 2 MiB work area when a buffer lives in its temporary file.

#include "protocol/chunk_cipher.h"
#include "protocol/diri_buf.h"

namespace tevo::protocol {

// Header PkgSize = E (the cipher length of the clear PkgSize L), PlainSize = L, ZipFlag
// and PkgTag unchanged. 1 done, 0 failed (the slot unchanged).
int EncipherPacket(DiriBuf& slot, const SessionKey& key);

// Header PkgSize = PlainSize = P, flag and tag unchanged; the new buffer has room for
// 17 + E bytes, of which 17 + P are the packet. 1 done, 0 failed (slot unchanged): a
// cipher call that fails, a chunk that yields more than 16384 bytes, or a body that does
// not give exactly PlainSize clear bytes.
int DecipherPacket(DiriBuf& slot, const SessionKey& key);

}  // namespace tevo::protocol
