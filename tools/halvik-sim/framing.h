#pragma once
// Frames on a link: the 9-byte header, compression by size both ways, the frames.log
// line of each frame, and the faults that damage a sent frame.

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/halvik-sim/link.h"
#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

// Sends one reply (signed when asked) with the faults that apply to replies to
// requestCode; false when the connection must end.
bool SendMessage(ConnContext& ctx, Link& link, Outgoing out, std::string_view requestCode);

// Whether a fault that SendMessage commits on a sent frame is set for replies to
// requestCode now (nothing is taken): such a reply must go through SendMessage.
bool FrameFaultSet(ConnContext& ctx, std::string_view requestCode);

// Starts a plain, unsigned frame of size bytes (what SendMessage sends for a message
// that goes plain), logged by its head: sends the link header and head, the first bytes
// of the message; the caller sends the other size - head.size(). False when the
// connection must end.
bool SendPlainFrameHead(ConnContext& ctx, Link& link, std::string_view head, std::uint32_t size);

// Reads one frame and expands it into msg; 1 read, 0 the peer closed, -1 error.
int ReadFrame(ConnContext& ctx, Link& link, std::string& msg);

}  // namespace tevo::tools::halvik
