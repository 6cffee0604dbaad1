#pragma once
// Installs one site into a machine prefix (see options.h for what is installed).

#include <string>

#include "tools/tevoinit/options.h"

namespace tevo::tools::init {

// Returns 0 when the site is installed, 1 on failure with error set; nothing of the new
// site is left in place on failure. Generated passwords are appended to report.
int InstallSite(Options opts, const std::string& programPath, std::string& report,
                std::string& error);

}  // namespace tevo::tools::init
