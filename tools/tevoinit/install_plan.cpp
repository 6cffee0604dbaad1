/*
 * Collects the folders, files and registry text of an install, then puts them on disk in one go.
 * The Add and Import calls only record; nothing touches the disk until Apply, which makes folders,
 * checks for folders sitting where files belong, and hands every file to one FileTransaction. The
 * registry joins as two more files, so it shares the commit. Each failure exit in Apply first runs
 * the clean-up for the folders made so far.
 */
#include "tools/tevoinit/install_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_transaction.h"
#include "platform/registry.h"

namespace tevo::tools::init {

namespace fs = std::filesystem;

void InstallPlan::AddFolder(const fs::path& folder) { folders_.push_back(folder); }

void InstallPlan::AddFile(const fs::path& target, std::string bytes, mode_t mode) {
  files_.push_back(File{target, std::move(bytes), mode});
  targets_.push_back(target);
}

// A second call replaces the earlier text; it does not add to it.
void InstallPlan::ImportRegistry(std::string regeditText) {
  registryText_ = std::move(regeditText);
  hasImport_ = true;
}

bool InstallPlan::Apply(std::string& error) {
  // Folders first: every missing component is made and remembered for a failure.
  std::vector<fs::path> created;
  const auto removeCreated = [&created] {
    // Newest first, so children go before their parents. rmdir refuses a folder that is not empty,
    // so one holding other files stays.
    for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
  };
  std::vector<fs::path> wanted = folders_;
  for (const File& f : files_) wanted.push_back(f.target.parent_path());
  for (const fs::path& folder : wanted) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up to the nearest existing ancestor. With only /p present, /p/a/b gives /p/a/b then
    // /p/a, and the loop below creates them in reverse.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create folder " + it->string() + ": " + std::strerror(errno);
        removeCreated();
        return false;
      }
      created.push_back(*it);
    }
    // Also catches a plain file at that path: it exists, so the walk above lists nothing as
    // missing.
    if (!fs::is_directory(folder, ec)) {
      error = folder.string() + " is not a folder";
      removeCreated();
      return false;
    }
  }
  for (const File& f : files_) {
    std::error_code ec;
    if (fs::is_directory(f.target, ec)) {
      error = f.target.string() + " is a folder";
      removeCreated();
      return false;
    }
  }
  platform::FileTransaction txn(platform::InstallJournalPath());
  for (const File& f : files_) txn.AddFile(f.target, f.bytes, f.mode);
  if (hasImport_) {
    // The registry as it will be, written as two more files of the same transaction.
    platform::registry::ImportPreview next;
    if (platform::registry::PreviewImport(registryText_, next) != 1) {
      error = "cannot write the registry: " + platform::registry::LastError();
      removeCreated();
      return false;
    }
    for (const fs::path& file : {next.publicFile, next.secretFile}) {
      std::error_code ec;
      if (fs::is_directory(file, ec)) {
        error = "cannot write the registry: " + file.string() + " is a folder";
        removeCreated();
        return false;
      }
    }
    txn.AddFile(next.publicFile, next.publicText);
    txn.AddFile(next.secretFile, next.secretText, 0600);
  }
  if (!txn.Commit(error)) {
    removeCreated();
    return false;
  }
  return true;
}

}  // namespace tevo::tools::init
