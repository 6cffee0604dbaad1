/*
 * Carries out an install as one reversible step. AddFolder and AddFile only queue work; Apply then
 * makes the folders, writes the temporary files and renames them, noting each step in the File
 * entries and createdFolders_ as it happens. Undo works from those notes, so it can stop an Apply
 * at any point. finished_ tells the destructor that the outcome is settled, by either Undo or
 * Finish.
 */
#include "tools/tevoinit/install_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fileutil.h"

namespace tevo::tools::init {
namespace {

namespace fs = std::filesystem;
namespace fileutil = platform::fileutil;

// The process id keeps two running installers apart. With id 1234, "a.conf" is written as
// "a.conf.~tevoinit1234" and the old file waits as "a.conf.~tevoinit1234.old", both in the
// target's folder, where a rename stays on one file system.
std::string Suffix() { return ".~tevoinit" + std::to_string(::getpid()); }

bool WriteTemp(const fs::path& temp, const std::string& bytes, mode_t mode, std::string& error) {
  // O_EXCL refuses a name that already exists. A target queued twice therefore fails here, on its
  // second temporary file.
  fileutil::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) {
    error = "cannot create " + temp.string() + ": " + std::strerror(errno);
    return false;
  }
  // The umask can narrow the mode given to open, so fchmod sets it exactly: 0755 under umask 077
  // would end as 0700. The data are synced before the rename makes them visible. close is checked
  // because it can report a late write error, and release keeps the descriptor from being closed
  // twice.
  if (::fchmod(fd.get(), mode) != 0 || !fileutil::WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0) {
    // The message is built before unlink, which may change errno.
    error = "cannot write " + temp.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Syncs the folder entry, so that a rename lasts through a crash. This is a best effort: failures
// are ignored.
void SyncFolder(const fs::path& folder) {
  fileutil::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

InstallPlan::~InstallPlan() {
  if (!finished_) Undo();
}

void InstallPlan::AddFolder(const fs::path& folder) { folders_.push_back(folder); }

void InstallPlan::AddFile(const fs::path& target, std::string bytes, mode_t mode) {
  files_.push_back(File{target, std::move(bytes), mode, {}, {}, false});
  targets_.push_back(target);
}

bool InstallPlan::Apply(std::string& error) {
  // Folders: every missing component is made and remembered.
  std::vector<fs::path> wanted = folders_;
  // The folder of each file is made as well, so it need not be added separately. A target needs a
  // folder part, as an empty parent fails the check below.
  for (const File& f : files_) wanted.push_back(f.target.parent_path());
  for (const fs::path& folder : wanted) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until something exists. If only /a is there, /a/b/c collects /a/b/c and /a/b, and the
    // reverse loop makes /a/b first. The parent of the root is the root itself, hence the extra
    // break.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // EEXIST is no error: "/a/b/" is listed both with and without its final slash, so the second
      // mkdir meets the folder just made.
      if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create folder " + it->string() + ": " + std::strerror(errno);
        Undo();
        return false;
      }
      createdFolders_.push_back(*it);
    }
    if (!fs::is_directory(folder, ec)) {
      error = folder.string() + " is not a folder";
      Undo();
      return false;
    }
  }
  // Every file whole beside its target first.
  const std::string suffix = Suffix();
  for (File& f : files_) {
    std::error_code ec;
    // Refused before a target has been touched; rename would set a whole folder aside as if it
    // were an old file.
    if (fs::is_directory(f.target, ec)) {
      error = f.target.string() + " is a folder";
      Undo();
      return false;
    }
    f.temp = f.target.string() + suffix;
    if (!WriteTemp(f.temp, f.bytes, f.mode, error)) {
      // WriteTemp leaves nothing of its own behind, and the name may belong to a file that was
      // there before, so Undo must not remove it.
      f.temp.clear();
      Undo();
      return false;
    }
  }
  // Then all into place, old files set aside.
  for (File& f : files_) {
    std::error_code ec;
    if (fs::exists(f.target, ec)) {
      fs::path backup = f.target.string() + suffix + ".old";
      if (::rename(f.target.c_str(), backup.c_str()) != 0) {
        error = "cannot set aside " + f.target.string() + ": " + std::strerror(errno);
        Undo();
        return false;
      }
      // Noted once the old file has really moved. If the next rename fails, Undo knows from this
      // to move it back.
      f.backup = backup;
    }
    if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
      error = "cannot put " + f.target.string() + " in place: " + std::strerror(errno);
      Undo();
      return false;
    }
    f.temp.clear();
    f.placed = true;
    SyncFolder(f.target.parent_path());
  }
  return true;
}

// Each note is cleared once handled, so a second call finds nothing to do. The new file goes
// before its backup returns to the same name.
void InstallPlan::Undo() {
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    File& f = *it;
    if (!f.temp.empty()) {
      ::unlink(f.temp.c_str());
      f.temp.clear();
    }
    if (f.placed) {
      ::unlink(f.target.c_str());
      f.placed = false;
    }
    if (!f.backup.empty()) {
      ::rename(f.backup.c_str(), f.target.c_str());
      f.backup.clear();
    }
  }
  // Newest first, so children go before parents. rmdir refuses a folder that is not empty, so one
  // that has gained other files stays.
  for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
  createdFolders_.clear();
  finished_ = true;
}

// The point of no return: `placed` stays set, so an Undo after this would remove the new files
// with no old ones to put back.
void InstallPlan::Finish() {
  for (File& f : files_) {
    if (!f.backup.empty()) ::unlink(f.backup.c_str());
    f.backup.clear();
  }
  finished_ = true;
}

}  // namespace tevo::tools::init
