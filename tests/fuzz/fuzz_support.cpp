/*
 * Gives the fuzz targets one private folder per process and the means to turn input bytes into
 * files there. The first call that needs the folder creates it, so writing a file needs no earlier
 * setup. Failed setup or writing aborts the process.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tevo::fuzz {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tevo-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string prefix = std::string(made) + "/prefix";
    std::filesystem::create_directories(prefix + "/drive_c");
    ::setenv("TEVO_PREFIX", prefix.c_str(), 1);
    std::string scratch = std::string(made) + "/scratch";
    std::filesystem::create_directories(scratch);
    if (::chdir(scratch.c_str()) != 0) std::abort();
    // The exit handler cannot capture, so it reads this static. Being constructed before the
    // handler is registered, it is destroyed only after the handler has run.
    static std::string root = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    return scratch;
  }();
  return dir;
}

std::string WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string path = ScratchDir() + "/" + std::string(name);
  // Each input reuses the same name, so truncation drops leftovers of a longer predecessor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

// For "a\n--\nb", index 0 gives "a", 1 gives "b" and 2 an empty view. The views point into the
// caller's buffer.
std::string_view Part(std::string_view input, int index) {
  static constexpr std::string_view kSeparator = "\n--\n";
  for (int i = 0; i < index; ++i) {
    const std::size_t at = input.find(kSeparator);
    if (at == std::string_view::npos) return {};
    input.remove_prefix(at + kSeparator.size());
  }
  return input.substr(0, input.find(kSeparator));
}

}  // namespace tevo::fuzz
