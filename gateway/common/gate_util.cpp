#include "gateway/common/gate_util.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::gateway {
namespace {

constexpr std::size_t kCodeLen = 8;

// The padded, upper-cased 8-byte form of a code.
void NormaliseCode(std::string_view code, unsigned char (&out)[kCodeLen]) {
  std::memset(out, ' ', kCodeLen);
  const std::size_t n = code.size() < kCodeLen ? code.size() : kCodeLen;
  bool trail = false;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(code[i]);
    if (trail) {
      trail = false;
    } else if (platform::IsGbkLeadByte(c)) {
      trail = true;
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(c - 'a' + 'A');
    }
    out[i] = c;
  }
}

std::string_view UpToNul(const char* text, std::size_t max) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return {text, n};
}

}  // namespace

int CompareCode(std::string_view a, std::string_view b) {
  unsigned char na[kCodeLen];
  unsigned char nb[kCodeLen];
  NormaliseCode(a, na);
  NormaliseCode(b, nb);
  return std::memcmp(na, nb, kCodeLen);
}

int CompareCode(const char* a, const char* b) {
  return CompareCode(UpToNul(a, kCodeLen), UpToNul(b, kCodeLen));
}

// Writes value as width zero-filled decimal digits ("%0<width>d" of a field in range).
char* PutDigits(char* out, int value, int width) {
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void MakeDayStamp(char* out, const std::tm& t) {
  out = PutDigits(out, t.tm_year + 1900, 4);
  out = PutDigits(out, t.tm_mon + 1, 2);
  out = PutDigits(out, t.tm_mday, 2);
  *out = '\0';
}

void MakeTimeStamp(char* out, const std::tm& t) {
  MakeDayStamp(out, t);
  out += kDayStampLen;
  out = PutDigits(out, t.tm_hour, 2);
  out = PutDigits(out, t.tm_min, 2);
  out = PutDigits(out, t.tm_sec, 2);
  *out = '\0';
}

void MakeDayStamp(char* out) { MakeDayStamp(out, LocalNow()); }
void MakeTimeStamp(char* out) { MakeTimeStamp(out, LocalNow()); }

void TrimBlanks(char* text) {
  if (text == nullptr) return;
  std::size_t start = 0;
  while (text[start] == ' ' || text[start] == '\t') ++start;
  std::size_t end = std::strlen(text + start) + start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
}

void CutTrailingSpaces(char* text) {
  if (text == nullptr) return;
  std::size_t end = std::strlen(text);
  while (end > 0 && text[end - 1] == ' ') --end;
  text[end] = '\0';
}

int FileExists(std::string_view windowsPath) {
  struct stat st {};
  return ::stat(platform::NativePathString(windowsPath).c_str(), &st) == 0 ? 1 : 0;
}

long long FileSize(std::string_view windowsPath) {
  struct stat st {};
  if (::stat(platform::NativePathString(windowsPath).c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_size);
}

}  // namespace tevo::gateway
