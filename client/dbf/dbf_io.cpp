/*
 * Supplies the header's date bytes and full transfers at explicit offsets, which neither use nor
 * move the descriptor's own file position.
 */
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "client/dbf/dbf_format.h"

namespace tevo::client::dbf {

void TodayBytes(std::uint8_t out[3]) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900, so 2024 gives 124 and is stored as 24.
  out[0] = static_cast<std::uint8_t>(local.tm_year % 100);
  out[1] = static_cast<std::uint8_t>(local.tm_mon + 1);
  out[2] = static_cast<std::uint8_t>(local.tm_mday);
}

bool ReadAt(int fd, void* buf, std::size_t size, long long offset) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file here, so a partly filled buffer is reported as failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteAt(int fd, const void* buf, std::size_t size, long long offset) {
  const auto* p = static_cast<const char*>(buf);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    // An interrupted call wrote nothing, so it is repeated with the same position and size.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace tevo::client::dbf
