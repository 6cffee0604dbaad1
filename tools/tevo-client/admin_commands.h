#pragma once
// The administration verbs of tevo-client: groups, operators, their rights, the own
// password and the PIN. New passwords and PINs come from the environment or standard
// input, never from the command line. Lists are tables of the shared output.

#include <string>

#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {

// The administration verb of that name, or null.
const Verb* FindAdminVerb(const std::string& name);

}  // namespace tevo::tools::client
