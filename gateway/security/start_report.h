#pragma once
// How the security layer hands a start-up failure reason to the service, which writes it
// to the start-up error file. The service core links this layer, so the writer comes in
// as a callback rather than as a call into the service.

#include <functional>
#include <string_view>

namespace tevo::gateway::security {

// Receives one reason (the system's text, no line end added). Unset: the reason is dropped.
using StartErrorReport = std::function<void(std::string_view reason)>;

inline void Report(const StartErrorReport& report, std::string_view reason) {
  if (report) report(reason);
}

}  // namespace tevo::gateway::security
