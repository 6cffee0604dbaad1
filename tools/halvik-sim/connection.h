#pragma once
// One accepted connection of a simulated server: handshake, then frames in and out until
// either side ends it. Runs on its own thread.

#include <openssl/ssl.h>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

void ServeConnection(SimRun& run, ServerRuntime& server, SSL_CTX* ctx, int fd, unsigned conn);

}  // namespace tevo::tools::halvik
