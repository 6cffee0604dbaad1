#include "gateway/store/table_serial.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "gateway/store/file_replace.h"
#include "gateway/store/store_texts.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::store {
namespace {

constexpr std::size_t kSerialDigits = 9;

// atoi of the text: blanks, a sign, digits up to the first other character.
std::int32_t ParseSerial(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // At most nine characters arrive here, so the value stays within 999999999 and fits 32 bits;
  // "42x" gives 42 and an empty text gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

int ReadSerial(std::string_view windowsPath, std::int32_t* value) {
  *value = 0;
  std::string bytes;
  if (!ReadWholeFile(platform::NativePath(windowsPath), &bytes)) return -1;
  *value = ParseSerial(std::string_view(bytes).substr(0, kSerialDigits));
  return 1;
}

int WriteSerial(std::string_view windowsPath, std::int32_t value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", value);
  const std::filesystem::path file = platform::NativePath(windowsPath);
  std::string error;
  if (!ReplaceFile(file, std::string_view(text, static_cast<std::size_t>(n)), &error)) {
    platform::LogText(text::kSaveFailed, file.c_str(), error.c_str());
    return 0;
  }
  return 1;
}

TableSerial::TableSerial(std::string windowsPath) : path_(std::move(windowsPath)) {}

std::int32_t TableSerial::Read() {
  platform::MutexLock guard(lock_);
  ReadSerial(path_, &value_);
  return value_;
}

std::int32_t TableSerial::Increment() {
  platform::MutexLock guard(lock_);
  // Wraps like the 32-bit counter it is, without signed overflow.
  value_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(value_) + 1u);
  WriteSerial(path_, value_);
  return value_;
}

std::int32_t TableSerial::Value() const {
  platform::MutexLock guard(lock_);
  return value_;
}

}  // namespace tevo::gateway::store
