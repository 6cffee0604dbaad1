/*
 * Replaces several files as one unit by recording the plan in a journal that outlives the process.
 * AddFile only collects contents in memory; Commit writes the journal, then a temporary file
 * beside each target, then the journal again as committed, and finally renames the temporaries.
 * Recover reads a leftover journal and either deletes the temporaries or finishes the renames,
 * sharing RollForward with Commit. Each step is flushed to disk before the next one relies on it,
 * so the order of calls must stay as it is.
 */
#include "platform/file_transaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/fileutil.h"
#include "platform/path.h"

namespace tevo::platform {
namespace {

namespace fs = std::filesystem;

// These strings are the on-disk format: Recover reports a journal that holds any other line as
// damaged.
constexpr std::string_view kMagic = "TEVO FILE TRANSACTION";
constexpr std::string_view kPrepare = "state=prepare";
constexpr std::string_view kCommit = "state=commit";
constexpr std::string_view kFileKey = "file=";

struct Entry {
  fs::path temp;
  fs::path target;
};

struct Journal {
  bool committed = false;
  std::vector<Entry> files;
};

// Stays in the target's folder, because rename cannot cross file systems. Process 42 replacing
// /a/x writes /a/x.~txn42; recovery takes the name from the journal, so its own pid does not
// matter.
std::string TempName(const fs::path& target) {
  return target.string() + ".~txn" + std::to_string(::getpid());
}

// Tabs separate the two names of a journal entry and line breaks end it, so a name holding one
// could not be parsed back.
bool Printable(const fs::path& p) { return p.string().find_first_of("\t\r\n") == std::string::npos; }

std::string JournalText(const Journal& j) {
  std::string text(kMagic);
  text += "\n";
  text += j.committed ? kCommit : kPrepare;
  text += "\n";
  for (const Entry& e : j.files) text += std::string(kFileKey) + e.temp.string() + "\t" + e.target.string() + "\n";
  return text;
}

// Strict, since recovery deletes and renames by these names. "file=/a/x.~txn42", a tab and "/a/x"
// split at the first tab; an entry with either side empty is refused.
bool ParseJournal(const std::string& text, Journal& j) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  if (!std::getline(in, line)) return false;
  if (line == kCommit) j.committed = true;
  else if (line != kPrepare) return false;
  while (std::getline(in, line)) {
    if (line.rfind(kFileKey, 0) == 0) {
      const std::string rest = line.substr(kFileKey.size());
      const std::size_t tab = rest.find('\t');
      if (tab == std::string::npos || tab == 0 || tab + 1 == rest.size()) return false;
      j.files.push_back(Entry{rest.substr(0, tab), rest.substr(tab + 1)});
    } else {
      return false;
    }
  }
  return true;
}

bool WriteJournal(const fs::path& path, const Journal& j, std::string& error) {
  std::string why;
  if (!fileutil::ReplaceFile(path, JournalText(j), &why, 0600)) {
    error = "cannot write the journal " + path.string() + ": " + why;
    return false;
  }
  return true;
}

bool WriteNew(const fs::path& path, const std::string& bytes, mode_t mode, std::string& error) {
  fileutil::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  // fchmod sets the exact mode, which open narrows by the umask. Closing through release reports a
  // close error without the destructor closing the descriptor again.
  if (!fd.valid() || ::fchmod(fd.get(), mode) != 0 || !fileutil::WriteAll(fd.get(), bytes) ||
      ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  fileutil::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// A temporary that was never created is no error, so this works however far the writing got.
void RemoveTemps(const Journal& j) {
  std::error_code ec;
  for (const Entry& e : j.files) fs::remove(e.temp, ec);
}

// Renames what is still beside its target into place.
bool RollForward(const fs::path& journal, const Journal& j, std::string& error) {
  for (const Entry& e : j.files) {
    std::error_code ec;
    // A missing temporary counts as renamed, which lets a roll forward be repeated after a crash
    // or a failed rename.
    if (!fs::exists(e.temp, ec)) continue;  // already in place
    if (::rename(e.temp.c_str(), e.target.c_str()) != 0) {
      error = "cannot put " + e.target.string() + " in place: " + std::strerror(errno);
      return false;
    }
    SyncFolder(e.target.parent_path());
  }
  // The journal goes last, after the renames are flushed; removed earlier, a crash could leave a
  // mixed set with nothing to finish it.
  std::error_code ec;
  fs::remove(journal, ec);
  SyncFolder(journal.parent_path());
  return true;
}

}  // namespace

fs::path InstallJournalPath() { return MachinePrefix() / "install.journal"; }

FileTransaction::FileTransaction(fs::path journal) : journal_(std::move(journal)) {}

void FileTransaction::AddFile(const fs::path& target, std::string bytes, mode_t mode) {
  files_.push_back(File{target, std::move(bytes), mode});
}

bool FileTransaction::Commit(std::string& error) {
  Journal j;
  for (const File& f : files_) {
    // Entry i belongs to files_[i]; the writing loop below relies on that pairing.
    j.files.push_back(Entry{TempName(f.target), f.target});
    if (!Printable(f.target)) {
      error = "a file name holds a tab or a line break: " + f.target.string();
      return false;
    }
  }
  if (!Printable(journal_)) {
    error = "the journal's name holds a tab or a line break";
    return false;
  }
  // 1. The plan, before any new byte: a crash from here on rolls back.
  if (!WriteJournal(journal_, j, error)) return false;
  const auto rollBack = [&] {
    // Temporaries go before the journal, so a crash in between still leaves their names for
    // Recover.
    RemoveTemps(j);
    std::error_code ec;
    fs::remove(journal_, ec);
  };
  // 2. Every new file whole beside its target.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!WriteNew(j.files[i].temp, files_[i].bytes, files_[i].mode, error)) {
      rollBack();
      return false;
    }
  }
  // Makes the temporaries' names durable before the commit record. Otherwise a power loss could
  // keep the record but lose a temporary, and RollForward would take that file as already in
  // place.
  for (const Entry& e : j.files) SyncFolder(e.target.parent_path());
  // 3. The commit point: from here on a crash completes the transaction.
  j.committed = true;
  if (!WriteJournal(journal_, j, error)) {
    rollBack();
    return false;
  }
  // 4. Everything into place.
  return RollForward(journal_, j, error);
}

// Takes no lock, so it must not run while another process commits with the same journal: a prepare
// record would be rolled back under it.
FileTransaction::Outcome FileTransaction::Recover(const fs::path& journal, std::string& error) {
  // A journal write that was cut short leaves its temporary file (".NAME.XXXXXX") beside it.
  {
    const std::string stray = "." + journal.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(journal.parent_path(), ec)) {
      const std::string name = e.path().filename().string();
      // For install.journal the prefix is 17 characters, so only names of 23 match.
      if (name.size() == stray.size() + 6 && name.rfind(stray, 0) == 0) fs::remove(e.path(), ec);
    }
  }
  std::string text;
  std::string why;
  switch (fileutil::ReadWholeFile(journal, text, &why)) {
    case fileutil::ReadResult::Missing:
      return Outcome::Nothing;
    case fileutil::ReadResult::Failed:
      error = "cannot read the journal " + journal.string() + ": " + why;
      return Outcome::Failed;
    case fileutil::ReadResult::Ok:
      break;
  }
  Journal j;
  if (!ParseJournal(text, j)) {
    error = "damaged journal " + journal.string();
    return Outcome::Failed;
  }
  if (!j.committed) {
    RemoveTemps(j);
    std::error_code ec;
    fs::remove(journal, ec);
    return Outcome::RolledBack;
  }
  return RollForward(journal, j, error) ? Outcome::Completed : Outcome::Failed;
}

}  // namespace tevo::platform
