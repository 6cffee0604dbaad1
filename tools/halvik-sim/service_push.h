#pragma once
// Requests that the central side addresses to a logged-on service program (session of a
// "14" logon): pushed on command from the control socket, and the service program's
// replies "41", "52", "54", "61", whose signature is checked and logged.

#include <string>
#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

// "SERVER CODE SERVICENAME TYPE [sign=1] [data=TEXT]": queues the request for the newest
// service session of the server; the answer line of the control socket.
std::string PushToService(SimRun& run, ServerRuntime& server, std::string_view args);

// The request as it goes out: code, request head with a fresh transaction id, data.
bool BuildServiceRequest(ServerRuntime& server, const std::string& code,
                         const std::string& service, const std::string& type, bool sign,
                         const std::string& site, const std::string& user,
                         const std::string& data, std::string& out);

// True for the reply codes of a service program.
bool IsServiceReply(std::string_view code);
// Checks and logs a service program's reply; nothing is answered.
Outcome HandleServiceReply(ConnContext& ctx, std::string_view msg);

}  // namespace tevo::tools::halvik
