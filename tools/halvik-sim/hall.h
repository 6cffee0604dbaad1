#pragma once
// The business-hall web server of the main server ("Wsyytclient" addresses): HTTP/1.1 over
// TLS with the site certificate checked, answering every request with a short text page
// that names the request, so a tunnel through the gateway can be seen end to end.

#include <openssl/ssl.h>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

void ServeHallConnection(SimRun& run, ServerRuntime& server, SSL_CTX* ctx, int fd, unsigned conn);

}  // namespace tevo::tools::halvik
