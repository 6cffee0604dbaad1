/*
 * Forwards text to one process-wide function pointer and drops it while none is installed;
 * formatted text that outgrows a stack buffer is formatted again on the heap.
 */
#include "platform/logsink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tevo::platform {
namespace {
// Process-wide: the log the shared layers write to.
std::atomic<LogSinkFn> g_sink{nullptr};
}  // namespace

void SetLogSink(LogSinkFn sink) { g_sink.store(sink, std::memory_order_release); }

void LogRaw(std::string_view text) {
  if (LogSinkFn sink = g_sink.load(std::memory_order_acquire)) sink(text);
}

void LogText(const char* format, ...) {
  LogSinkFn sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  char small[1024];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n excludes the terminator: 1023 bytes still fit in small, 1024 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    sink(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  sink(big);
}

}  // namespace tevo::platform
