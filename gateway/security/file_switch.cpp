#include "gateway/security/file_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "platform/fileutil.h"

namespace tevo::gateway::security {
namespace {

namespace fs = std::filesystem;
namespace fu = platform::fileutil;

constexpr char kPrepared[] = "prepare";
constexpr char kCommitted[] = "commit";

fs::path Pending(const fs::path& target) {
  fs::path p = target;
  p += kSwitchSuffix;
  return p;
}

std::string JournalText(const char* state, const std::vector<fs::path>& targets) {
  std::string text = std::string(state) + "\n";
  for (const fs::path& t : targets) text += t.string() + "\n";
  return text;
}

void SyncDir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void SyncDirs(const std::vector<fs::path>& targets) {
  std::set<fs::path> dirs;
  for (const fs::path& t : targets) dirs.insert(t.parent_path());
  for (const fs::path& d : dirs) SyncDir(d);
}

void RemoveJournal(const fs::path& journal) {
  std::error_code ec;
  fs::remove(journal, ec);
  SyncDir(journal.parent_path());
}

// Every pending file renamed over its target; false when one could not be.
bool RenameAll(const std::vector<fs::path>& targets, const SwitchObserver& observe, int& step) {
  bool all = true;
  for (const fs::path& t : targets) {
    std::error_code ec;
    if (fs::exists(Pending(t), ec)) {
      if (std::rename(Pending(t).c_str(), t.c_str()) != 0) all = false;
    }
    if (observe) observe(++step);
  }
  SyncDirs(targets);
  return all;
}

void RemovePending(const std::vector<fs::path>& targets) {
  std::error_code ec;
  for (const fs::path& t : targets) fs::remove(Pending(t), ec);
  SyncDirs(targets);
}

}  // namespace

int SwitchFiles(const fs::path& journal, const std::vector<NewFile>& files, std::string* error,
                const SwitchObserver& observe) {
  std::string why;
  std::vector<fs::path> targets;
  for (const NewFile& f : files) targets.push_back(f.target);
  int step = 0;
  if (!fu::ReplaceFile(journal, JournalText(kPrepared, targets), &why)) {
    if (error != nullptr) *error = why;
    return kSwitchFailed;
  }
  if (observe) observe(++step);
  for (const NewFile& f : files) {
    if (!fu::ReplaceFile(Pending(f.target), f.bytes, &why)) {
      RemovePending(targets);
      RemoveJournal(journal);
      if (error != nullptr) *error = why;
      return kSwitchFailed;
    }
    if (observe) observe(++step);
  }
  // The commit point: from here a restart completes the switch.
  if (!fu::ReplaceFile(journal, JournalText(kCommitted, targets), &why)) {
    RemovePending(targets);
    RemoveJournal(journal);
    if (error != nullptr) *error = why;
    return kSwitchFailed;
  }
  if (observe) observe(++step);
  if (!RenameAll(targets, observe, step)) {
    if (error != nullptr) *error = "a renamed file could not take its place";
    return kSwitchCommitted;
  }
  RemoveJournal(journal);
  if (observe) observe(++step);
  return kSwitchDone;
}

int RecoverFileSwitch(const fs::path& journal) {
  std::string text;
  if (fu::ReadWholeFile(journal, text) != fu::ReadResult::Ok) {
    std::error_code ec;
    return fs::exists(journal, ec) ? kSwitchStuck : kNoSwitchPending;
  }
  std::istringstream in(text);
  std::string state, line;
  std::getline(in, state);
  std::vector<fs::path> targets;
  while (std::getline(in, line))
    if (!line.empty()) targets.emplace_back(line);
  if (state == kCommitted) {
    int step = 0;
    if (!RenameAll(targets, {}, step)) return kSwitchStuck;
    RemoveJournal(journal);
    return kSwitchCompleted;
  }
  RemovePending(targets);
  RemoveJournal(journal);
  return kSwitchRolledBack;
}

}  // namespace tevo::gateway::security
