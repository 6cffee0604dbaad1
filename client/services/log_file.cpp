/*
 * Writes log lines, one whole line per call, to files that several threads and processes may
 * share. WriteMessageV and WriteFormatV fill the format, decide on the time stamp and cut the text
 * on a GBK character boundary, then both hand the result to AppendLine. AppendLine alone takes the
 * lock and touches the file; the stamp text is made under that lock, the rest before it.
 */
#include "client/services/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "client/services/texts.h"
#include "platform/fileutil.h"
#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::client::logfile {

namespace fs = std::filesystem;
namespace text = services::text;
using platform::fileutil::FileLock;
using platform::fileutil::UniqueFd;

std::size_t GbkPrefix(std::string_view s, std::size_t max) {
  std::size_t i = 0;
  while (i < s.size()) {
    // A lead byte counts with its partner, so the cut falls before the pair: with max 1022 and a
    // lead byte at index 1021 the result is 1021. A lead byte that ends s has no partner and
    // counts as one.
    const std::size_t step = platform::IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return i;
}

fs::path ProgramLogFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An empty path makes AppendLine return -1, so nothing is logged when the link cannot be read.
  if (ec || !exe.has_parent_path()) return {};
  return exe.parent_path() / text::kLogFolder;
}

fs::path LogMutexPath() { return platform::MachinePrefix() / (std::string(text::kLogMutexName) + ".mutex"); }

namespace {

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, text::kLogTimeFormat, &local);
  return std::string(buf) + text::kLogTimeSeparator;
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  // The first pass runs on a copy because vsnprintf uses up the list and the second pass needs it
  // unread. A result of 1100 bytes or more takes that second pass, as the terminator must fit too.
  va_copy(copy, args);
  char small[1100];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

bool TakesStamp(std::string_view message) {
  return !message.empty() && message.substr(0, std::strlen(text::kLogNoStampPrefix)) != text::kLogNoStampPrefix;
}

int AppendLine(const fs::path& folder, const char* logName, bool stamp, std::string_view message) {
  if (folder.empty() || logName == nullptr) return -1;
  // The named mutex: an exclusive flock on its lock file, a new open file each time so
  // that threads of this process exclude each other as other processes do.
  FileLock lock(LogMutexPath(), FileLock::Mode::Exclusive);
  if (!lock.ok()) return -1;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string file = platform::NativePathString(folder.string() + "/" + logName + text::kLogFileSuffix);
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return -1;
  std::string line;
  if (stamp) line = Stamp();
  line.append(message);
  line += text::kLogLineEnd;
  // One write per line: with O_APPEND the line lands whole at the end.
  if (!platform::fileutil::WriteAll(fd.get(), line)) return -1;
  // release() gives up ownership so that the descriptor is closed once, here, where a failing
  // close can still be reported as -1.
  return ::close(fd.release()) == 0 ? 0 : -1;
}

int WriteMessageV(const fs::path& folder, const char* logName, const char* format, va_list args) {
  if (format == nullptr) return -1;
  std::string message = Format(format, args);
  message.resize(GbkPrefix(message, kMaxMessage));
  return AppendLine(folder, logName, TakesStamp(message), message);
}

int WriteFormatV(const fs::path& folder, const char* logName, const char* format, va_list args) {
  if (format == nullptr) return -1;
  const bool stamp = TakesStamp(format);
  std::string message = Format(format, args);
  // A stamp of 14 digits and "--" plus the two line-end bytes make fixed 18, which leaves 1006
  // bytes for the message.
  const std::size_t fixed = (stamp ? Stamp().size() : 0) + std::strlen(text::kLogLineEnd);
  message.resize(GbkPrefix(message, kMaxLine - fixed));
  return AppendLine(folder, logName, stamp, message);
}

}  // namespace tevo::client::logfile
