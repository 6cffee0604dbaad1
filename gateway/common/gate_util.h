#pragma once
// Small helpers the whole gateway shares: code comparison, the two time-stamp texts and
// the text and file helpers.

#include <cstddef>
#include <ctime>
#include <string_view>

namespace tevo::gateway {

// Codes (operator, group, site) compare on their first 8 bytes after padding each to 8
// with spaces and upper-casing ASCII letters (GBK-aware: trail bytes are left alone).
// 0 when equal, else <0 / >0 as memcmp of the two normalised forms.
int CompareCode(std::string_view a, std::string_view b);
// The same for NUL-terminated codes (a null pointer counts as empty).
int CompareCode(const char* a, const char* b);

inline constexpr std::size_t kDayStampLen = 8;    // "%04d%02d%02d"
inline constexpr std::size_t kTimeStampLen = 14;  // "%04d%02d%02d%02d%02d%02d"

// The current local time.
std::tm LocalNow();

// Fill out (room for at least 9 / 15 bytes) from the current local time.
void MakeDayStamp(char* out);
void MakeTimeStamp(char* out);
// The same from a given local time.
void MakeDayStamp(char* out, const std::tm& local);
void MakeTimeStamp(char* out, const std::tm& local);

// Removes blanks and tabs at both ends, in place.
void TrimBlanks(char* text);
// Removes trailing blanks, in place.
void CutTrailingSpaces(char* text);
// 1 when the (Windows-form) path names an existing file or folder, else 0.
int FileExists(std::string_view windowsPath);
// Size in bytes of the file, 0 when it cannot be examined.
long long FileSize(std::string_view windowsPath);

}  // namespace tevo::gateway
