#pragma once
// The one process-wide text log that the shared layers write to. The gateway points it
// at its gate log writer at start-up; until then (and in programs that set none) lines
// are discarded. Lines carry their own "\r\n", as the system's log texts do.

#include <string_view>

namespace tevo::platform {

using LogSinkFn = void (*)(std::string_view text);

// Installs the sink (nullptr discards). Meant to be called once, before threads start.
void SetLogSink(LogSinkFn sink);

// printf-style formatting into the sink; GBK bytes pass through unchanged.
void LogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogRaw(std::string_view text);

}  // namespace tevo::platform
