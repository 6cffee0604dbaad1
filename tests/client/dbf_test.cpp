// dBASE files: header checks, counts, record access, locks, closing, field access by
// name, and exchange of files with shapelib's tools.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/dbf_test_util.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/dbf.h"
#include "tobrin/dbf_impl.h"

namespace tevo::client {
namespace {

namespace fs = std::filesystem;
using testing::HandMadeDbf;
using testing::ReadBytes;
using testing::WriteBytes;

// The list is zeroed first, so offset stays 0 until the caller sets it. A name longer than the
// array is cut and still ends in a zero byte; length and decimals are narrowed to one byte each.
FieldsList Field(const char* name, char type, int length, int decimals = 0) {
  FieldsList f {};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.type = type;
  f.length = static_cast<std::uint8_t>(length);
  f.decimals = static_cast<std::uint8_t>(decimals);
  return f;
}

// Gives each test one known file layout and a matching way to write its records as text. MakeFile
// and Record have to agree: changing a field's width means changing the offsets, the record
// length, Record's format and the numbers written out in the tests.
class DbfTest : public ::testing::Test {
 protected:
  // A file of fields NAME C 10, QTY N 6.2, made by CreateDB (record length 17).
  std::string MakeFile(const char* file) {
    // Byte 0 of a record is the deletion flag, so NAME starts at 1, QTY at 1 + 10 = 11, and the
    // record ends at 11 + 6 = 17. Field leaves the offsets at 0, so they are set by hand here.
    std::vector<FieldsList> fields = {Field("NAME", 'C', 10), Field("QTY", 'N', 6, 2)};
    fields[0].offset = 1;
    fields[1].offset = 11;
    HeadInfo head {};
    // A fixed old date, so that a header still as CreateDB wrote it can be told from one stamped
    // at closing.
    head.date[0] = 99;
    head.date[1] = 1;
    head.date[2] = 1;
    head.recLength = 17;
    head.fieldNum = 2;
    // Only a pointer into the vector is handed over; the vector must outlive the CreateDB call.
    head.fields = fields.data();
    const std::string path = (dir_ / file).string();
    EXPECT_EQ(CreateDB(path.c_str(), &head), 1);
    return path;
  }

  // One 17-byte record: a blank deletion flag, the name left-aligned and cut or padded to 10
  // bytes, the quantity right-aligned in 6. Record("Beta", "3.00") gives a blank, "Beta" with six
  // blanks, then "  3.00". Records made this way can be joined and passed to AppendRecs as one
  // block.
  static std::string Record(const std::string& name, const std::string& qty) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %-10.10s%6.6s", name.c_str(), qty.c_str());
    return buf;
  }

  // Must stay declared before dir_, which is initialised from it; members are built in declaration
  // order.
  testing::TempPrefix prefix_;
  fs::path dir_ = prefix_.path();
};

TEST_F(DbfTest, CreateDbWritesHeaderAndDescriptorsOnly) {
  const std::string path = MakeFile("new.dbf");
  const auto b = ReadBytes(path);
  ASSERT_EQ(b.size(), 96u);  // header and two descriptors, no records, no end byte
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 99);
  // Header numbers are little-endian: the header length at byte 8, here 32 + 2 * 32 = 96 with no
  // end mark after the descriptors, and the record length at byte 10.
  EXPECT_EQ(testing::U16At(b, 8), 96);
  EXPECT_EQ(testing::U16At(b, 10), 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[32])), "NAME");
  EXPECT_EQ(b[32 + 11], 'C');
  // The second descriptor starts at 32 + 32 = 64. Within a descriptor the type is at 11, the
  // offset at 12, the width at 16 and the decimals at 17.
  EXPECT_EQ(testing::U16At(b, 64 + 12), 11);  // the field's offset
  EXPECT_EQ(b[64 + 16], 6);
  EXPECT_EQ(b[64 + 17], 2);
  EXPECT_EQ(isDBF(path.c_str()), 1);

  HeadInfo head {};
  EXPECT_EQ(CreateDB((dir_ / "no-such-dir" / "x.dbf").c_str(), &head), 0);
}

TEST_F(DbfTest, CloseOfWritableFileStampsDateCountAndEndByte) {
  const std::string path = MakeFile("t.dbf");
  {
    // The inner scope matters: the date and the end byte are expected once the destructor has
    // closed the file, so the full check comes after the brace.
    dbase db(path.c_str(), kDbfReadWrite);
    ASSERT_TRUE(db.valid());
    std::string rec = Record("Alpha", "12.50") + Record("Beta", "3.00");
    ASSERT_EQ(db.AppendRecs(rec.data(), 2), 2);
    // The count is in the header at once, before the file is closed.
    EXPECT_EQ(testing::U32At(ReadBytes(path), 4), 2u);
  }
  const auto b = ReadBytes(path);
  ASSERT_EQ(b.size(), 96u + 2 * 17 + 1);
  EXPECT_EQ(b.back(), 0x1A);
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and the header keeps two digits: 2024 is 124, stored as 24. tm_mon
  // counts from 0, hence the + 1 below.
  EXPECT_EQ(b[1], local.tm_year % 100);
  EXPECT_EQ(b[2], local.tm_mon + 1);
  EXPECT_EQ(b[3], local.tm_mday);
  EXPECT_EQ(testing::U32At(b, 4), 2u);

  // Reopened for writing, an append goes over the old end byte and a new one follows.
  {
    dbase db(path.c_str(), kDbfReadWrite);
    ASSERT_EQ(db.RecNum(), 2);
    std::string rec = Record("Gamma", "1");
    ASSERT_EQ(db.AppendRec(rec.data()), 1);
  }
  const auto c = ReadBytes(path);
  ASSERT_EQ(c.size(), 96u + 3 * 17 + 1);
  // The third record starts at 96 + 34 = 130, where the old end byte stood. Its first byte is the
  // deletion flag, so the name begins at 131.
  EXPECT_EQ(c[96 + 2 * 17 + 1], 'G');
  EXPECT_EQ(c.back(), 0x1A);

  // A read-only open changes nothing.
  { dbase db(path.c_str(), kDbfReadOnly); }
  EXPECT_EQ(ReadBytes(path), c);
}

TEST_F(DbfTest, CountComesFromFileSizeNotHeader) {
  const fs::path path = dir_ / "count.dbf";
  // The header is 32 + 32 + 1 = 65 bytes and a record 1 + 4 = 5, so the file has 65 + 15 + 1 = 81
  // bytes. The 16 bytes after the header hold 3 whole records and the end byte, whatever count the
  // header gives: 7 here, 0 in the second file.
  WriteBytes(path, HandMadeDbf({{"CODE", 'C', 4}}, {"AAAA", "BBBB", "CCCC"}, 7));
  dbase db(path.c_str(), kDbfReadOnly);
  ASSERT_TRUE(db.valid());
  EXPECT_EQ(db.RecNum(), 3);
  WriteBytes(path, HandMadeDbf({{"CODE", 'C', 4}}, {"AAAA", "BBBB", "CCCC"}, 0));
  dbase db2(path.c_str(), kDbfReadOnly);
  EXPECT_EQ(db2.RecNum(), 3);
}

TEST_F(DbfTest, InvalidHeadersAreRefusedWithCode1) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<unsigned char>&);
    int code;
  };
  // Each case breaks one thing in a sound file with a 97-byte header and 13-byte records. 32 * 102
  // = 3264 stays below the 5000 limit but stands for 101 descriptors, so it reaches the field
  // limit alone. Cutting at 90 leaves the first descriptor whole and ends inside the second, which
  // is a short read; cutting at 40 or 20 is refused as not being a dBASE file.
  const Case cases[] = {
      {"header length 0", [](auto& b) { testing::PutU16At(b, 8, 0); }, kDbfErrNotDbf},
      {"header length above 5000", [](auto& b) { testing::PutU16At(b, 8, 5001); }, kDbfErrNotDbf},
      {"more than 100 fields", [](auto& b) { testing::PutU16At(b, 8, 32 * 102); }, kDbfErrNotDbf},
      {"record length 0", [](auto& b) { testing::PutU16At(b, 10, 0); }, kDbfErrNotDbf},
      {"fields longer than the record", [](auto& b) { testing::PutU16At(b, 10, 4); }, kDbfErrNotDbf},
      {"version 4", [](auto& b) { b[0] = 4; }, kDbfErrNotDbf},
      {"reserved bytes not zero", [](auto& b) { b[20] = 1; }, kDbfErrNotDbf},
      {"file ends inside the descriptors", [](auto& b) { b.resize(90); }, kDbfErrShortRead},
      {"file much shorter than its header", [](auto& b) { b.resize(40); }, kDbfErrNotDbf},
      {"header cut short", [](auto& b) { b.resize(20); }, kDbfErrNotDbf},
  };
  for (const Case& c : cases) {
    auto bytes = HandMadeDbf({{"CODE", 'C', 4}, {"NAME", 'C', 8}}, {"AAAA"}, 1);
    c.damage(bytes);
    const fs::path path = dir_ / "bad.dbf";
    WriteBytes(path, bytes);
    dbase db(path.c_str(), kDbfReadWrite);
    EXPECT_FALSE(db.valid()) << c.what;
    EXPECT_EQ(db.ErrorCode(), c.code) << c.what;
    EXPECT_EQ(db.RecNum(), 0) << c.what;
    EXPECT_EQ(db.FieldsNum(), 0) << c.what;
  }
  // An invalid file opened for writing is left as it was.
  auto bytes = HandMadeDbf({{"CODE", 'C', 4}}, {"AAAA"}, 1);
  // Closing a writable file normally stamps the date, count and end byte. After a refused open
  // that step must not run, or the bytes compared below would differ.
  testing::PutU16At(bytes, 8, 0);
  WriteBytes(dir_ / "bad.dbf", bytes);
  { dbase db((dir_ / "bad.dbf").c_str(), kDbfReadWrite); }
  EXPECT_EQ(ReadBytes(dir_ / "bad.dbf"), bytes);

  dbase missing((dir_ / "missing.dbf").c_str(), kDbfReadOnly);
  EXPECT_FALSE(missing.valid());
  const std::string good = MakeFile("good.dbf");
  // The file itself is good, so the refusal can come only from the mode value.
  dbase badMode(good.c_str(), 3);
  EXPECT_FALSE(badMode.valid());
  EXPECT_EQ(badMode.ErrorCode(), kDbfErrMode);
}

TEST_F(DbfTest, AcceptsVersion0x30AndStopsAtDescriptorEnd) {
  auto bytes = HandMadeDbf({{"CODE", 'C', 4}}, {"AAAA"}, 1);
  bytes[0] = 0x30;
  // Header length with slack: room for three descriptors, the list ends after one.
  bytes.insert(bytes.begin() + 65, 63, 0);
  // The hand-made header was 65 bytes with its end mark at byte 64; 63 zeros after it make 128 =
  // 32 * 4, which is where the first record now starts. A reader that counted fields from the
  // header length would find three.
  testing::PutU16At(bytes, 8, 32 * 4);
  const fs::path path = dir_ / "v30.dbf";
  WriteBytes(path, bytes);
  dbase db(path.c_str(), kDbfReadOnly);
  ASSERT_TRUE(db.valid());
  EXPECT_EQ(db.FieldsNum(), 1);
  EXPECT_EQ(db.RecNum(), 1);
  char rec[6] = {};
  ASSERT_EQ(db.GetRec(0, rec), 0);
  EXPECT_EQ(std::string(rec, 5), " AAAA");
}

TEST_F(DbfTest, ReadOnlyFileRefusesWritesWithCode4) {
  const std::string path = MakeFile("ro.dbf");
  dbase db(path.c_str(), kDbfReadOnly);
  ASSERT_TRUE(db.valid());
  std::string rec = Record("X", "1");
  EXPECT_EQ(db.AppendRec(rec.data()), -1);
  EXPECT_EQ(db.ErrorCode(), kDbfErrMode);
  EXPECT_EQ(db.AppendRecs(rec.data(), 1), -1);
  EXPECT_EQ(db.SaveRecs(0, rec.data(), 1), -1);
  EXPECT_EQ(db.ErrorCode(), kDbfErrMode);
  EXPECT_EQ(db.RecNum(), 0);
  // Read while db is still open: the refused writes must not have reached the file even in part.
  EXPECT_EQ(ReadBytes(path).size(), 96u);
}

TEST_F(DbfTest, RecordAccessAndRanges) {
  const std::string path = MakeFile("r.dbf");
  dbase db(path.c_str(), kDbfReadWrite);
  std::string recs = Record("A", "1") + Record("B", "2") + Record("C", "3");
  ASSERT_EQ(db.AppendRecs(recs.data(), 3), 3);

  char buf[17 * 4];
  ASSERT_EQ(db.GetRec(2, buf), 0);
  EXPECT_EQ(std::string(buf, 17), Record("C", "3"));
  // With three records the valid indexes are 0 to 2. A single read at 3 is an error, while GetRecs
  // starting at 3 returns 0, the ordinary end of a read loop.
  EXPECT_EQ(db.GetRec(3, buf), -1);
  EXPECT_EQ(db.ErrorCode(), kDbfErrRange);
  EXPECT_EQ(db.GetRec(-1, buf), -1);
  EXPECT_EQ(db.GetRecs(1, buf, 4), 2);  // fewer at the end
  EXPECT_EQ(std::string(buf, 34), Record("B", "2") + Record("C", "3"));
  EXPECT_EQ(db.GetRecs(3, buf, 1), 0);

  // SaveRecs overwrites in place, and raises the count when it runs past the end.
  std::string two = Record("Z", "9") + Record("Y", "8");
  // Record 2 is overwritten and record 3 is new, so the count goes from 3 to 4, in the object and
  // at once in the header.
  EXPECT_EQ(db.SaveRecs(2, two.data(), 2), 2);
  EXPECT_EQ(db.RecNum(), 4);
  EXPECT_EQ(testing::U32At(ReadBytes(path), 4), 4u);
  ASSERT_EQ(db.GetRec(2, buf), 0);
  EXPECT_EQ(std::string(buf, 17), Record("Z", "9"));
  // A start beyond the end would leave a hole: refused.
  EXPECT_EQ(db.SaveRecs(6, two.data(), 1), -1);
  EXPECT_EQ(db.ErrorCode(), kDbfErrRange);
  EXPECT_EQ(db.RecNum(), 4);
}

TEST_F(DbfTest, FieldDataAndFormatting) {
  const std::string path = MakeFile("f.dbf");
  dbase db(path.c_str(), kDbfReadWrite);
  // Names match without regard to case but only in full, so "NAM" does not find NAME.
  EXPECT_EQ(db.GetFieldHandle("qty"), 1);
  EXPECT_EQ(db.GetFieldHandle("NAME"), 0);
  EXPECT_EQ(db.GetFieldHandle("NAM"), -1);

  std::string rec(17, ' ');
  EXPECT_EQ(db.PutFieldData(0, "A much too long name", rec.data()), 1);
  // Text goes in left-aligned and blank-padded, even for a numeric field; a caller that wants
  // right-aligned numbers has to pad them itself. Too long a value is cut to the field width, and
  // an unknown field index returns 0 and leaves the record as it was.
  EXPECT_EQ(db.PutFieldData(1, "7", rec.data()), 1);
  EXPECT_EQ(db.PutFieldData(2, "x", rec.data()), 0);
  EXPECT_EQ(rec, " A much too7     ");
  char out[16];
  EXPECT_EQ(db.GetFieldData(0, out, rec.data()), 1);
  EXPECT_STREQ(out, "A much too");
  EXPECT_EQ(db.GetFieldData(-1, out, rec.data()), 0);

  EXPECT_EQ(db.FieldWidth(1), 6);
  EXPECT_EQ(db.FieldWidth(5), 0);
  EXPECT_EQ(db.FieldDispLength(0), 10);
  // Each column is followed by one separator: 10 + 1 for NAME and 6 + 1 for QTY.
  EXPECT_EQ(db.DispLength(), 10 + 1 + 6 + 1);

  char line[40];
  // The last argument counts the terminating zero: 22 gives 21 characters, here the 18 of both
  // columns padded with blanks. The argument before it is the first field to show, so the next
  // call starts at QTY.
  db.FormatFields(line, 0, 22);
  EXPECT_STREQ(line, "NAME       QTY       ");
  db.FormatRecords(line, rec.data(), 1, 10);
  EXPECT_STREQ(line, "7        ");
  // A null record gives the rule line under the headings: ten dashes for NAME and its separator,
  // 11 characters and the zero.
  db.FormatRecords(line, nullptr, 0, 12);
  EXPECT_STREQ(line, "---------- ");
}

TEST_F(DbfTest, RecordLocksExcludeOtherOpenFiles) {
  const std::string path = MakeFile("lock.dbf");
  dbase a(path.c_str(), kDbfReadWrite);
  dbase b(path.c_str(), kDbfReadWrite);
  dbase reader(path.c_str(), kDbfReadOnly);
  std::string recs = Record("A", "1") + Record("B", "2");
  ASSERT_EQ(a.AppendRecs(recs.data(), 2), 2);

  EXPECT_EQ(a.LockRecord(0), 1);
  // Both objects are in one process, so the lock has to belong to the open file. Classic POSIX
  // record locks belong to the process and would let b take the record here.
  EXPECT_EQ(b.LockRecord(0), 0);
  EXPECT_EQ(reader.LockRecord(0), 0);
  EXPECT_EQ(b.LockRecord(1), 1);  // another record's range is free
  EXPECT_EQ(a.UnlockRecord(0), 1);
  EXPECT_EQ(b.LockRecord(0), 1);
  EXPECT_EQ(b.UnlockRecord(0), 1);
  // Readers share a record.
  EXPECT_EQ(reader.LockRecord(0), 1);
  dbase reader2(path.c_str(), kDbfReadOnly);
  EXPECT_EQ(reader2.LockRecord(0), 1);
  // A writable file needs the record to itself, so it is refused while readers hold it, just as
  // the reader was refused during a's lock.
  EXPECT_EQ(a.LockRecord(0), 0);
}

// Another program's lock of a record is seen the same way.
TEST_F(DbfTest, RecordLocksExcludeOtherProcesses) {
  const std::string path = MakeFile("shared.dbf");
  dbase a(path.c_str(), kDbfReadWrite);
  std::string recs = Record("A", "1") + Record("B", "2");
  ASSERT_EQ(a.AppendRecs(recs.data(), 2), 2);
  ASSERT_EQ(a.LockRecord(1), 1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child opens the file anew, because an inherited descriptor would share the lock that a
  // holds. It leaves by _exit, so neither the fixture's nor a's destructor runs a second time on
  // the parent's files.
  if (pid == 0) {
    dbase b(path.c_str(), kDbfReadWrite);
    // Exit code: bit 0 record 1 refused, bit 1 record 0 taken, bit 2 both records seen.
    const int code = (b.LockRecord(1) == 0 ? 1 : 0) | (b.LockRecord(0) == 1 ? 2 : 0) | (b.RecNum() == 2 ? 4 : 0);
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checked before the exit code is used, since a child ended by a signal has none. The expected 7
  // is 1 + 2 + 4, all three bits set.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(DbfTest, StructureCompare) {
  const std::string a = MakeFile("a.dbf");
  const std::string b = MakeFile("b.dbf");
  {
    // Gives b a record and a closing stamp, so the two files differ in date, count and size while
    // their fields stay equal; the comparison must ignore those differences.
    dbase db(b.c_str(), kDbfReadWrite);
    std::string rec = Record("data", "1");
    db.AppendRec(rec.data());
  }
  // b is const, so a copy supplies a writable pointer; the temporary lives until the call has
  // returned.
  EXPECT_EQ(StructureCompare(a.data(), std::string(b).data()), 1);

  auto bytes = ReadBytes(b);
  // Byte 17 of the second descriptor, which starts at 64: QTY's decimals go from 2 to 3.
  bytes[64 + 17] = 3;  // other decimals
  WriteBytes(dir_ / "c.dbf", bytes);
  std::string c = (dir_ / "c.dbf").string();
  EXPECT_EQ(StructureCompare(a.data(), c.data()), 0);
  std::string missing = (dir_ / "none.dbf").string();
  EXPECT_EQ(StructureCompare(a.data(), missing.data()), 0);
  // Its one field equals the first field of a, so only the number of fields can tell the two
  // apart.
  WriteBytes(dir_ / "one.dbf", HandMadeDbf({{"NAME", 'C', 10}}, {}, 0));
  std::string one = (dir_ / "one.dbf").string();
  EXPECT_EQ(StructureCompare(a.data(), one.data()), 0);
}

TEST_F(DbfTest, DbfImplByNameAndIndex) {
  const std::string path = MakeFile("impl.dbf");
  CDbfImpl impl;
  // An object with no open file answers like an empty table, and a failed read clears the output
  // so that no older value is taken for a result.
  EXPECT_EQ(impl.RecNums(), 0);
  std::string out = "stale";
  EXPECT_EQ(impl.GetField(0, 0, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(impl.Open((dir_ / "missing.dbf").string(), kDbfReadWrite), -1);

  ASSERT_EQ(impl.Open(path, kDbfReadWrite), 1);
  EXPECT_EQ(impl.FieldNums(), 2);
  EXPECT_EQ(impl.GetFieldInfo(1).decimals, 2);
  EXPECT_EQ(impl.GetFieldInfo(1).offset, 11);
  EXPECT_EQ(impl.GetFieldInfo(2).length, 0);
  // The result is the index of the new record, 0 and then 1, unlike AppendRec of dbase, which
  // returned 1 for its first append. Index 0 is therefore success, and failure is -1.
  EXPECT_EQ(impl.AppendBlank(), 0);
  EXPECT_EQ(impl.AppendBlank(), 1);
  // The field takes 10 bytes, which is five double-byte GBK characters. The five wide characters
  // expected further down need the narrow literals to be compiled as GBK; in UTF-8 only three
  // would fit whole.
  EXPECT_EQ(impl.SetFieldValue(1, "name", "中文名字很长的"), 1);
  EXPECT_EQ(impl.SetFieldValue(1, "NOFIELD", "x"), 0);
  EXPECT_EQ(impl.SetField(0, 1, "42"), 1);
  ASSERT_EQ(impl.GetFieldValue(1, "Name", out), 1);
  EXPECT_EQ(out, std::string("中文名字很长的").substr(0, 10));
  EXPECT_EQ(impl.GetField(0, 1, out), 1);
  EXPECT_EQ(out, "42    ");  // raw, untrimmed
  EXPECT_EQ(impl.GetField(2, 0, out), 0);  // the record just past the last
  EXPECT_EQ(out, "");
  EXPECT_EQ(impl.GetField(0, 2, out), 0);
  EXPECT_EQ(impl.GetFieldValue(0, "missing", out), 0);
  EXPECT_EQ(out, "");

  std::u16string wide;
  ASSERT_EQ(impl.get_field(1, 0, wide), 1);
  EXPECT_EQ(wide.substr(0, 5), u"中文名字很");

  // Closing empties the object but leaves it usable: the same one is opened again, now for reading
  // only, and finds both records in the file.
  impl.Close();
  EXPECT_EQ(impl.FieldNums(), 0);
  ASSERT_EQ(impl.Open(path, kDbfReadOnly), 1);
  EXPECT_EQ(impl.RecNums(), 2);
  EXPECT_EQ(impl.AppendBlank(), -1);
  EXPECT_EQ(impl.SetField(0, 0, "x"), 0);
}

// Exchange with another dBASE implementation: Debian's shapelib tools.
class ShapelibTest : public DbfTest {
 protected:
  // GTEST_SKIP returns from SetUp at the first tool not found, and the test body is then not run,
  // so a machine without the package reports skipped tests and no failures.
  void SetUp() override {
    for (const char* tool : {"dbfcreate", "dbfadd", "dbfdump"}) {
      if (!testing::HaveProgram(tool)) GTEST_SKIP() << tool << " (package shapelib) is not installed";
    }
  }
  // A failing command marks the test as failed but does not stop it; the output collected so far
  // is still returned.
  std::string Run(const std::string& command) {
    int status = 0;
    std::string out = testing::RunCommand(command, status);
    EXPECT_EQ(status, 0) << command;
    return out;
  }
};

TEST_F(ShapelibTest, OurFilesReadByShapelib) {
  const std::string path = MakeFile("ours.dbf");
  {
    // The object must be destroyed before dbfdump runs, so that the tool sees the closed file with
    // its end byte.
    CDbfImpl impl;
    ASSERT_EQ(impl.Open(path, kDbfReadWrite), 1);
    for (const char* name : {"Alpha", "Beta"}) {
      const long i = impl.AppendBlank();
      impl.SetFieldValue(i, "NAME", name);
      // The values carry their own leading blanks to fill the six bytes, since SetFieldValue does
      // not right-align numbers.
      impl.SetFieldValue(i, "QTY", i == 0 ? " 12.50" : "  3.25");
    }
  }
  const std::string dump = Run("dbfdump -m -r " + testing::Quote(path));
  // dbfdump counts records from 0, so "Record: 1" is the second and last one, and "Record: 2" must
  // not appear.
  EXPECT_NE(dump.find("Record: 1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("NAME: Alpha     "), std::string::npos) << dump;
  EXPECT_NE(dump.find("QTY: 3.25"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Record: 2"), std::string::npos) << dump;
  const std::string fields = Run("dbfdump -h " + testing::Quote(path));
  EXPECT_NE(fields.find("Type=N/Double, Title=`QTY', Width=6, Decimals=2"), std::string::npos) << fields;

  // shapelib appends to our file, and we read its record.
  Run("dbfadd " + testing::Quote(path) + " Gamma 7.5");
  CDbfImpl impl;
  ASSERT_EQ(impl.Open(path, kDbfReadOnly), 1);
  ASSERT_EQ(impl.RecNums(), 3);
  std::string out;
  impl.GetFieldValue(2, "NAME", out);
  EXPECT_EQ(out, "Gamma     ");
  impl.GetFieldValue(2, "QTY", out);
  // The tool wrote 7.5 right-aligned with the field's two decimals; the value comes back as
  // stored, blanks included.
  EXPECT_EQ(out, "  7.50");
}

TEST_F(ShapelibTest, ShapelibFilesReadByUs) {
  const std::string path = (dir_ / "theirs.dbf").string();
  Run("dbfcreate " + testing::Quote(path) + " -s CODE 8 -n PRICE 9 3 -s MEMO 20");
  Run("dbfadd " + testing::Quote(path) + " 600001 10.125 first");
  Run("dbfadd " + testing::Quote(path) + " 000002 0.5 'second row'");
  ASSERT_EQ(isDBF(path.c_str()), 1);

  dbase db(path.c_str(), kDbfReadWrite);
  ASSERT_TRUE(db.valid()) << db.ErrorCode();
  ASSERT_EQ(db.FieldsNum(), 3);
  EXPECT_EQ(db.RecNum(), 2);
  // The first 1 is the deletion flag. It also shifts the offsets, so MEMO starts at 1 + 8 + 9 =
  // 18.
  EXPECT_EQ(db.RecLength(), 1 + 8 + 9 + 20);
  EXPECT_EQ(db.FieldInfo()[1].type, 'N');
  EXPECT_EQ(db.FieldInfo()[1].decimals, 3);
  EXPECT_EQ(db.FieldInfo()[2].offset, 18);
  // Exactly one record with no room for a terminating zero, so the text is taken out through
  // GetFieldData.
  std::vector<char> rec(static_cast<std::size_t>(db.RecLength()));
  ASSERT_EQ(db.GetRec(1, rec.data()), 0);
  char out[32];
  db.GetFieldData(db.GetFieldHandle("memo"), out, rec.data());
  EXPECT_STREQ(out, "second row          ");
  db.GetFieldData(db.GetFieldHandle("price"), out, rec.data());
  EXPECT_STREQ(out, "    0.500");

  // Our append to their file is read by their dump.
  db.PutFieldData(0, "000003", rec.data());
  // The buffer still holds the second record; only CODE and MEMO are replaced, and the new record
  // keeps the price 0.500.
  db.PutFieldData(2, "third", rec.data());
  ASSERT_EQ(db.AppendRec(rec.data()), 1);
  // db is still open here, so the appended record and the new count have to be in the file before
  // closing.
  const std::string dump = Run("dbfdump -m -r " + testing::Quote(path));
  EXPECT_NE(dump.find("Record: 2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CODE: 000003  "), std::string::npos) << dump;
  EXPECT_NE(dump.find("MEMO: third"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tevo::client
