#pragma once
// The table serial number: a process-wide count of table saves, kept as decimal text in
// "data\Serial.dat" and written back after every save of a table.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace tevo::gateway::store {

// Reads the serial file (Windows-form path): at most 9 characters of decimal text.
// Returns 1 with *value set, or -1 when the file is missing (*value = 0).
int ReadSerial(std::string_view windowsPath, std::int32_t* value);

// Writes value as "%d" without line end, whole or not at all. Returns 1, or 0 on failure.
int WriteSerial(std::string_view windowsPath, std::int32_t value);

// The counter and its file under the serial lock.
class TableSerial {
 public:
  explicit TableSerial(std::string windowsPath);
  TableSerial(const TableSerial&) = delete;
  TableSerial& operator=(const TableSerial&) = delete;

  // Reads the file into the counter (a missing file gives 0); returns the value.
  std::int32_t Read() EXCLUDES(lock_);
  // Adds one and writes the file; returns the new value.
  std::int32_t Increment() EXCLUDES(lock_);
  std::int32_t Value() const EXCLUDES(lock_);

 private:
  const std::string path_;
  mutable platform::Mutex lock_;  // the serial lock: the counter and its file
  std::int32_t value_ GUARDED_BY(lock_) = 0;
};

}  // namespace tevo::gateway::store
