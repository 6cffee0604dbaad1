/*
 * Exercises the signature log by appending numbered messages and reading the day's data and index
 * files back from disk. Each test sets a clock value, calls Append or VerifyAndAppend, then parses
 * the index and uses its offsets and lengths to cut entries out of the data file, comparing them
 * with the bytes the message should have produced. Several tests damage, replace or move the files
 * between two appends to see what the next one makes of them. The fixture shares one log, one
 * adjustable clock and one capture of log output, and Take empties that capture, so each check
 * covers what was logged since the previous Take.
 */
#include "gateway/central/sig_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/logsink.h"
#include "protocol/msg_head.h"
#include "tests/gateway/central/sig_log_messages.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/calendar.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace tevo::gateway {
namespace {

namespace fs = std::filesystem;

// A Windows path as the log is given it. On disk its files are found under the temporary prefix's
// drive C directory, which SetUp prepares.
constexpr const char* kGatePath = "c:\\Tevo2000\\";

using sig_entries::Message;
using sig_entries::TransIdOf;
using testing::ReadAll;
using testing::Utc;

// Members are constructed in order, so the clock exists before the log whose callback reads it,
// and the log is destroyed first. The log is also constructed before SetUp creates the Log
// directory, so these tests rely on its files being opened no earlier than an append.
class SigLogTest : public ::testing::Test {
 protected:
  // File names and record times are expected in UTC. Pinning the zone keeps 23:59:59 and 00:00:00
  // on the expected days whatever the machine's own zone is.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    logDir_ = prefix_.driveC() / "Tevo2000" / "Log";
    fs::create_directories(logDir_);
    // The result is dropped on purpose: output from the setup must not count in tests that expect
    // an empty capture.
    captured_.Take();
  }

  fs::path DataFile(const std::string& day) const { return logDir_ / (day + "SigData.dat"); }
  fs::path IndexFile(const std::string& day) const { return logDir_ / (day + "SigIndex.dat"); }

  // Splits the raw index into fixed-length records. A partial tail fails the test but is not
  // parsed: with 57-byte records, 67 bytes give one record, since a second would need 114. A
  // record that does not parse is still pushed, so positions in the result keep matching positions
  // in the file.
  std::vector<SigIndexRecord> Index(const std::string& day) const {
    const std::string raw = ReadAll(IndexFile(day));
    EXPECT_EQ(raw.size() % kSigIndexRecordLen, 0u) << "index of " << day << " has a partial record";
    std::vector<SigIndexRecord> out;
    for (std::size_t at = 0; at + kSigIndexRecordLen <= raw.size(); at += kSigIndexRecordLen) {
      SigIndexRecord r;
      EXPECT_TRUE(ParseSigIndexRecord(std::string_view(raw).substr(at, kSigIndexRecordLen), r))
          << "record at " << at;
      out.push_back(r);
    }
    return out;
  }

  // Every record's entry, read back from the data file at its offset.
  std::vector<std::string> EntriesOf(const std::string& day) const {
    const std::string data = ReadAll(DataFile(day));
    std::vector<std::string> out;
    for (const SigIndexRecord& r : Index(day)) {
      EXPECT_LE(r.offset + r.length, static_cast<long long>(data.size())) << r.transId;
      // EXPECT_LE does not stop the helper, and substr would throw on an offset past the end or
      // return a shortened entry. Leaving the record out makes the result shorter, which the
      // callers' size or content checks notice.
      if (r.offset + r.length <= static_cast<long long>(data.size()))
        out.push_back(
            data.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.length)));
    }
    return out;
  }

  testing::CurrentTempPrefix prefix_;  // spill buffers keep their files in the current directory
  testing::LogCapture captured_;
  fs::path logDir_;
  // Atomic because the concurrent test appends from several threads, and each append may read the
  // clock.
  std::atomic<std::time_t> now_{Utc(2026, 12, 18, 9, 30, 5)};
  SigLog log_{kGatePath, [this] { return now_.load(); }};
};

TEST_F(SigLogTest, NamesTheDaysFilesBelowGatePath) {
  EXPECT_EQ(SigDataName(kGatePath, "20261218"), "c:\\Tevo2000\\Log\\20261218SigData.dat");
  EXPECT_EQ(SigIndexName(kGatePath, "20261218"), "c:\\Tevo2000\\Log\\20261218SigIndex.dat");
}

TEST_F(SigLogTest, IndexOffsetsChainThroughTheDataFile) {
  // The sizes cover no data at all, a single byte and an entry of several thousand bytes. Header
  // and signature add 256 bytes to each, so the offsets should be 0, 256, 612 and 5868, and the
  // data file should end at 6125.
  const std::vector<int> dataLens = {0, 100, 5000, 1};
  std::vector<std::unique_ptr<Message>> messages;
  for (std::size_t i = 0; i < dataLens.size(); ++i) {
    // The messages stay alive for the whole test because an entry holds pointers into its
    // message's buffer and signature; they are also the reference for the comparison below.
    messages.push_back(std::make_unique<Message>(TransIdOf(static_cast<int>(i) + 1), dataLens[i]));
    ASSERT_EQ(log_.Append(messages.back()->Entry(static_cast<std::uint32_t>(i) * 1000 + 7)), 1);
  }
  const std::vector<SigIndexRecord> index = Index("20261218");
  ASSERT_EQ(index.size(), dataLens.size());
  long long expectOffset = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index[i].time, "20261218093005");
    EXPECT_EQ(index[i].transId, messages[i]->transId);
    EXPECT_EQ(index[i].certIndex, static_cast<long long>(i) * 1000 + 7);
    EXPECT_EQ(index[i].offset, expectOffset);
    EXPECT_EQ(index[i].length, protocol::MSGHEAD_LEN + dataLens[i] + protocol::SIG_LEN);
    expectOffset += index[i].length;
  }
  EXPECT_EQ(static_cast<long long>(fs::file_size(DataFile("20261218"))), expectOffset);
  const std::vector<std::string> entries = EntriesOf("20261218");
  ASSERT_EQ(entries.size(), messages.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i], messages[i]->Logged()) << i;
  // The raw record: time, TransId, then the three numbers in nine digits each.
  const std::string raw = ReadAll(IndexFile("20261218"));
  // The second record as raw text, which pins the layout without going through the parser:
  // certificate index 1 * 1000 + 7, offset 256 behind the first entry, length 256 + 100.
  EXPECT_EQ(raw.substr(kSigIndexRecordLen, kSigIndexRecordLen),
            "20261218093005" + messages[1]->transId + "000001007" + "000000256" + "000000356");
  EXPECT_EQ(captured_.Take(), "");
}

TEST_F(SigLogTest, EachEntryLandsInTheFilesOfItsDay) {
  // One second before midnight, then midnight itself: the day's files change between two appends
  // on the same open log, and offsets start again at 0.
  now_ = Utc(2026, 12, 18, 23, 59, 59);
  Message late(TransIdOf(1), 10);
  ASSERT_EQ(log_.Append(late.Entry()), 1);
  now_ = Utc(2026, 12, 19, 0, 0, 0);
  Message early(TransIdOf(2), 20);
  ASSERT_EQ(log_.Append(early.Entry()), 1);

  const auto day1 = Index("20261218");
  const auto day2 = Index("20261219");
  ASSERT_EQ(day1.size(), 1u);
  ASSERT_EQ(day2.size(), 1u);
  EXPECT_EQ(day1[0].time, "20261218235959");
  EXPECT_EQ(day2[0].time, "20261219000000");
  EXPECT_EQ(day2[0].offset, 0);
  EXPECT_EQ(EntriesOf("20261219").at(0), early.Logged());
}

TEST_F(SigLogTest, ConcurrentWritersKeepEveryOffsetMatchingItsEntry) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Unique over all threads, from 0 to 7 * 25 + 24 = 199. The TransId, certificate index and
        // data length all derive from it, so a record read back says by itself what its entry must
        // contain.
        const int n = t * kPerThread + i;
        Message m(TransIdOf(n), (n * 37) % 700);
        if (log_.Append(m.Entry(static_cast<std::uint32_t>(n))) != 1) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  // Threads finish in no fixed order, so records are matched by the number in their TransId rather
  // than by position. For record 19 the data length is 19 * 37 % 700 = 3.
  std::vector<SigIndexRecord> index = Index("20261218");
  ASSERT_EQ(index.size(), static_cast<std::size_t>(kThreads * kPerThread));
  const std::string data = ReadAll(DataFile("20261218"));
  std::map<std::string, int> seen;
  for (const SigIndexRecord& r : index) {
    const int n = std::stoi(r.transId);
    ++seen[r.transId];
    const Message want(r.transId, (n * 37) % 700);
    EXPECT_EQ(r.certIndex, n);
    ASSERT_LE(r.offset + r.length, static_cast<long long>(data.size()));
    EXPECT_EQ(data.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.length)),
              want.Logged())
        << r.transId;
  }
  // As many distinct TransIds as records, so no entry was indexed twice; with the count of 200
  // checked above, none is lost either.
  EXPECT_EQ(seen.size(), index.size());
  // The entries tile the data file in index order, without gaps or overlaps.
  long long next = 0;
  for (const SigIndexRecord& r : index) {
    EXPECT_EQ(r.offset, next) << r.transId;
    next = r.offset + r.length;
  }
  EXPECT_EQ(next, static_cast<long long>(data.size()));
}

TEST_F(SigLogTest, MessageInATemporaryFileIsLoggedWhole) {
  Message big(TransIdOf(9), protocol::DiriBuf::kSpillSize + 1000);
  // Guards the test's premise: if the message still fitted in memory, the append would not read
  // from a temporary file and the test would prove nothing about it.
  ASSERT_FALSE(big.buf.InMemory());
  ASSERT_EQ(log_.Append(big.Entry()), 1);
  const auto entries = EntriesOf("20261218");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0] == big.Logged());
}

TEST_F(SigLogTest, FailedDataWriteIsLoggedAndWritesNoIndexRecord) {
  Message first(TransIdOf(1), 50);
  ASSERT_EQ(log_.Append(first.Entry()), 1);
  // A data file on a full device: every write fails.
  const fs::path data = DataFile("20261218");
  const std::string kept = ReadAll(data);
  fs::rename(data, logDir_ / "kept.dat");
  // On Linux /dev/full opens normally but fails writes with "no space left", so this reaches the
  // write error rather than the open error. The log must notice that the path now names another
  // file than the one it had open.
  fs::create_symlink("/dev/full", data);
  Message second(TransIdOf(2), 50);
  EXPECT_EQ(log_.Append(second.Entry()), 0);
  EXPECT_NE(captured_.Take().find("20261218SigData.dat"), std::string::npos);
  // The record from the first entry remains alone. One for the failed entry would name bytes that
  // were never stored.
  EXPECT_EQ(Index("20261218").size(), 1u);

  // Back on a working file, the next entry's record points at its own bytes.
  fs::remove(data);
  fs::rename(logDir_ / "kept.dat", data);
  Message third(TransIdOf(3), 70);
  ASSERT_EQ(log_.Append(third.Entry()), 1);
  const auto entries = EntriesOf("20261218");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], third.Logged());
}

TEST_F(SigLogTest, FilesThatCannotBeOpenedAreSkippedSilently) {
  Message m(TransIdOf(1), 10);
  // No data file can be opened: nothing is logged, and no index record without its data.
  fs::create_directory(DataFile("20261218"));
  EXPECT_EQ(log_.Append(m.Entry()), 0);
  EXPECT_FALSE(fs::exists(IndexFile("20261218")));
  fs::remove(DataFile("20261218"));

  // No index file can be opened: the entry's data is taken back.
  fs::create_directory(IndexFile("20261218"));
  EXPECT_EQ(log_.Append(m.Entry()), 0);
  // The data file could be opened and was created, but it must end up empty. Otherwise bytes
  // without a record would lie in front of the next entry, which is expected at offset 0 below.
  EXPECT_EQ(fs::file_size(DataFile("20261218")), 0u);
  EXPECT_EQ(captured_.Take(), "");
  fs::remove(IndexFile("20261218"));

  ASSERT_EQ(log_.Append(m.Entry()), 1);
  EXPECT_EQ(Index("20261218").at(0).offset, 0);
}

TEST_F(SigLogTest, EntryBeyondTheIndexsNineDigitsIsRefused) {
  // A sparse data file just past what a nine-digit offset can name.
  { std::ofstream make(DataFile("20261218"), std::ios::binary); }
  // Makes the file 1000000000 bytes long, so the next entry would start at a ten-digit offset. No
  // index exists yet, and data without any index record is kept, so the log does not cut the file
  // back first.
  fs::resize_file(DataFile("20261218"), static_cast<std::uintmax_t>(kSigIndexNumberMax) + 1);
  Message m(TransIdOf(1), 10);
  EXPECT_EQ(log_.Append(m.Entry()), 0);
  EXPECT_NE(captured_.Take().find("offset=1000000000"), std::string::npos);
  // Either no index file or an empty one will do; what matters is that the refused entry has no
  // record.
  EXPECT_FALSE(fs::exists(IndexFile("20261218")) && fs::file_size(IndexFile("20261218")) > 0);
  EXPECT_EQ(fs::file_size(DataFile("20261218")),
            static_cast<std::uintmax_t>(kSigIndexNumberMax) + 1);

  SigIndexRecord r;
  // The formatter itself must refuse the number too, as a tenth digit would shift the fields
  // behind it in a fixed-length record.
  r.offset = kSigIndexNumberMax + 1;
  char raw[kSigIndexRecordLen];
  EXPECT_FALSE(FormatSigIndexRecord(r, raw));
}

TEST_F(SigLogTest, PartialIndexRecordIsCutBeforeTheNextOne) {
  Message first(TransIdOf(1), 10);
  ASSERT_EQ(log_.Append(first.Entry()), 1);
  {
    std::ofstream torn(IndexFile("20261218"), std::ios::binary | std::ios::app);
    // Ten stray bytes leave the index at 67. Unless it is cut back to 57, the next record starts
    // ten bytes late and cannot be found by multiplying its number by the record length.
    torn << "2026121809";  // an interrupted write
  }
  Message second(TransIdOf(2), 20);
  ASSERT_EQ(log_.Append(second.Entry()), 1);
  EXPECT_NE(captured_.Take().find("20261218SigIndex.dat"), std::string::npos);
  const auto entries = EntriesOf("20261218");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], second.Logged());
}

TEST_F(SigLogTest, EntryCutShortByACrashIsCutOffWhenTheLogIsOpenedAgain) {
  Message first(TransIdOf(1), 10);
  ASSERT_EQ(log_.Append(first.Entry()), 1);
  Message cut(TransIdOf(2), 300);
  {
    std::ofstream torn(DataFile("20261218"), std::ios::binary | std::ios::app);
    // The first entry takes 256 + 10 = 266 bytes, so the torn piece brings the file to 366.
    // Reopening must cut it back to 266, the end of the last indexed entry, which is where the
    // second entry then starts.
    torn << cut.Logged().substr(0, 100);  // the start of an entry, no index record
  }
  Message second(TransIdOf(3), 20);
  // A new log object stands in for the restarted process, so that the files are opened afresh and
  // their ends compared.
  SigLog reopened{kGatePath, [this] { return now_.load(); }};
  ASSERT_EQ(reopened.Append(second.Entry()), 1);
  EXPECT_NE(captured_.Take().find("20261218SigData.dat"), std::string::npos);
  EXPECT_EQ(EntriesOf("20261218"), (std::vector<std::string>{first.Logged(), second.Logged()}));
  EXPECT_EQ(Index("20261218").at(1).offset, static_cast<long long>(first.Logged().size()));
  EXPECT_EQ(ReadAll(DataFile("20261218")), first.Logged() + second.Logged());

  // Data without an index record at all is kept: the index may have been moved away.
  fs::remove(IndexFile("20261218"));
  const auto kept = fs::file_size(DataFile("20261218"));
  Message third(TransIdOf(4), 30);
  SigLog again{kGatePath, [this] { return now_.load(); }};
  ASSERT_EQ(again.Append(third.Entry()), 1);
  // With no record to say where the last entry ends, nothing is cut: the new entry goes behind the
  // 266 + 276 = 542 bytes already there, and no message is logged.
  EXPECT_EQ(Index("20261218").at(0).offset, static_cast<long long>(kept));
  EXPECT_EQ(captured_.Take(), "");
}

TEST_F(SigLogTest, VerifyAndAppendLogsOnlyValidSignatures) {
  Message bad(TransIdOf(1), 10);
  Message good(TransIdOf(2), 10);
  // Starts out true so that the first check proves the call sets it to false, not that it was left
  // untouched.
  bool logged = true;
  EXPECT_EQ(log_.VerifyAndAppend(
                bad.Entry(), [] { return 0; }, &logged),
            0);
  EXPECT_FALSE(logged);
  EXPECT_EQ(log_.VerifyAndAppend(
                good.Entry(), [] { return 1; }, &logged),
            1);
  EXPECT_TRUE(logged);
  const auto index = Index("20261218");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].transId, good.transId);
}

TEST_F(SigLogTest, FileMovedOrDeletedWhileKeptOpenIsOpenedAgain) {
  Message first(TransIdOf(1), 10);
  Message second(TransIdOf(2), 20);
  Message third(TransIdOf(3), 30);
  ASSERT_EQ(log_.Append(first.Entry()), 1);
  // The manager moves the day's files away: the next entry starts new ones, not the moved.
  fs::rename(DataFile("20261218"), logDir_ / "moved.dat");
  fs::rename(IndexFile("20261218"), logDir_ / "moved.idx");
  ASSERT_EQ(log_.Append(second.Entry()), 1);
  // A rename leaves an open descriptor attached to the moved file, so a log that kept writing
  // through it would add the second entry here. Both moved files must stay exactly as the first
  // append left them.
  EXPECT_EQ(ReadAll(logDir_ / "moved.dat"), first.Logged());
  EXPECT_EQ(fs::file_size(logDir_ / "moved.idx"), static_cast<std::uintmax_t>(kSigIndexRecordLen));
  ASSERT_EQ(EntriesOf("20261218"), std::vector<std::string>{second.Logged()});
  EXPECT_EQ(Index("20261218").at(0).offset, 0);

  // After deletion an open descriptor still accepts writes, but they vanish with the file. Finding
  // the third entry under the day's name shows that the files were created again.
  fs::remove(DataFile("20261218"));
  fs::remove(IndexFile("20261218"));
  ASSERT_EQ(log_.Append(third.Entry()), 1);
  EXPECT_EQ(EntriesOf("20261218"), std::vector<std::string>{third.Logged()});
}

TEST_F(SigLogTest, VerificationRunsBeforeTheLogsLockIsTaken) {
  Message first(TransIdOf(1), 10);
  Message second(TransIdOf(2), 20);
  // While one reply is being verified, another session's entry is appended: it would wait
  // for the verification to end if that held the log's lock.
  bool appendedMeanwhile = false;
  // The callback appends through the same log from another thread while the outer call is still
  // verifying.
  const int valid = log_.VerifyAndAppend(first.Entry(), [&] {
    std::future<int> other = std::async(std::launch::async, [&] { return log_.Append(second.Entry()); });
    appendedMeanwhile = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready && other.get() == 1;
    return 1;
  });
  EXPECT_EQ(valid, 1);
  EXPECT_TRUE(appendedMeanwhile);
  // The second entry comes first on file: it was appended during the callback, and the first only
  // after its verification returned 1.
  EXPECT_EQ(EntriesOf("20261218"), (std::vector<std::string>{second.Logged(), first.Logged()}));
}

TEST(SigIndexRecordTest, ParseRefusesFieldsThatAreNotNineDigits) {
  SigIndexRecord r;
  r.time = "20261218093005";
  // Letters are allowed here: the TransId is taken as 16 characters, unlike the three number
  // fields behind it.
  r.transId = "ABCDEFGHIJKLMNOP";
  r.certIndex = 42;
  r.offset = 1234;
  r.length = 356;
  char raw[kSigIndexRecordLen];
  ASSERT_TRUE(FormatSigIndexRecord(r, raw));
  SigIndexRecord back;
  ASSERT_TRUE(ParseSigIndexRecord(std::string_view(raw, sizeof raw), back));
  EXPECT_EQ(back.time, r.time);
  EXPECT_EQ(back.transId, r.transId);
  EXPECT_EQ(back.certIndex, 42);
  EXPECT_EQ(back.offset, 1234);
  EXPECT_EQ(back.length, 356);
  std::string damaged(raw, sizeof raw);
  // Time and TransId take 30 bytes and the certificate index 9, so the offset field covers
  // positions 39 to 47. Position 45 is the 2 of 000001234, and a blank there must make the whole
  // record invalid rather than yield a shorter number.
  damaged[45] = ' ';
  EXPECT_FALSE(ParseSigIndexRecord(damaged, back));
  // One byte less than the 57 of a full record, as a cut-off write would leave it.
  EXPECT_FALSE(ParseSigIndexRecord(std::string_view(raw, 56), back));
}

}  // namespace
}  // namespace tevo::gateway
