#pragma once
// Control commands that change what the central side serves while it runs:
//   fastfile REMOTE PATH         the fast file server's file REMOTE (under FASTER_FTP) := PATH
//   fastversion KEY VALUE        the version the fast logon reports for KEY
//   userlist SITE PATH [VERSION] the site's user lists := PATH (288-byte records), and their
//                                version (20 characters; default: one more than now)
// Each file is replaced whole through a temporary file and a rename.

#include <optional>
#include <string>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

// The answer line when `line` is one of these commands, nullopt otherwise.
std::optional<std::string> PublishCommand(SimRun& run, const std::string& line);

}  // namespace tevo::tools::halvik
