/*
 * Converts a contiguous packet between clear and enciphered form, header included. Both directions
 * check the announced lengths against the span before touching the payload. Enciphering builds a
 * separate, longer packet, while deciphering works within the caller's bytes because the clear
 * text has to fit in the old payload.
 */
#include "protocol/payload_cipher.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "protocol/packet_header.h"

namespace tevo::protocol {

int ConvertTextToMw(std::span<const unsigned char> packet, const SessionKey& key,
                    std::vector<unsigned char>& out) {
  if (packet.size() < static_cast<std::size_t>(TXB_LEN)) return 0;
  PacketHeader head = DecodePacketHeader(packet.data());
  const int total = PacketTotal(TXB_LEN, head.PkgSize);
  // Bytes beyond the announced total are tolerated and ignored; too few are refused.
  if (total < 0 || static_cast<std::size_t>(total) > packet.size()) return 0;
  const auto clearLen = static_cast<int>(head.PkgSize);
  const int cipherLen = CipherLength(clearLen);
  if (cipherLen < 0 || PacketTotal(TXB_LEN, static_cast<std::uint32_t>(cipherLen)) < 0) return 0;

  std::vector<unsigned char> cipherPacket(static_cast<std::size_t>(TXB_LEN + cipherLen));
  // The clear length must be saved in PlainSize before PkgSize is overwritten with the cipher
  // length.
  head.PlainSize = head.PkgSize;
  head.PkgSize = static_cast<std::uint32_t>(cipherLen);
  EncodePacketHeader(head, cipherPacket.data());
  const int got = EncipherSpan(SessionCipher(key), packet.subspan(TXB_LEN, clearLen),
                               std::span(cipherPacket).subspan(TXB_LEN));
  if (got != cipherLen) return 0;
  // Assigned last, so a failure leaves out as it was, and packet may view out's own storage until
  // this point.
  out = std::move(cipherPacket);
  return 1;
}

int ConvertMwToText(std::span<unsigned char> packet, const SessionKey& key) {
  if (packet.size() < static_cast<std::size_t>(TXB_LEN)) return 0;
  PacketHeader head = DecodePacketHeader(packet.data());
  const int total = PacketTotal(TXB_LEN, head.PkgSize);
  if (total < 0 || static_cast<std::size_t>(total) > packet.size()) return 0;
  if (head.PlainSize > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return 0;
  const auto cipherLen = static_cast<int>(head.PkgSize);
  const auto clearLen = static_cast<int>(head.PlainSize);

  // Both lengths were taken out above, because this overwrites the cipher length. The header is
  // already changed if deciphering then fails.
  head.PkgSize = head.PlainSize;
  EncodePacketHeader(head, packet.data());
  const auto payload = packet.subspan(TXB_LEN, static_cast<std::size_t>(cipherLen));
  DecipherWalk walk(clearLen, cipherLen);
  const int got = DecipherSpan(SessionCipher(key), walk, payload, payload);
  if (got < 0 || !walk.Complete()) return 0;
  // Clears the cipher bytes left behind the clear text: a 16392-byte payload that yields 16384
  // bytes has its last 8 zeroed.
  std::fill(payload.begin() + got, payload.end(), static_cast<unsigned char>(0));
  return 1;
}

}  // namespace tevo::protocol
