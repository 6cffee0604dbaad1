#pragma once
// The folders and files of a site install and its registry values, put in place as one
// transaction (platform/file_transaction.h): a crash at any moment leaves the old site or
// the new one once the next install or the gateway's start has recovered the journal, and a
// failure leaves the machine as it was.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tevo::tools::init {

class InstallPlan {
 public:
  InstallPlan() = default;
  InstallPlan(const InstallPlan&) = delete;
  InstallPlan& operator=(const InstallPlan&) = delete;

  void AddFolder(const std::filesystem::path& folder);
  void AddFile(const std::filesystem::path& target, std::string bytes, mode_t mode = 0644);
  // REGEDIT4 text imported into the registry as the transaction's last step.
  void ImportRegistry(std::string regeditText);

  // Creates the folders and commits every file and the registry values together. On
  // failure the folders it made are removed again and error says why.
  bool Apply(std::string& error);

  const std::vector<std::filesystem::path>& targets() const { return targets_; }

 private:
  struct File {
    std::filesystem::path target;
    std::string bytes;
    mode_t mode;
  };

  std::vector<std::filesystem::path> folders_;
  std::vector<File> files_;
  std::vector<std::filesystem::path> targets_;
  std::string registryText_;
  bool hasImport_ = false;
};

}  // namespace tevo::tools::init
