#pragma once
// The administration verbs of tevo-client: groups, operators, their rights, the own
// password and the PIN. New passwords and PINs come from the environment or standard
// input, never from the command line. Lists print one record a line in fixed columns.

#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {

// The command function of an administration verb, or nullptr when name is none.
using AdminCommand = int (*)(tevo::client::ShareClass&, const Options&);
AdminCommand FindAdminCommand(const std::string& name);

}  // namespace tevo::tools::client
