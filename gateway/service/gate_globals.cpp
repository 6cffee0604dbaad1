/*
 * Creates the process-wide state on first use and routes log text and the stop event through it.
 */
#include "gateway/service/gate_globals.h"

#include <cstdarg>

#include "platform/logsink.h"

namespace tevo::gateway {

GateGlobals& Globals() {
  static GateGlobals globals;
  return globals;
}

void WriteGateLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Globals().log.WriteV(format, args);
  va_end(args);
}

void InstallGateLogSink() {
  platform::SetLogSink([](std::string_view text) { Globals().log.WriteText(text); });
}

platform::ManualResetEvent& CreateStopEvent() {
  GateGlobals& g = Globals();
  if (!g.stopEventStorage) {
    g.stopEventStorage = std::make_unique<platform::ManualResetEvent>(false);
  } else {
    g.stopEventStorage->Reset();
  }
  // Published before runState is read: a stopper that sets the state first and then loads the
  // pointer either finds the event or is noticed here.
  g.stopEvent.store(g.stopEventStorage.get());
  // A stop asked for before the event existed still counts.
  if (g.runState.load() != kRunning) g.stopEventStorage->Set();
  return *g.stopEventStorage;
}

// The storage is kept, so a pointer loaded earlier stays valid.
void CloseStopEvent() { Globals().stopEvent.store(nullptr); }

}  // namespace tevo::gateway
