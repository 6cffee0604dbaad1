#include "protocol/payload_cipher.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "protocol/packet_header.h"

namespace tevo::protocol {

int ConvertTextToMw(std::span<const unsigned char> packet, const SessionKey& key,
                    std::vector<unsigned char>& out) {
  return ConvertTextToMw(packet, key, out, nullptr);
}

int ConvertTextToMw(std::span<const unsigned char> packet, const SessionKey& key,
                    std::vector<unsigned char>& out, const PieceSink& sink) {
  if (packet.size() < static_cast<std::size_t>(TXB_LEN)) return 0;
  PacketHeader head = DecodePacketHeader(packet.data());
  const int total = PacketTotal(TXB_LEN, head.PkgSize);
  if (total < 0 || static_cast<std::size_t>(total) > packet.size()) return 0;
  const auto clearLen = static_cast<int>(head.PkgSize);
  const int cipherLen = CipherLength(clearLen);
  if (cipherLen < 0 || PacketTotal(TXB_LEN, static_cast<std::uint32_t>(cipherLen)) < 0) return 0;

  std::vector<unsigned char> cipherPacket(static_cast<std::size_t>(TXB_LEN + cipherLen));
  head.PlainSize = head.PkgSize;
  head.PkgSize = static_cast<std::uint32_t>(cipherLen);
  EncodePacketHeader(head, cipherPacket.data());
  const SessionCipher cipher(key);
  const auto clear = packet.subspan(TXB_LEN, static_cast<std::size_t>(clearLen));
  const auto body = std::span(cipherPacket).subspan(TXB_LEN);
  const int piece = sink && clearLen > kMinPieceChunks * kPlainChunk ? StreamPieceChunks() * kPlainChunk
                                                                       : std::max(clearLen, 1);
  int read = 0;
  int written = 0;
  do {  // an empty payload is one (empty) chunk
    const int n = std::min(clearLen - read, piece);
    const int got = EncipherSpan(cipher, clear.subspan(static_cast<std::size_t>(read), static_cast<std::size_t>(n)),
                                 body.subspan(static_cast<std::size_t>(written)));
    if (got < 0) return 0;
    // The header goes with the first piece.
    const std::size_t from = written == 0 ? 0 : static_cast<std::size_t>(TXB_LEN + written);
    read += n;
    written += got;
    if (sink && !sink(std::span<const unsigned char>(cipherPacket).subspan(from, TXB_LEN + written - from))) return 0;
  } while (read < clearLen);
  if (written != cipherLen) return 0;
  out = std::move(cipherPacket);
  return 1;
}

int ConvertMwToText(std::span<unsigned char> packet, const SessionKey& key) {
  PayloadDecipher decipher;
  if (!decipher.Begin(packet, key)) return 0;
  return decipher.Feed(packet, static_cast<int>(packet.size()) - TXB_LEN) && decipher.Finish(packet) ? 1 : 0;
}

int PayloadDecipher::Begin(std::span<const unsigned char> packet, const SessionKey& key) {
  cipher_.reset();
  if (packet.size() < static_cast<std::size_t>(TXB_LEN)) return 0;
  const PacketHeader head = DecodePacketHeader(packet.data());
  const int total = PacketTotal(TXB_LEN, head.PkgSize);
  if (total < 0 || static_cast<std::size_t>(total) > packet.size()) return 0;
  if (head.PlainSize > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return 0;
  cipherLen_ = static_cast<int>(head.PkgSize);
  walk_ = DecipherWalk(static_cast<int>(head.PlainSize), cipherLen_);
  cipher_.emplace(key);
  return 1;
}

int PayloadDecipher::Feed(std::span<unsigned char> packet, int have) {
  if (!cipher_) return 0;
  have = std::min(have, cipherLen_);
  const auto payload = packet.subspan(TXB_LEN, static_cast<std::size_t>(cipherLen_));
  const int from = walk_.cipherDone();
  if (from >= have) return 1;
  // In place: the clear bytes land before the cipher bytes still to be read.
  const int got = DecipherSpan(*cipher_, walk_, payload.subspan(static_cast<std::size_t>(from),
                                                                static_cast<std::size_t>(have - from)),
                               payload.subspan(static_cast<std::size_t>(walk_.plainDone())));
  if (got < 0) return 0;
  return walk_.NextChunk() == 0 || have < cipherLen_ ? 1 : 0;
}

int PayloadDecipher::Finish(std::span<unsigned char> packet) {
  if (!cipher_ || !walk_.Complete()) return 0;
  PacketHeader head = DecodePacketHeader(packet.data());
  head.PkgSize = head.PlainSize;
  EncodePacketHeader(head, packet.data());
  const auto payload = packet.subspan(TXB_LEN, static_cast<std::size_t>(cipherLen_));
  std::fill(payload.begin() + walk_.plainDone(), payload.end(), static_cast<unsigned char>(0));
  cipher_.reset();
  return 1;
}

}  // namespace tevo::protocol
