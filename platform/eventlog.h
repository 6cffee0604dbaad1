#pragma once
// The system event log, on syslog (facility daemon, the event source as ident).

#include <string_view>
#include <vector>

namespace tevo::platform {

enum class EventType { Error, Warning, Information };

// ReportEvent: one syslog record "<strings joined by "; ">" under ident source.
void ReportEvent(std::string_view source, EventType type, const std::vector<std::string_view>& strings);

// Where the records go instead of syslog (tests); nullptr goes back to syslog. Meant to be
// set before threads start.
using EventSinkFn = void (*)(std::string_view source, EventType type, std::string_view text);
void SetEventSink(EventSinkFn sink);

}  // namespace tevo::platform
