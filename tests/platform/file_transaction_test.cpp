// The file transaction: a commit puts every file in place; a journal left by a crash is
// rolled back before its commit record and completed after it.
#include "platform/file_transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/platform/temp_prefix.h"

namespace tevo::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing target fails the comparison
// and throws nothing.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
// are on file before the next step looks at them.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class FileTransactionTest : public ::testing::Test {
 protected:
  fs::path Dir() const { return prefix_.path(); }
  fs::path Journal() const { return Dir() / "install.journal"; }
  testing::TempPrefix prefix_;
};

TEST_F(FileTransactionTest, CommitPutsEveryFileInPlaceAndLeavesNothingElse) {
  Write(Dir() / "a", "old a");
  FileTransaction txn(Journal());
  txn.AddFile(Dir() / "a", "new a");
  txn.AddFile(Dir() / "b", "new b", 0600);
  std::string error;
  ASSERT_TRUE(txn.Commit(error)) << error;
  EXPECT_EQ(Read(Dir() / "a"), "new a");
  EXPECT_EQ(Read(Dir() / "b"), "new b");
  // Masking with perms::all leaves the permission bits, which must be exactly the 0600 given to
  // AddFile.
  EXPECT_EQ(fs::status(Dir() / "b").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"})) << "no journal and no temporary file left";
}

TEST_F(FileTransactionTest, RecoveryFollowsTheJournalState) {
  // Each case builds by hand the files a crash could leave, then recovers from them. The state
  // line decides the outcome; whether the temporary file exists only decides what there is to
  // rename or remove.
  struct Case {
    const char* name;
    std::string journal;
    bool tempWritten;
    FileTransaction::Outcome outcome;
    // For "committed and already renamed" this is "old" because the test writes that text as the
    // target and no temporary file: recovery has nothing to rename and must leave the target
    // alone.
    std::string after;  // of the target
  } cases[] = {
      {"before the commit record", "state=prepare", true, FileTransaction::Outcome::RolledBack, "old"},
      {"prepared, nothing written", "state=prepare", false, FileTransaction::Outcome::RolledBack, "old"},
      {"after the commit record", "state=commit", true, FileTransaction::Outcome::Completed, "new"},
      {"committed and already renamed", "state=commit", false, FileTransaction::Outcome::Completed, "old"},
      {"damaged journal", "state=maybe", true, FileTransaction::Outcome::Failed, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = Dir() / "t";
    const fs::path temp = Dir() / "t.~txn1";
    Write(target, "old");
    if (c.tempWritten) Write(temp, "new");
    // The journal is a title line, a state line and one "file=" line per file, with the temporary
    // path and the target split by a tab.
    Write(Journal(), "TEVO FILE TRANSACTION\n" + c.journal + "\nfile=" + temp.string() + "\t" + target.string() + "\n");
    // The leftover of an unfinished journal write has to go in every case, even when the journal
    // itself is damaged.
    Write(Dir() / ".install.journal.AbC123", "a journal write cut short");
    std::string error;
    EXPECT_EQ(FileTransaction::Recover(Journal(), error), c.outcome) << error;
    EXPECT_EQ(Read(target), c.after);
    EXPECT_FALSE(fs::exists(Dir() / ".install.journal.AbC123"));
    if (c.outcome != FileTransaction::Outcome::Failed) {
      EXPECT_FALSE(fs::exists(temp));
      EXPECT_FALSE(fs::exists(Journal()));
    } else {
      EXPECT_TRUE(fs::exists(Journal())) << "kept for a later try";
    }
    // The damaged case keeps its journal and temporary file. Without this removal the Recover call
    // after the loop would find that journal and could not report Nothing.
    std::error_code ec;
    fs::remove(temp, ec);
    fs::remove(Journal(), ec);
  }
  std::string error;
  EXPECT_EQ(FileTransaction::Recover(Journal(), error), FileTransaction::Outcome::Nothing);
}

}  // namespace
}  // namespace tevo::platform
