/*
 * Formats and appends the lines of the two logs. Open has to come first; after that Frame and
 * Event may be called from several threads, since one mutex guards both streams. Each line is
 * flushed at once, so the logs are current even if the process dies.
 */
#include "tools/halvik-sim/journal.h"

#include <cstdio>
#include <ctime>

#include "tools/halvik-sim/config.h"

namespace tevo::tools::halvik {

namespace {
constexpr std::size_t kPasswordAt = 18;  // GatePassword in the logon request layout
}

std::string TimeStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool Journal::Open(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  frames_.open(layout::FramesLog(dir), std::ios::app | std::ios::binary);
  events_.open(layout::EventLog(dir), std::ios::app | std::ios::binary);
  return frames_.good() && events_.good();
}

void Journal::Frame(const FrameNote& f) {
  // A message shorter than two bytes is padded, so an empty one is logged as type "..".
  std::string code(f.message.substr(0, 2));
  code.resize(2, '.');
  // The gateway password of logon and logoff requests (and the fast logon) never reaches
  // the log.
  bool secret = code == "10" || code == "12" || code == "14" || code == "16" || code == "80";
  std::string head;
  // Yields 126 characters for offsets 2 to 127 whatever the message length; missing bytes, blanks
  // and unprintable ones show as '.', which keeps the line free of stray separators.
  for (std::size_t i = 2; i < 128; ++i) {
    auto c = i < f.message.size() ? static_cast<unsigned char>(f.message[i]) : 0;
    // Masks offsets 18 to 25 including padding, so not even the password's length shows.
    if (secret && i >= kPasswordAt && i < kPasswordAt + 8) c = '*';
    head += (c >= 0x21 && c <= 0x7E) ? static_cast<char>(c) : '.';
  }
  // Done after the secret test, which needs the code as received.
  for (char& c : code)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) c = '.';
  std::string line = TimeStamp() + " " + std::string(f.server) + " c" + std::to_string(f.conn) +
                     (f.sent ? " TX" : " RX") + " type=" + code + " zip=" +
                     std::string(1, (f.zipFlag >= 0x21 && f.zipFlag <= 0x7E) ? f.zipFlag : '.') +
                     " pkg=" + std::to_string(f.pkgSize) + " plain=" +
                     std::to_string(f.plainSize) + " head=" + head;
  if (!f.fault.empty()) line += " fault=" + std::string(f.fault);
  std::lock_guard lock(mutex_);
  frames_ << line << '\n';
  frames_.flush();
}

void Journal::Event(std::string_view server, std::string_view text) {
  std::lock_guard lock(mutex_);
  events_ << TimeStamp() << ' ' << server << ' ' << text << '\n';
  events_.flush();
}

}  // namespace tevo::tools::halvik
