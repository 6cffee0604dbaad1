#pragma once
// Daily log files of the client programs: "<program folder>/log/<name>.Log", one line per
// call, serialised among all threads and processes of the machine by an flock on the
// lock file that stands for the named mutex "TEVO2000".

#include <cstdarg>
#include <filesystem>
#include <string_view>

namespace tevo::client::logfile {

// Longest message of the const-format form, and longest line of the char-format form.
inline constexpr std::size_t kMaxMessage = 1022;
inline constexpr std::size_t kMaxLine = 1024;

// The folder of the running program's file followed by "log"; empty when it is unknown.
std::filesystem::path ProgramLogFolder();
// The lock file of the log writers in the machine's prefix.
std::filesystem::path LogMutexPath();

// Appends one line to "<folder>/<logName>.Log" (the folder is created when missing):
// the stamp "%Y%m%d%H%M%S--" when stamp is set, the message, "\r\n". 0 written, -1 not.
int AppendLine(const std::filesystem::path& folder, const char* logName, bool stamp, std::string_view message);

// WriteLog with a const format: the filled format cut to 1022 characters is the message;
// it has a stamp unless it is empty or starts with "*****".
int WriteMessageV(const std::filesystem::path& folder, const char* logName, const char* format, va_list args);
// WriteLog with a char* format: the stamp unless the format is empty or starts with
// "*****", then the filled format; the whole line is cut to 1024 bytes.
int WriteFormatV(const std::filesystem::path& folder, const char* logName, const char* format, va_list args);

// True when a line of this message carries the time stamp: not for an empty message or
// one starting with "*****".
bool TakesStamp(std::string_view message);

// Length of the longest prefix of s of at most max bytes that ends on a GBK character.
std::size_t GbkPrefix(std::string_view s, std::size_t max);

}  // namespace tevo::client::logfile
