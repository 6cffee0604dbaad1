/*
 * Keeps one path in a fixed buffer and reopens that file for each piece of text, so SetPath has to
 * come before Append can write.
 */
#include "gateway/service/text_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tevo::gateway {

void TextAppender::SetPath(std::string_view nativePath) {
  const std::size_t n = nativePath.size() < kPathCap - 1 ? nativePath.size() : kPathCap - 1;
  for (std::size_t i = 0; i < n; ++i) path_[i] = nativePath[i];
  path_[n] = '\0';
}

bool TextAppender::Append(std::string_view text) const {
  if (path_[0] == '\0') return false;
  const int fd = ::open(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  // write may take just part of the text; the loop goes on from the first unwritten byte and
  // retries after EINTR.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

}  // namespace tevo::gateway
