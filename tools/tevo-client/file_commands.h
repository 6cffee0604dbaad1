#pragma once
// The file commands of tevo-client: ls, get, put, mv, rm in the central file areas, and
// versions and sync of the client's version control.

#include <string>

#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {

// The file verb of that name, or null.
const Verb* FindFileVerb(const std::string& name);

}  // namespace tevo::tools::client
