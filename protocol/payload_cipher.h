#pragma once
// The client library's payload framing over one contiguous packet (17-byte header and
// payload), with the same chunk rule as the gateway's spill-buffer packets.

#include <optional>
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

// The same, handing each piece of the cipher packet to sink as soon as it is written, in
// pieces of StreamPieceChunks() chunks (a body of up to kMinPieceChunks chunks in one).
// 0 also when sink refuses a piece (out untouched).
int ConvertTextToMw(std::span<const unsigned char> packet, const SessionKey& key,
                    std::vector<unsigned char>& out, const PieceSink& sink);

// Deciphers the payload of `packet` in place: PkgSize becomes PlainSize, the payload
// begins with the PlainSize clear bytes and the rest of the old cipher payload is zeroed;
// the buffer keeps its size. 1, or 0 when the packet is shorter than its header says, a
// chunk fails or the payload does not give exactly PlainSize bytes (the payload is then
// not usable).
int ConvertMwToText(std::span<unsigned char> packet, const SessionKey& key);

// ConvertMwToText for a payload that is still arriving: the chunks at hand are deciphered
// in place as more comes in, so the deciphering overlaps the peer's enciphering.
class PayloadDecipher {
 public:
  // Starts on the packet whose header is the first TXB_LEN bytes of packet. 1, or 0 when
  // the packet is shorter than its header says or the lengths cannot be.
  int Begin(std::span<const unsigned char> packet, const SessionKey& key);
  // Deciphers the whole chunks among the first `have` payload bytes not done yet. 1, or
  // 0 failed (a chunk that fails, or the whole payload at hand and chunks left over).
  int Feed(std::span<unsigned char> packet, int have);
  // Payload bytes at hand that are not deciphered yet.
  int Pending(int have) const { return have - walk_.cipherDone(); }
  // Once the whole payload is fed: the header says PkgSize = PlainSize and the rest of
  // the old cipher payload is zeroed. 1, or 0 when it did not give exactly PlainSize.
  int Finish(std::span<unsigned char> packet);

 private:
  std::optional<SessionCipher> cipher_;
  DecipherWalk walk_{0, 0};
  int cipherLen_ = 0;
};

}  // namespace tevo::protocol
