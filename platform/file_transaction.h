#pragma once
// A set of whole-file replacements that take effect together,
// whatever process dies when. A journal beside the files says what is under way:
//   "prepare" - new files are being written beside their targets; nothing is in place yet:
//               recovery removes them (roll back);
//   "commit"  - every new file is written and flushed: recovery renames the rest into place
//               (roll forward).
// The journal itself is replaced atomically, so it is always one of these whole. Whoever
// finds a journal (the next install, or the gateway at start) calls Recover before reading
// any of the files.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tevo::platform {

// The journal of a site install in the machine's prefix, which the installer and the
// gateway's start-up both recover.
std::filesystem::path InstallJournalPath();

class FileTransaction {
 public:
  explicit FileTransaction(std::filesystem::path journal);
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // A file to replace (or create) whole; its folder must exist when Commit runs.
  void AddFile(const std::filesystem::path& target, std::string bytes, mode_t mode = 0644);
  // Writes everything and puts it in place. false with error when nothing was changed (the
  // new files are removed); once the commit record is down, a failure to rename is finished
  // by Recover and Commit reports it.
  bool Commit(std::string& error);

  enum class Outcome { Nothing, RolledBack, Completed, Failed };
  // Finishes or undoes what a journal left. Failed leaves the journal for the next try.
  static Outcome Recover(const std::filesystem::path& journal, std::string& error);

 private:
  struct File {
    std::filesystem::path target;
    std::string bytes;
    mode_t mode;
  };
  std::filesystem::path journal_;
  std::vector<File> files_;
};

}  // namespace tevo::platform
