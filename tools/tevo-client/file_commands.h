#pragma once
// The file commands of tevo-client: ls, get, put, mv, rm in the central file areas, and
// versions and sync of the client's version control.

#include <string>

#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {

using Command = int (*)(tevo::client::ShareClass&, const Options&);

// The file command of that name, or null.
Command FileCommand(const std::string& name);

}  // namespace tevo::tools::client
