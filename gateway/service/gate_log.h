#pragma once
// The gate log: one file per day, "%sLog\Gate<day stamp>.log" under GatePath, to which
// every thread writes "<14-digit time stamp>-<text>" through one writer; every text is also
// printed on the console. Texts carry their own "\r\n"; the writer adds none.

#include <cstdarg>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace tevo::gateway {

inline constexpr std::size_t kLogTextCap = 1024;  // formatted text, terminator included
inline constexpr std::size_t kLogLineCap = 1028;  // written line, prefix included
inline constexpr std::size_t kLogNameCap = 256;   // open log name, terminator included

// Log handles: kNoLog until the start-up log is opened; kBadLog after a failed open.
inline constexpr int kNoLog = -2;
inline constexpr int kBadLog = -1;

class GateLog {
 public:
  // The local time now; tests put a fixed clock in.
  using Clock = std::function<std::tm()>;

  GateLog();
  explicit GateLog(Clock clock, bool console = true);
  ~GateLog();
  GateLog(const GateLog&) = delete;
  GateLog& operator=(const GateLog&) = delete;

  // OpenGateLog: remembers gatePath (for the day's name) and windowsPath as the open log
  // name, and opens that file for appending. The handle, kBadLog when the open failed.
  int Open(std::string_view gatePath, std::string_view windowsPath) EXCLUDES(lock_);
  // CloseGateLog of the current handle; the writer is back to console only.
  void Close() EXCLUDES(lock_);

  // WriteGateLog: formats like printf (cut to kLogTextCap - 1 bytes), prints the text,
  // switches to the day's file when its name differs from the open one, writes the line.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // The same for a text that is already formatted.
  void WriteText(std::string_view text) EXCLUDES(lock_);

  int handle() const EXCLUDES(lock_);
  std::string openName() const EXCLUDES(lock_);
  // "%sLog\Gate<day stamp>.log" for the given local time.
  std::string DayLogName(const std::tm& local) const EXCLUDES(lock_);

 private:
  void WriteLocked(std::string_view text) REQUIRES(lock_);
  std::string DayLogNameLocked(const std::tm& local) const REQUIRES(lock_);

  const Clock clock_;
  const bool console_;
  mutable platform::Mutex lock_;  // the log lock
  int fd_ GUARDED_BY(lock_) = kNoLog;
  std::string gatePath_ GUARDED_BY(lock_);
  std::string openName_ GUARDED_BY(lock_);
};

// OpenGateLog / CloseGateLog on a bare path, for callers that keep their own handle.
int OpenGateLog(std::string_view windowsPath);
void CloseGateLog(int handle);

// WriteStartError: replaces the content of "c:\tevogate.err" with text (no line end
// added). Fails silently; the file is replaced whole, never left half-written.
void WriteStartError(std::string_view text);

}  // namespace tevo::gateway
