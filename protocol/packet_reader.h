#pragma once
// Reading client packets from a non-blocking byte stream without blocking the session
// thread: each call, made when the stream is readable, takes what has arrived and keeps
// the read state in the PacketLink, so a body arriving in many pieces is put together
// across calls. The body is deciphered as it arrives, a piece of whole chunks at a time
// (unless the link is clear), and the complete packet handed, in clear, in
// link.fromClient, to the handler.

#include <functional>

#include "protocol/byte_stream.h"
#include "protocol/packet_link.h"

namespace tevo::protocol {

// Handles one complete clear packet: 1 go on, 0 end the session (logout, failed forward).
using PacketHandler = std::function<int(PacketLink& link)>;

// Reader of the client session thread: 0 = nothing complete yet or a packet handled, go
// on waiting; -1 = the connection is to be ended (short header, receive error, peer
// closed, buffer sizing or decipher failure, each logged); -2 = the packet was handled and
// the handler asked to end the session.
int ReadClientPacket(ByteStream& stream, PacketLink& link, const PacketHandler& handler);

// The same reader for the server-side and fast file-transfer threads: 1 = go on, 0 = end
// (connection ended or handler asked to end).
int ReadClientPacketTwin(ByteStream& stream, PacketLink& link, const PacketHandler& handler);

}  // namespace tevo::protocol
