#pragma once
// The packet state of one client connection, kept in its session record: the read state
// of the packet being received, the session key and the four packet buffers. Used by
// the session's own thread only, so it takes no lock.

#include "protocol/chunk_cipher.h"
#include "protocol/diri_buf.h"
#include "protocol/packet_cipher.h"

namespace tevo::protocol {

struct PacketLink {
  int headRecv = 0;   // 1 while the body of a packet is being collected
  int recvCount = 0;  // bytes of that packet collected so far, header included
  SessionKey key{};   // set by the login exchange
  bool clearLink = false;  // fast file-transfer connection: packets are never enciphered
  PacketDecipher decipher;  // of the packet being received, as its body arrives
  DiriBuf fromClient;
  DiriBuf toClient;
  DiriBuf fromCentral;
  DiriBuf toCentral;
  char lastActivity[15] = {};  // "%04d%02d%02d%02d%02d%02d", stamped per packet received
};

}  // namespace tevo::protocol
