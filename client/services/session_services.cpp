// Registry values, transfer timing, log files and system error texts of a session.
#include "tobrin/session_services.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "client/services/log_file.h"
#include "client/services/registry_values.h"
#include "client/services/system_messages.h"
#include "client/services/texts.h"
#include "platform/sync.h"

namespace tevo::client {

namespace text = services::text;

// The latest rate line, kept across calls: the logging EndTimer writes it again when its type
// builds no line.
std::string SessionServices::m_Rate;

namespace {

// Guards m_Rate, which all sessions of the process share.
std::mutex& RateMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

int SessionServices::GetPublicRegistValue(const std::string& name) {
  return regvalues::ReadNumber(text::kPublicKey, name);
}

void SessionServices::SetPublicRegistValue(const std::string& name, int value) {
  regvalues::WriteNumber(text::kPublicKey, name, value);
}

// While m_strProductId is empty this reads the public key, because PrivateKey then adds nothing.
int SessionServices::GetPrivateRegistValue(const std::string& name) {
  return regvalues::ReadNumber(regvalues::PrivateKey(m_strProductId), name);
}

void SessionServices::SetPrivateRegistValue(const std::string& name, int value) {
  regvalues::WriteNumber(regvalues::PrivateKey(m_strProductId), name, value);
}

void SessionServices::StartTimer(_timeb& t) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  t.time = now.tv_sec;
  // Nanoseconds are cut, not rounded: 1999999 becomes 1 millisecond.
  t.millitm = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

void SessionServices::TimeMinus(_timeb start, _timeb end, float& seconds) {
  // Whole days drop out, so a gap of 90000 seconds counts as 3600. The millisecond part may be
  // negative and then corrects the whole seconds: 10.900 to 12.100 gives 2 - 0.8 = 1.2.
  const std::int64_t whole = (end.time - start.time) % 86400;  // keeps the sign
  seconds = static_cast<float>(whole) + static_cast<float>(static_cast<int>(end.millitm) - start.millitm) / 1000.0f;
}

void SessionServices::TimeMinus(_timeb start, _timeb end, std::chrono::seconds& span) {
  span = std::chrono::seconds(end.time - start.time);
}

void SessionServices::OnTransferTimed(float, int, int) {}

// Reports the time without a log line and leaves m_fTotalSeconds as it was.
void SessionServices::EndTimer(_timeb start, int type, int bytes) {
  _timeb now;
  StartTimer(now);
  float seconds = 0;
  TimeMinus(start, now, seconds);
  OnTransferTimed(seconds, type, bytes);
}

void SessionServices::EndTimer(_timeb start, int type, int bytes, const char* logName) {
  _timeb now;
  StartTimer(now);
  float seconds = 0;
  TimeMinus(start, now, seconds);
  // For 2048 bytes in 0.5 seconds, k is 2 and the rate is 4 K per second.
  const float k = static_cast<float>(bytes) / 1024.0f;
  // A rate over no time at all is shown as 0.
  auto rate = [k](float over) { return over != 0.0f ? k / over : 0.0f; };
  char line[256];
  line[0] = '\0';
  switch (type) {
    case kTimerDownload:
      std::snprintf(line, sizeof line, text::kRateDownload, k, rate(seconds), seconds);
      break;
    case kTimerUpload:
      std::snprintf(line, sizeof line, text::kRateUpload, k, rate(seconds), seconds);
      break;
    case kTimerSummary:
      // The average runs over m_fTotalSeconds, the sum of the earlier logged timings, not over
      // this call's seconds: 10240 bytes after timings of 2 and 3 seconds give 10 / 5 = 2.
      std::snprintf(line, sizeof line, text::kRateSummary, k, seconds, rate(m_fTotalSeconds));
      break;
    default:
      break;
  }
  std::string written;
  {
    // Setting and copying happen under one lock, so written holds one complete line; the file is
    // written after the lock is released.
    std::lock_guard<std::mutex> lock(RateMutex());
    if (line[0] != '\0') m_Rate = line;
    written = m_Rate;
  }
  logfile::AppendLine(logfile::ProgramLogFolder(), logName, logfile::TakesStamp(written), written);
  // A summary's own span stays out of the sum, so it does not enter later averages.
  if (type != kTimerSummary) m_fTotalSeconds += seconds;
  OnTransferTimed(seconds, type, bytes);
}

int SessionServices::WriteLog(const char* logName, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = logfile::WriteMessageV(logfile::ProgramLogFolder(), logName, format, args);
  va_end(args);
  return r;
}

// A char* argument selects this overload. The stamp is decided by the unfilled format, whereas the
// const form looks at the filled message.
int SessionServices::WriteLog(const char* logName, char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = logfile::WriteFormatV(logfile::ProgramLogFolder(), logName, format, args);
  va_end(args);
  return r;
}

int SessionServices::GetSysErrMsg(std::string& text, long number) {
  // A negative number asks for the platform layer's last error; text stays untouched when there is
  // no message for the code.
  const std::uint32_t code = number < 0 ? platform::GetLastError() : static_cast<std::uint32_t>(number);
  const char* message = sysmsg::MessageText(code);
  if (message == nullptr) return -1;
  text = message;
  return 0;
}

}  // namespace tevo::client
