#pragma once
// Re-framing between the client link (17-byte header) and the central link (9-byte
// header): PkgSize, ZipFlag and PlainSize are taken over, the body is copied in pieces of
// at most 2 MiB. The written packet is then sent by its link's own writer.

#include "protocol/diri_buf.h"
#include "protocol/packet_link.h"

namespace tevo::protocol {

// Builds in `central` the central-link frame of the client packet in `client`. 1, or 0.
int ReframeToCentral(const DiriBuf& client, DiriBuf& central);
// Builds in `client` the client packet (PkgTag eight spaces) of the central frame in
// `central`. 1, or 0.
int ReframeToClient(const DiriBuf& central, DiriBuf& client);

// The session's forms: fromClient -> toCentral, and fromCentral -> toClient.
inline int ReframeClientToCentral(PacketLink& link) {
  return ReframeToCentral(link.fromClient, link.toCentral);
}
inline int ReframeCentralToClient(PacketLink& link) {
  return ReframeToClient(link.fromCentral, link.toClient);
}

}  // namespace tevo::protocol
