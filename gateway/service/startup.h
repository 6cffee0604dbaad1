#pragma once
// The start-up routine: the body of the service. It brings the gateway up in a fixed
// order of steps (startup.cpp, kSteps), waits in the accept loop until the stop event is
// set, and tears everything down. Every failure before the accept loop leaves its reason
// in "c:\tevogate.err".

#include <string>
#include <vector>

namespace tevo::gateway {

// Service start: {service name, site code, administrator password, PIN [, device password]};
// debug mode: {program, "-debug", site code, administrator password, PIN [, device
// password]}. Returns when the gateway has stopped: 1 after it had started and served, 0
// when start-up failed.
int RunGateway(const std::vector<std::string>& args);

// Takes the start parameters from either layout into the process-wide state (each cut to
// 8 characters and space-padded to 8). 1 taken, 0 a layout that is not accepted.
int TakeStartParams(const std::vector<std::string>& args);

}  // namespace tevo::gateway
