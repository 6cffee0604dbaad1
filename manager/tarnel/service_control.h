#pragma once
// Starts the sibling service-control program: tevosc beside this program, run directly
// (posix_spawn, no shell) to show the gateway service's state. Its output is collected
// and handed to done when it ends.

#include <QObject>
#include <functional>
#include <string>

namespace tevo::manager {

inline constexpr const char* kGateServiceName = "TevoGateService";

// Starts "<dir>/tevosc query TevoGateService"; false when it could not be started.
// done gets its output (standard output and error, UTF-8 or the terminal's set).
bool StartServiceControl(const std::string& programDir, QObject* context, std::function<void(std::string)> done);

}  // namespace tevo::manager
