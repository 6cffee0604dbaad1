#pragma once
// Small file helpers shared by the profile and registry layers: whole-file reads, atomic
// replacement (temporary file, fsync, rename) and advisory locks held by RAII.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace tevo::platform::fileutil {

// An open file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Holds flock(2) on a file or folder until destroyed. Locks belong to the open file, so
// threads of one process exclude each other as processes do.
class FileLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Locks path (created when missing unless it is a folder). ok() tells whether it worked.
  FileLock(const std::filesystem::path& path, Mode mode, bool folder = false) {
    const int flags = folder ? (O_RDONLY | O_DIRECTORY | O_CLOEXEC) : (O_RDWR | O_CREAT | O_CLOEXEC);
    fd_.reset(::open(path.c_str(), flags, 0644));
    if (!fd_.valid()) {
      error_ = std::strerror(errno);
      return;
    }
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    int r;
    do {
      r = ::flock(fd_.get(), op);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      error_ = std::strerror(errno);
      fd_.reset();
    }
  }
  bool ok() const { return fd_.valid(); }
  const std::string& error() const { return error_; }

 private:
  UniqueFd fd_;
  std::string error_;
};

enum class ReadResult { Ok, Missing, Failed };

// Reads the whole file into out.
inline ReadResult ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error = nullptr) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
    if (error) *error = std::strerror(errno);
    return ReadResult::Failed;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      return ReadResult::Failed;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return ReadResult::Ok;
}

// Writes all of data, restarting after signals; false (errno set when write set it) on a
// failure or on a write that takes nothing.
inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces path with content atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over path, so readers see the old or the new file whole.
// The file keeps its permission bits (new files get newMode, 0644 unless said). On failure
// *error (when given) says why.
inline bool ReplaceFile(const std::filesystem::path& path, std::string_view content,
                        std::string* error = nullptr, mode_t newMode = 0644) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkstemp(tmpl.data()));
  if (!fd.valid()) {
    if (error != nullptr)
      *error = std::string("cannot create a temporary file in ") + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0;
  if (ok) {
    ok = ::close(fd.release()) == 0;
  }
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error != nullptr) *error = "cannot replace " + path.string() + ": " + std::strerror(errno);
    ::unlink(tmpl.c_str());
    return false;
  }
  // Make the rename itself durable.
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.valid()) ::fsync(dirFd.get());
  return true;
}

}  // namespace tevo::platform::fileutil
