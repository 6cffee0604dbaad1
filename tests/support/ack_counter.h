#pragma once
// An 8-byte counter file shared by a test and a writer program it kills at random moments:
// the writer maps the file and stores into it after each whole step, so the count survives
// the kill; the test sets it before the run and reads it after.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"

namespace tevo::testing {

// The writer's side: the mapped counter, or nullptr (with a message) when the file cannot
// be mapped. The mapping stays until the process ends.
inline long long* MapAckCounter(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (fd >= 0) ::close(fd);
  if (map == MAP_FAILED) {
    std::perror(path);
    return nullptr;
  }
  return static_cast<long long*>(map);
}

// The test's side.
inline void SetAckCounter(const std::filesystem::path& path, long long n) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&n), sizeof n);
}
// -1 when the file does not hold a counter.
inline long long ReadAckCounter(const std::filesystem::path& path) {
  const std::string raw = ReadAll(path);
  long long n = -1;
  if (raw.size() == sizeof n) std::memcpy(&n, raw.data(), sizeof n);
  return n;
}

}  // namespace tevo::testing
