#pragma once
// The fast file server of the main server: plain TCP, "80" logon with version keys,
// "40" FASTER_FTP "02" download pushed block by block, "83" new block size.

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

void ServeFastConnection(SimRun& run, ServerRuntime& server, int fd, unsigned conn);

}  // namespace tevo::tools::halvik
