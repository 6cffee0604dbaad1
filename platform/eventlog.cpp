#include "platform/eventlog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace tevo::platform {

namespace {

// openlog keeps one ident per process, so reports under different sources take turns.
std::mutex& SyslogMutex() {
  static std::mutex mutex;
  return mutex;
}

int Priority(EventType type) {
  switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::Information: return LOG_INFO;
  }
  return LOG_ERR;
}

EventSinkFn gSink = nullptr;  // process-wide: set once, before threads start

}  // namespace

void SetEventSink(EventSinkFn sink) { gSink = sink; }

void ReportEvent(std::string_view source, EventType type, const std::vector<std::string_view>& strings) {
  std::string text;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i) text += "; ";
    text.append(strings[i]);
  }
  if (gSink != nullptr) {
    gSink(source, type, text);
    return;
  }
  std::string ident(source);
  std::lock_guard<std::mutex> lock(SyslogMutex());
  ::openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
  ::syslog(Priority(type), "%s", text.c_str());
  ::closelog();
}

}  // namespace tevo::platform
