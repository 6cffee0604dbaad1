// The signature log's writer killed (SIGKILL) at random moments, 100 times, all on one
// day's files: after each kill the index holds every entry logged before it, each record
// points at its own whole entry right behind the one before, the bytes behind the last one
// are at most what the kill cut off, and the manager's reader lists and exports them; the
// next writer cuts what the kill left of an entry and goes on from there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "gateway/central/sig_log.h"
#include "manager/logread/sig_log.h"
#include "tests/gateway/central/sig_log_messages.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/ack_counter.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/random_kills.h"

namespace tevo::gateway {
namespace {

namespace fs = std::filesystem;
using sig_entries::kNumberedDay;
using sig_entries::NumberedLogged;
using sig_entries::TransIdOf;
using testing::ReadAll;

constexpr const char* kGatePath = "c:\\Tevo2000\\";
constexpr int kRounds = 100;

// True when bytes is the start of entry, or all of it (what a kill leaves of the entry
// whose data or index record it cut short).
bool CutShort(std::string_view bytes, std::string_view entry) {
  return bytes.size() <= entry.size() && entry.substr(0, bytes.size()) == bytes;
}

class SigLogKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir_ = prefix_.driveC() / "Tevo2000" / "Log";
    fs::create_directories(logDir_);
    ack_ = prefix_.path() / "acked";
    SetAcked(0);
  }

  long long Acked() const { return tevo::testing::ReadAckCounter(ack_); }
  void SetAcked(long long n) const { tevo::testing::SetAckCounter(ack_, n); }

  // Checks the index records from `from` on against the data file: record i names entry i,
  // lies right behind record i-1 and holds entry i whole. Behind the last record there is
  // at most the start of the entry that comes next. The number of whole records.
  long long CheckRecords(long long from, bool* orphanTail) const {
    const std::string index = ReadAll(logDir_ / (std::string(kNumberedDay) + "SigIndex.dat"));
    const std::string data = ReadAll(logDir_ / (std::string(kNumberedDay) + "SigData.dat"));
    const long long whole = static_cast<long long>(index.size() / kSigIndexRecordLen);
    long long end = 0;
    if (from > 0) {
      SigIndexRecord before;
      EXPECT_TRUE(ParseSigIndexRecord(std::string_view(index).substr((from - 1) * kSigIndexRecordLen), before));
      end = before.offset + before.length;
    }
    for (long long i = from; i < whole; ++i) {
      SigIndexRecord r;
      if (!ParseSigIndexRecord(std::string_view(index).substr(i * kSigIndexRecordLen, kSigIndexRecordLen), r)) {
        ADD_FAILURE() << "record " << i << " does not parse";
        return whole;
      }
      const std::string entry = NumberedLogged(i);
      EXPECT_EQ(r.transId, TransIdOf(static_cast<int>(i))) << "record " << i;
      EXPECT_EQ(r.length, static_cast<long long>(entry.size())) << "record " << i;
      if (r.offset != end || r.offset + r.length > static_cast<long long>(data.size())) {
        ADD_FAILURE() << "record " << i << " at " << r.offset << " does not follow its predecessor at " << end
                      << " or runs past the data's " << data.size() << " bytes";
        return whole;
      }
      EXPECT_TRUE(data.compare(r.offset, r.length, entry) == 0) << "record " << i << "'s entry";
      end = r.offset + r.length;
    }
    *orphanTail = static_cast<long long>(data.size()) > end;
    EXPECT_TRUE(CutShort(std::string_view(data).substr(end), NumberedLogged(whole))) << "behind the last record";
    return whole;
  }

  // The manager's reader lists `whole` records and exports the last one's entry.
  void CheckReader(long long whole) const {
    const manager::logread::SigIndexResult listed = manager::logread::ReadSigIndex(kGatePath, kNumberedDay);
    ASSERT_EQ(listed.error, "");
    ASSERT_EQ(static_cast<long long>(listed.entries.size()), whole);
    if (whole == 0) return;
    const fs::path out = prefix_.path() / "exported.bin";
    std::int64_t written = 0;
    const std::string last = TransIdOf(static_cast<int>(whole - 1));
    EXPECT_EQ(manager::logread::ExportSignature(
                  kGatePath, last, std::string(kNumberedDay) + "093005", [&] { return out.string(); }, &written),
              "");
    EXPECT_TRUE(ReadAll(out) == NumberedLogged(whole - 1)) << "exported " << last;
  }

  testing::CurrentTempPrefix prefix_;
  fs::path logDir_;
  fs::path ack_;
};

TEST_F(SigLogKillTest, WriterKilledAtAnyMomentKeepsEveryWholeEntry) {
  std::mt19937 random(20261218);
  const std::string output = (prefix_.path() / "writer.out").string();
  long long whole = 0;
  int inFlight = 0, tornIndex = 0, orphanData = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    SetAcked(whole);
    const bool killed = testing::KillOnce(
        [&](int readyFd) {
          testing::ExecWriter(TEVO_SIG_LOG_WRITER, {kGatePath, std::to_string(whole), ack_.string()}, readyFd, output);
        },
        std::chrono::microseconds(random() % 2000));
    ASSERT_TRUE(killed) << ReadAll(output);

    const long long acked = Acked();
    bool orphan = false;
    const long long now = CheckRecords(whole, &orphan);
    // Every entry logged before the kill is there; at most the one under way beyond them.
    EXPECT_GE(now, acked);
    EXPECT_LE(now, acked + 1);
    inFlight += now == acked + 1;
    orphanData += orphan;
    tornIndex += fs::file_size(logDir_ / (std::string(kNumberedDay) + "SigIndex.dat")) % kSigIndexRecordLen != 0;
    CheckReader(now);
    if (::testing::Test::HasFailure()) return;
    whole = now;
  }

  // The next writer cuts what the last kill left and goes on; the whole log checks once more.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  bool orphan = false;
  CheckRecords(whole, &orphan);
  testing::LogCapture captured;
  SigLog log(kGatePath, [] { return sig_entries::kNumberedTime; });
  const sig_entries::Message next(TransIdOf(static_cast<int>(whole)), sig_entries::NumberedDataLen(whole));
  ASSERT_EQ(log.Append(next.Entry()), 1);
  EXPECT_EQ(captured.Text().find(std::string(kNumberedDay) + "SigData.dat") != std::string::npos, orphan)
      << captured.Text();
  EXPECT_EQ(fs::file_size(logDir_ / (std::string(kNumberedDay) + "SigIndex.dat")) % kSigIndexRecordLen, 0u);
  EXPECT_EQ(CheckRecords(0, &orphan), whole + 1);
  EXPECT_FALSE(orphan);
  CheckReader(whole + 1);
  std::cout << kRounds << " kills, " << whole << " entries; kills with an entry on the index but not yet "
            << "acknowledged: " << inFlight << ", with data of an unindexed entry behind the last: " << orphanData
            << ", with a torn index record: " << tornIndex << "\n";
}

}  // namespace
}  // namespace tevo::gateway
