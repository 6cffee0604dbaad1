#pragma once
// Enciphering and deciphering a whole client packet held in a spill buffer with the
// session key. The converted packet is built in a new spill buffer that then takes the
// slot's place, the old one being released; the body streams through in whole chunks,
// with at most one 2 MiB work area when a buffer lives in its temporary file.

#include <optional>

#include "protocol/chunk_cipher.h"
#include "protocol/diri_buf.h"
#include "protocol/scratch_area.h"

namespace tevo::protocol {

// Header PkgSize = E (the cipher length of the clear PkgSize L), PlainSize = L, ZipFlag
// and PkgTag unchanged. 1 done, 0 failed (the slot unchanged).
int EncipherPacket(DiriBuf& slot, const SessionKey& key);

// The same, handing each piece of the enciphered packet to sink as soon as it is ready,
// in pieces of StreamPieceChunks() chunks. 0 also when sink refuses a piece (the slot is
// then unchanged, and what sink took is a packet's beginning).
int EncipherPacket(DiriBuf& slot, const SessionKey& key, const PieceSink& sink);

// Header PkgSize = PlainSize = P, flag and tag unchanged; the new buffer has room for
// 17 + E bytes, of which 17 + P are the packet. 1 done, 0 failed (slot unchanged): a
// cipher call that fails, a chunk that yields more than 16384 bytes, or a body that does
// not give exactly PlainSize clear bytes.
int DecipherPacket(DiriBuf& slot, const SessionKey& key);

// DecipherPacket for a body that is still arriving: the chunks are deciphered as they
// come in, so the deciphering overlaps the peer's enciphering of what follows.
class PacketDecipher {
 public:
  // Starts on the packet whose header is in slot (sized for the whole packet). 1, or 0
  // when the header cannot be read.
  int Begin(const DiriBuf& slot, const SessionKey& key);
  // Deciphers the whole chunks among the first `have` body bytes of slot not done yet.
  // 1, or 0 failed (a chunk that fails, or the whole body at hand and chunks left over).
  int Feed(const DiriBuf& slot, int have);
  // Body bytes at hand that are not deciphered yet.
  int Pending(int have) const { return have - walk_.cipherDone(); }
  // Once the whole body is fed: the clear packet takes the slot's place. 1, or 0 when it
  // did not give exactly PlainSize bytes (slot unchanged).
  int Finish(DiriBuf& slot);
  bool active() const { return cipher_.has_value(); }
  // The 2 MiB work area Feed uses for a buffer in its file, lent to the receive in
  // between (what it holds is written to the buffer before the next Feed), or null.
  unsigned char* WorkArea();

 private:
  std::optional<SessionCipher> cipher_;
  DecipherWalk walk_{0, 0};
  int cipherLen_ = 0;
  DiriBuf out_;
  ScratchArea area_;  // only when a buffer lives in its file
};

}  // namespace tevo::protocol
