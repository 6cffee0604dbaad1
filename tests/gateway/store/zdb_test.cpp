/*
 * Exercises a fixed-record data file and its index file through create, open, append and read,
 * checking returned values as well as the raw bytes on disk. The tests build the log under one
 * name, so the files left by one step are what the next step opens. A failed create or open yields
 * an empty pointer and leaves its reason in the platform's last error, which is read straight
 * after the failing call. Several tests close the creating handle, then overwrite or delete the
 * files directly before opening them again.
 */
#include "gateway/store/zdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "gateway/store/translog.h"
#include "platform/path.h"
#include "platform/sync.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::gateway::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "c:\\Tevo2000\\Log\\20261218AppLog";

int LastError() { return static_cast<int>(platform::GetLastError()); }

// GoogleTest builds a new fixture object for each test, so every test starts with a new prefix_
// and without log files from the one before.
class ZdbTest : public ::testing::Test {
 protected:
  // The folder has to exist first: a create in a missing folder fails with kZdbErrFile.
  void SetUp() override { fs::create_directories(prefix_.driveC() / "Tevo2000" / "Log"); }

  fs::path Data() const { return platform::NativePath(std::string(kName) + ".zdb"); }
  fs::path Index() const { return platform::NativePath(std::string(kName) + ".zid"); }
  std::string Raw(const fs::path& p) const { return testing::ReadAll(p); }
  // The stream truncates the file and is closed at the end of the statement, so the new bytes
  // fully replace the old ones before the next open.
  void WriteRaw(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
  // A record of the transaction log layout, filled with one letter.
  static std::string Record(char c) { return std::string(kTransLogRecordLen, c) + "    "; }

  // Key field 0 is "TransId", 16 bytes wide, the width the index test counts with.
  ZdbPtr CreateLog() { return ZdbCreate(kName, TransLogFields(), 0); }

  testing::TempPrefix prefix_;
};

TEST_F(ZdbTest, CreateWritesHeaderAndDescriptors) {
  ZdbPtr db = CreateLog();
  ASSERT_TRUE(db) << LastError();
  EXPECT_EQ(db->dataStart(), 968);
  EXPECT_EQ(db->recordSize(), 198);
  ASSERT_EQ(ZdbClose(std::move(db)), 1);

  const std::string raw = Raw(Data());
  ASSERT_EQ(raw.size(), 16u + 68u * 14u);
  // Four little-endian 32-bit values: 0x07d0 = 2000 as the magic, 14 fields, record size 0xc6 =
  // 198 and key field 0. The explicit length 16 keeps the embedded NULs in the string.
  EXPECT_EQ(raw.substr(0, 16), std::string("\xd0\x07\0\0\x0e\0\0\0\xc6\0\0\0\0\0\0\0", 16));
  // Descriptor 13: width 52, offset 146, "Note1" NUL-filled to 60 bytes.
  const std::string last = raw.substr(16 + 68 * 13, 68);
  EXPECT_EQ(last.substr(0, 8), std::string("\x34\0\0\0\x92\0\0\0", 8));
  EXPECT_EQ(last.substr(8), std::string("Note1") + std::string(55, '\0'));
  EXPECT_TRUE(fs::exists(Index()));
  EXPECT_EQ(fs::file_size(Index()), 0u);
}

TEST_F(ZdbTest, ThreeRecordsMake1574BytesAndOpenCountsThem) {
  ZdbPtr db = CreateLog();
  ASSERT_TRUE(db);
  // Each append writes 198 letters and 4 spaces, 202 bytes, so the file ends at 968 + 3 * 202 =
  // 1574.
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(ZdbAppend(*db, Record(c).data(), kTransLogDiskRecordLen), 1);
  ZdbClose(std::move(db));
  EXPECT_EQ(fs::file_size(Data()), 1574u);

  db = ZdbOpen(kName);
  ASSERT_TRUE(db) << LastError();
  EXPECT_EQ(db->fieldCount(), 14);
  EXPECT_EQ(db->recordSize(), 198);
  EXPECT_EQ(db->keyField(), 0);
  EXPECT_EQ(db->recordCount(), 3);
  EXPECT_EQ(db->indexCount(), 0);  // an empty index opens with 0 entries
  EXPECT_EQ(db->dataFileName(), std::string(kName) + ".zdb");
  std::string rec;
  ASSERT_EQ(ZdbReadRecord(*db, 1, rec), 1);
  EXPECT_EQ(rec, Record('b'));
  // Records count from 0, so index 3 is one past the end and gives 0 until the append below adds a
  // fourth.
  EXPECT_EQ(ZdbReadRecord(*db, 3, rec), 0);
  // Appends after open go to the end.
  ASSERT_EQ(ZdbAppend(*db, Record('d').data(), kTransLogDiskRecordLen), 1);
  ASSERT_EQ(ZdbReadRecord(*db, 3, rec), 1);
  EXPECT_EQ(rec, Record('d'));
}

TEST_F(ZdbTest, ReadFieldStopsAtTheFieldCount) {
  ZdbPtr db = CreateLog();
  ASSERT_TRUE(db);
  ZdbField f;
  const std::pair<int, ZdbField> expected[] = {
      {0, {16, 0, "TransId"}}, {7, {9, 76, "DataSize"}}, {10, {14, 126, "DateTime"}}, {13, {52, 146, "Note1"}}};
  for (const auto& [index, want] : expected) {
    // Success returns the index itself, so 0 is a good result for the first field and -1 is the
    // failure.
    ASSERT_EQ(ZdbReadField(*db, index, f), index);
    EXPECT_EQ(f.width, want.width) << index;
    EXPECT_EQ(f.offset, want.offset) << index;
    EXPECT_EQ(f.name, want.name) << index;
  }
  EXPECT_EQ(ZdbReadField(*db, 14, f), -1);
  EXPECT_EQ(ZdbReadField(*db, -1, f), -1);
}

TEST_F(ZdbTest, CreateRefusesExistingFilesAndLeavesThemAlone) {
  ZdbPtr db = CreateLog();
  ASSERT_TRUE(db);
  ZdbAppend(*db, Record('a').data(), kTransLogDiskRecordLen);
  ZdbClose(std::move(db));
  const std::string before = Raw(Data());
  EXPECT_FALSE(CreateLog());
  EXPECT_EQ(LastError(), kZdbErrExists);
  EXPECT_EQ(Raw(Data()), before);

  // Only the index exists: refused, and no empty data file is left behind that would
  // block every later create.
  fs::remove(Data());
  EXPECT_FALSE(CreateLog());
  EXPECT_EQ(LastError(), kZdbErrExists);
  EXPECT_FALSE(fs::exists(Data()));
}

TEST_F(ZdbTest, BadLayoutsAndNamesCreateNothing) {
  // This layout goes first because it must leave no files; otherwise the next create could fail
  // merely because they exist.
  const ZdbFieldSpec zeroWidth[] = {{"A", 4}, {"B", 0}};
  EXPECT_FALSE(ZdbCreate(kName, zeroWidth, 0));
  EXPECT_FALSE(fs::exists(Data()));
  EXPECT_FALSE(fs::exists(Index()));
  const ZdbFieldSpec one[] = {{"A", 4}};
  EXPECT_FALSE(ZdbCreate(kName, one, 1));  // key field beyond the fields

  const std::string longName = "c:\\" + std::string(248, 'n');  // 251 characters
  EXPECT_FALSE(ZdbCreate(longName, one, 0));
  EXPECT_EQ(LastError(), kZdbErrNameTooLong);
  EXPECT_FALSE(ZdbOpen(longName));
  EXPECT_EQ(LastError(), kZdbErrNameTooLong);
  EXPECT_FALSE(ZdbCreate("c:\\no\\such\\folder\\x", one, 0));
  EXPECT_EQ(LastError(), kZdbErrFile);
}

TEST_F(ZdbTest, OpenNeedsBothFiles) {
  EXPECT_FALSE(ZdbOpen(kName));
  EXPECT_EQ(LastError(), kZdbErrFile);
  ZdbClose(CreateLog());
  fs::remove(Index());
  EXPECT_FALSE(ZdbOpen(kName));
  EXPECT_EQ(LastError(), kZdbErrFile);
}

TEST_F(ZdbTest, OpenRefusesHeadersThatAreNotOurs) {
  ZdbClose(CreateLog());
  const std::string good = Raw(Data());
  // Patches a copy of the good file in place; replacing as many bytes as are put in keeps the file
  // size and later offsets unchanged.
  auto with = [&good](std::size_t at, std::string bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
  // Offsets 0, 4, 8 and 12 are the header values, and 16 is the width in the first descriptor. The
  // huge count is 0x40000000, whose product with 68 is 17 * 2^32, which is 0 in 32-bit arithmetic.
  // The 100-byte file holds the header, one whole descriptor and 16 bytes of the second.
  const std::pair<const char*, std::string> cases[] = {
      {"magic 1999", with(0, std::string("\xcf\x07\0\0", 4))},
      {"magic 0", with(0, std::string(4, '\0'))},
      {"short header", good.substr(0, 10)},
      {"empty", ""},
      {"no fields", with(4, std::string(4, '\0'))},
      {"negative field count", with(4, "\xff\xff\xff\xff")},
      {"huge field count", with(4, std::string("\0\0\0\x40", 4))},
      {"descriptors cut", good.substr(0, 100)},
      {"zero record size", with(8, std::string(4, '\0'))},
      {"key beyond fields", with(12, std::string("\x0e\0\0\0", 4))},
      {"key width 0", with(16, std::string(4, '\0'))},
  };
  for (const auto& [what, bytes] : cases) {
    WriteRaw(Data(), bytes);
    EXPECT_FALSE(ZdbOpen(kName)) << what;
    EXPECT_EQ(LastError(), kZdbErrFile) << what;
  }
  WriteRaw(Data(), good);
  // The untouched bytes must open again, which shows that the refusals came from the patches.
  EXPECT_TRUE(ZdbOpen(kName));
}

TEST_F(ZdbTest, IndexEntriesCountByKeyWidth) {
  ZdbClose(CreateLog());
  // 53 bytes divided by the key width 16 give 3 entries; the 5 bytes left over are not counted.
  WriteRaw(Index(), std::string(16 * 3 + 5, 'k'));  // key field "TransId" is 16 wide
  ZdbPtr db = ZdbOpen(kName);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->indexCount(), 3);
}

TEST_F(ZdbTest, ReaderSeesOnlyWholeRecordsWhileWritersAppend) {
  ZdbClose(CreateLog());
  constexpr int kWriters = 3;
  constexpr int kPerWriter = 200;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &running] {
      ZdbPtr db = ZdbOpen(kName);  // each writer has its own handle, as two processes would
      for (int i = 0; db && i < kPerWriter; ++i) {
        const std::string rec = Record(static_cast<char>('a' + w));
        ZdbAppend(*db, rec.data(), rec.size());
      }
      // Counted down even when the open failed, since the reader loop would otherwise never end.
      --running;
    });
  }
  ZdbPtr reader = ZdbOpen(kName);
  ASSERT_TRUE(reader);
  int torn = 0;
  std::int64_t next = 0;
  std::string rec;
  // The counter is tested before the read: once it is 0 every append has finished, so a failed
  // read then means the end of the data. Until then a failed read just means trying the same index
  // again.
  while (running.load() > 0 || ZdbReadRecord(*reader, next, rec) == 1) {
    if (ZdbReadRecord(*reader, next, rec) != 1) continue;
    // A whole record repeats its first letter up to offset 198, where the first space stands.
    // Letters from two writers or a cut tail would move that position or spoil the four spaces.
    if (rec.find_first_not_of(rec[0], 0) != kTransLogRecordLen || rec.substr(kTransLogRecordLen) != "    ") ++torn;
    ++next;
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(next, kWriters * kPerWriter);
  EXPECT_EQ(fs::file_size(Data()), 968u + kTransLogDiskRecordLen * kWriters * kPerWriter);
}

}  // namespace
}  // namespace tevo::gateway::store
