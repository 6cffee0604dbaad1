#include "gateway/service/gate_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "gateway/common/gate_util.h"
#include "gateway/service/service_texts.h"
#include "platform/fileutil.h"
#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::gateway {
namespace {

void PrintConsole(std::string_view text) {
  // Plain text: the console shows it up to a NUL, converted when it is a terminal.
  text = text.substr(0, text.find('\0'));
  if (::isatty(STDOUT_FILENO)) {
    const std::string shown = platform::GbkToConsole(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
}

}  // namespace

int OpenGateLog(std::string_view windowsPath) {
  const std::string native = platform::NativePathString(windowsPath);
  const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return kBadLog;
  // Deny-write sharing: an advisory write lock that other writers which ask will see.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_SETLK, &lock);
  return fd;
}

void CloseGateLog(int handle) {
  if (handle >= 0) ::close(handle);
}

GateLog::GateLog() : GateLog(nullptr, true) {}

GateLog::GateLog(Clock clock, bool console)
    : clock_(clock ? std::move(clock) : Clock(LocalNow)), console_(console) {}

GateLog::~GateLog() { Close(); }

int GateLog::Open(std::string_view gatePath, std::string_view windowsPath) {
  platform::MutexLock guard(lock_);
  CloseGateLog(fd_);
  gatePath_.assign(gatePath);
  openName_.assign(windowsPath.substr(0, kLogNameCap - 1));
  fd_ = OpenGateLog(openName_);
  return fd_;
}

void GateLog::Close() {
  platform::MutexLock guard(lock_);
  CloseGateLog(fd_);
  fd_ = kNoLog;
  openName_.clear();
}

int GateLog::handle() const {
  platform::MutexLock guard(lock_);
  return fd_;
}

std::string GateLog::openName() const {
  platform::MutexLock guard(lock_);
  return openName_;
}

std::string GateLog::DayLogName(const std::tm& local) const {
  platform::MutexLock guard(lock_);
  return DayLogNameLocked(local);
}

std::string GateLog::DayLogNameLocked(const std::tm& local) const {
  char day[kDayStampLen + 1];
  MakeDayStamp(day, local);
  std::string name = gatePath_;
  name += texts::kDayLogPrefix;
  name += day;
  name += texts::kDayLogSuffix;
  return name.substr(0, kLogNameCap - 1);
}

void GateLog::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void GateLog::WriteV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char text[kLogTextCap];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof text) {
    va_end(again);
    WriteText(std::string_view(text, static_cast<std::size_t>(n)));
    return;
  }
  // Too long for the buffer: formatted whole so that the cut keeps the text's line end.
  std::string whole(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(whole.data(), whole.size(), format, again);
  va_end(again);
  whole.resize(static_cast<std::size_t>(n));
  WriteText(whole);
}

void GateLog::WriteText(std::string_view text) {
  platform::MutexLock guard(lock_);
  WriteLocked(text);
}

namespace {

// Copies text into out (capacity cap), cut to fit; a cut text keeps its "\r\n" so that the
// next line starts on its own. The bytes written.
std::size_t CopyCut(std::string_view text, char* out, std::size_t cap) {
  if (text.size() <= cap) {
    text.copy(out, text.size());
    return text.size();
  }
  const bool crlf = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n" && cap >= 2;
  const std::size_t keep = crlf ? cap - 2 : cap;
  text.copy(out, keep);
  if (!crlf) return keep;
  out[keep] = '\r';
  out[keep + 1] = '\n';
  return cap;
}

}  // namespace

void GateLog::WriteLocked(std::string_view text) {
  if (console_) {
    char shown[kLogTextCap];
    PrintConsole(std::string_view(shown, CopyCut(text, shown, sizeof shown - 1)));
  }
  if (fd_ == kNoLog) return;

  const std::tm now = clock_();
  const std::string dayName = DayLogNameLocked(now);
  if (dayName != openName_) {
    CloseGateLog(fd_);
    openName_ = dayName;
    fd_ = OpenGateLog(openName_);
  }
  if (fd_ < 0) return;

  char line[kLogLineCap];
  MakeTimeStamp(line, now);
  line[kTimeStampLen] = '-';
  const std::size_t prefix = kTimeStampLen + 1;
  const std::size_t len = prefix + CopyCut(text, line + prefix, sizeof line - prefix);
  (void)platform::fileutil::WriteAll(fd_, std::string_view(line, len));
}

void WriteStartError(std::string_view text) {
  namespace fs = std::filesystem;
  const std::string native = platform::NativePathString(texts::kStartErrorFile);
  std::error_code ec;
  fs::remove(native, ec);
  // Written beside it and renamed over, so the file holds the whole last reason or none.
  const std::string temp = native + ".~tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool ok = platform::fileutil::WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), native.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace tevo::gateway
