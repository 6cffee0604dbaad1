#pragma once
// A set of files replaced as one: every new file is written beside its target first
// ("<target>.pinnew"), then a journal records the commit, then each new file is renamed
// over its target. A process that ends at any point leaves a state that
// RecoverFileSwitch at the next start completes (journal committed: every pending rename
// is made) or rolls back (journal only prepared: the new files are removed), so the
// targets are either all old or all new. The PIN change uses it for the PIN file, the key
// file and the record tables.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tevo::gateway::security {

inline constexpr char kSwitchSuffix[] = ".pinnew";

struct NewFile {
  std::filesystem::path target;  // native path
  std::string bytes;
};

// Observes the switch: called with 1, 2, ... after each step that leaves a file behind
// (journal prepared, each new file written, journal committed, each rename, journal
// removed). Tests stop the process there.
using SwitchObserver = std::function<void(int step)>;

// Result of SwitchFiles.
inline constexpr int kSwitchFailed = 0;      // nothing changed (error says why)
inline constexpr int kSwitchDone = 1;        // every target holds its new bytes
inline constexpr int kSwitchCommitted = 2;   // committed, a rename failed: the next start completes it

int SwitchFiles(const std::filesystem::path& journal, const std::vector<NewFile>& files,
                std::string* error, const SwitchObserver& observe = {});

// Result of RecoverFileSwitch.
inline constexpr int kNoSwitchPending = -1;
inline constexpr int kSwitchRolledBack = 0;
inline constexpr int kSwitchCompleted = 1;
inline constexpr int kSwitchStuck = -2;  // committed, and a rename still fails

int RecoverFileSwitch(const std::filesystem::path& journal);

}  // namespace tevo::gateway::security
