/*
 * Rebuilds a packet under the other link's header length, copying the body bytes as they are.
 */
#include "protocol/reframe.h"

#include "protocol/packet_buffer.h"

namespace tevo::protocol {
namespace {

int Reframe(const DiriBuf& from, int fromHead, DiriBuf& to, int toHead) {
  PacketHeader head;
  if (ReadHeaderOf(from, fromHead, head) < 0) return 0;
  // Only the header part changes size: a 100-byte body makes 117 bytes on the client link and 109
  // on the central one.
  const int total = PacketTotal(toHead, head.PkgSize);
  if (total < 0 || to.SetSize(total) != total) return 0;
  head.PkgTag.fill(' ');
  if (!WriteHeaderTo(to, toHead, head)) return 0;
  // Left empty, since CopyRange allocates it only when both buffers live in files.
  ScratchArea area;
  return CopyRange(from, fromHead, to, toHead, static_cast<int>(head.PkgSize), area);
}

}  // namespace

int ReframeToCentral(const DiriBuf& client, DiriBuf& central) {
  return Reframe(client, TXB_LEN, central, kCentralHeadLen);
}

int ReframeToClient(const DiriBuf& central, DiriBuf& client) {
  return Reframe(central, kCentralHeadLen, client, TXB_LEN);
}

}  // namespace tevo::protocol
