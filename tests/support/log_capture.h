#pragma once
// Collects what the shared layers write through the process-wide log sink while the object
// lives, for a test to compare with the texts it expects.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/logsink.h"

namespace tevo::testing {

class LogCapture {
 public:
  LogCapture() {
    Take();
    platform::SetLogSink(&Append);
  }
  ~LogCapture() { platform::SetLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What was written since the last Take, which clears it.
  static std::string Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(text_, std::string());
  }
  // What was written since the last Take, kept.
  static std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  static void Append(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text);
  }
  static inline std::mutex mutex_;
  static inline std::string text_;
};

}  // namespace tevo::testing
