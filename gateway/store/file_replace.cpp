/*
 * Reads table files whole and replaces them through a temporary file and a rename. In ReplaceFile
 * each step up to the rename runs only if those before it succeeded, and the first failure sets
 * the error text. A failure after the temporary file is open removes it again.
 */
#include "gateway/store/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/fileutil.h"

namespace tevo::gateway::store {
namespace {

using platform::fileutil::UniqueFd;

std::string Why(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

bool ReadWholeFile(const std::filesystem::path& file, std::string* bytes) {
  bytes->clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    bytes->clear();
    return false;
  }
  return true;
}

bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
  const std::filesystem::path temp = file.string() + ".tmp";
  // A table holds password digests: readable by the gateway's account only, unless the file
  // it replaces had other rights.
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    *error = Why("create");
    return false;
  }
  bool ok = platform::fileutil::WriteAll(fd.get(), bytes);
  if (!ok) *error = Why("write");
  // The data has to be on disk before the rename, or a crash could leave the table's name on an
  // incomplete file.
  if (ok && ::fsync(fd.get()) != 0) {
    ok = false;
    *error = Why("fsync");
  }
  // release gives up ownership, so the destructor does not close the descriptor a second time;
  // close itself can still report a write error.
  if (::close(fd.release()) != 0 && ok) {
    ok = false;
    *error = Why("close");
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    *error = Why("rename");
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  const std::filesystem::path dir =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure here does not change the result.
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace tevo::gateway::store
