#pragma once
// Collects what the shared layers write through the process-wide log sink while the object
// lives, for a test to compare with the texts it expects.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

  // Each write to the sink since the last Take, in order.
  static std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  static bool Has(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  // All written since the last Take as one text, kept.
  static std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return JoinedLocked();
  }
  // All written since the last Take as one text, which clears it.
  static std::string Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = JoinedLocked();
    lines_.clear();
    return text;
  }

 private:
  static void Append(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  static std::string JoinedLocked() {
    std::string text;
    for (const std::string& l : lines_) text += l;
    return text;
  }
  static inline std::mutex mutex_;
  static inline std::vector<std::string> lines_;
};

}  // namespace tevo::testing
