#pragma once
// A set of folders and files put in place together: each file is first written whole
// beside its target, then all are renamed into place; a file that was there is kept aside
// until Finish(). Undo() (also run by the destructor unless Finish() was called) puts
// every old file back and removes every new file and folder, so a failed install leaves
// the machine as it was.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tevo::tools::init {

class InstallPlan {
 public:
  InstallPlan() = default;
  ~InstallPlan();
  InstallPlan(const InstallPlan&) = delete;
  InstallPlan& operator=(const InstallPlan&) = delete;

  void AddFolder(const std::filesystem::path& folder);
  void AddFile(const std::filesystem::path& target, std::string bytes, mode_t mode = 0644);

  // Creates the folders, writes every file beside its target and renames them all into
  // place. On failure everything done is undone and error says why.
  bool Apply(std::string& error);
  // Reverts a successful Apply (a later step of the install failed).
  void Undo();
  // Keeps the new files and drops the old ones set aside.
  void Finish();

  const std::vector<std::filesystem::path>& targets() const { return targets_; }

 private:
  struct File {
    std::filesystem::path target;
    std::string bytes;
    mode_t mode;
    std::filesystem::path temp;    // written beside the target
    std::filesystem::path backup;  // the old file, set aside; empty when there was none
    bool placed = false;
  };

  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> createdFolders_;  // in creation order
  std::vector<File> files_;
  std::vector<std::filesystem::path> targets_;
  bool finished_ = false;
};

}  // namespace tevo::tools::init
