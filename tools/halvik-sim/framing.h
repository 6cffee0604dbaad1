#pragma once
// Frames on a link: the 9-byte header, compression by size both ways, the frames.log
// line of each frame, and the faults that damage a sent frame.

#include <string>
#include <string_view>

#include "tools/halvik-sim/link.h"
#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

// Sends one reply (signed when asked) with the faults that apply to replies to
// requestCode; false when the connection must end.
bool SendMessage(ConnContext& ctx, Link& link, Outgoing out, std::string_view requestCode);

// Reads one frame and expands it into msg; 1 read, 0 the peer closed, -1 error.
int ReadFrame(ConnContext& ctx, Link& link, std::string& msg);

}  // namespace tevo::tools::halvik
