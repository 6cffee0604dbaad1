/*
 * Writes table files, saves and loads them through the store and checks both the lists in memory
 * and the bytes on disk. A table is a plain sequence of enciphered records of fixed length;
 * loading adds each one at the head of a list, so a save followed by a load reverses the order.
 * The fixture's TableFiles ties a gateway path, a serial counter and a record cipher together, and
 * tests swap the cipher to make a chosen record fail. The last tests kill a writer at random
 * moments and then require a usable file for tables, PIN and serial.
 */
#include "gateway/store/record_tables.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gateway/security/pin_file.h"
#include "gateway/store/code_key.h"
#include "gateway/store/ext_rights.h"
#include "gateway/store/store_texts.h"
#include "gateway/store/table_serial.h"
#include "platform/path.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/random_kills.h"

namespace tevo::gateway::store {
namespace {

namespace fs = std::filesystem;
using tevo::testing::KillWriterAtRandom;
using tevo::testing::ReadAll;

constexpr char kGatePath[] = "c:\\Tevo2000\\";
constexpr char kPin[] = "PIN00001";
// 32 characters, exactly the width of the password field, so it needs no padding in the hand-made
// records.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Cuts or fills to exactly width bytes: Pad("OP1", 8) is "OP1" and five blanks. The count is in
// bytes, not characters, as the record layouts need.
std::string Pad(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// A hand-made operator record as it is before enciphering (123 bytes).
std::string UserWire(const std::string& group, const std::string& code, const std::string& name) {
  // The widths add up to the record length: 40 + 8 + 8 + 10 + 32 + 8 + 8 + 8 + 1 = 123. Changing
  // one of them shifts every field after it.
  return Pad("单位", 40) + Pad(group, 8) + Pad(code, 8) + Pad(name, 10) + kDigest + Pad("X1", 8) +
         Pad("X2", 8) + Pad("X3", 8) + "1";
}

// A hand-made group record (130 bytes).
std::string GroupWire(const std::string& code) {
  // 40 + 15 + 8 + 10 + 32 + 24 + 1 = 130.
  return Pad("单位", 40) + Pad("10.1.2.3", 15) + Pad(code, 8) + Pad("组长", 10) + kDigest +
         Pad("", 24) + "0";
}

// The real record cipher, made to fail at a chosen call.
class FailingCipher final : public RecordCipher {
 public:
  int failEncipherAt = 0;  // 1-based call number; 0 never
  int failDecipherAt = 0;
  bool Encipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                int len) const override {
    // The counter is raised before the comparison, so the first call is number 1 and a setting of
    // 0 matches none. Only the chosen call fails, and it leaves out untouched; calls after it
    // reach the real cipher again.
    if (++encipherCalls_ == failEncipherAt) return false;
    return AsipRecordCipher().Encipher(pin, in, out, len);
  }
  bool Decipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                int len) const override {
    if (++decipherCalls_ == failDecipherAt) return false;
    return AsipRecordCipher().Decipher(pin, in, out, len);
  }

 private:
  // Mutable because the overridden methods are const, yet have to count their calls.
  mutable std::atomic<int> encipherCalls_{0};
  mutable std::atomic<int> decipherCalls_{0};
};

class RecordTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The x only gives parent_path a last part to drop, so the Data folder itself is created.
    // Without it the raw writes of the tests would have nowhere to go.
    fs::create_directories(Native("Data\\x").parent_path());
    files_.gatePath = kGatePath;
    // files_ keeps a pointer, so a save made through it moves the same counter that the tests read
    // with serial_.Value().
    files_.serial = &serial_;
  }

  static fs::path Native(const std::string& underGate) {
    return platform::NativePath(kGatePath + underGate);
  }
  static void WriteRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Enciphers one record with the real cipher and keeps its length. Each record is enciphered on
  // its own, so a table file can be made by joining several results.
  static std::string Encipher(const std::string& plain) {
    std::string out(plain.size(), '\0');
    EXPECT_TRUE(AsipRecordCipher().Encipher(
        kPin, reinterpret_cast<const unsigned char*>(plain.data()),
        reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(plain.size())));
    return out;
  }
  static std::string Decipher(const std::string& cipher) {
    std::string out(cipher.size(), '\0');
    EXPECT_TRUE(AsipRecordCipher().Decipher(
        kPin, reinterpret_cast<const unsigned char*>(cipher.data()),
        reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(cipher.size())));
    return out;
  }
  // Builds in memory the record that UserWire(group, code, "name") describes on disk, blank-padded
  // in the same way; SaveWritesHeadFirstAndALoadReversesTheOrder compares the two byte by byte.
  static USER_TABLE User(const std::string& group, const std::string& code) {
    USER_TABLE r{};
    std::snprintf(r.UnitName, sizeof r.UnitName, "%-40s", "单位");
    std::snprintf(r.UserId, sizeof r.UserId, "%-8s", group.c_str());
    std::snprintf(r.OperatorId, sizeof r.OperatorId, "%-8s", code.c_str());
    std::snprintf(r.OperName, sizeof r.OperName, "%-10s", "name");
    std::snprintf(r.Password, sizeof r.Password, "%s", kDigest.c_str());
    std::snprintf(r.Extra1, sizeof r.Extra1, "%-8s", "X1");
    std::snprintf(r.Extra2, sizeof r.Extra2, "%-8s", "X2");
    std::snprintf(r.Extra3, sizeof r.Extra3, "%-8s", "X3");
    r.StatusFlag = '1';
    return r;
  }
  // Codes from head to tail, still padded to eight characters, which is why the expected values
  // carry blanks.
  static std::vector<std::string> Codes(const UserTable& list) {
    std::vector<std::string> codes;
    for (const auto& r : list.Snapshot()) codes.emplace_back(FieldText(r->OperatorId));
    return codes;
  }

  // Declared first, so the prefix is in place before the other members are built and goes away
  // after them.
  tevo::testing::TempPrefix prefix_;
  tevo::testing::LogCapture captured_;
  TableSerial serial_{std::string(kGatePath) + "data\\Serial.dat"};
  TableFiles files_;
};

TEST_F(RecordTablesTest, FileOf250BytesHoldsTwoUsersInReverseOrder) {
  // Two records of 123 bytes make 246; the four bytes behind them bring the file to 250 and must
  // be ignored by the load.
  const std::string file = Encipher(UserWire("GRP1", "OP1", "张三")) +
                           Encipher(UserWire("GRP2", "op2", "李四")) + "\x01\x02\x03\x04";
  ASSERT_EQ(file.size(), 250u);
  WriteRaw(Native("Data\\UserTable.dat"), file);

  UserTable users;
  ASSERT_EQ(LoadUserTable(users, kPin, files_), 2);
  EXPECT_EQ(Codes(users), (std::vector<std::string>{"op2     ", "OP1     "}));

  // The lookup ignores case and the blank padding: "op1" finds the record stored as "OP1" plus
  // five blanks, and "OP2" below finds "op2".
  const UserTable::Ptr op1 = FindUser(users, "op1");
  ASSERT_NE(op1, nullptr);
  EXPECT_STREQ(op1->UserId, "GRP1    ");
  EXPECT_EQ(std::string(op1->OperName).substr(0, 4), "张三");
  EXPECT_EQ(std::string(op1->Password), kDigest);
  EXPECT_EQ(op1->StatusFlag, '1');
  EXPECT_EQ(FindUser(users, "OP2")->OperatorId, std::string("op2     "));
  EXPECT_EQ(FindUser(users, "OP3"), nullptr);
  EXPECT_EQ(FindUserByGroup(users, "grp2")->OperatorId, std::string("op2     "));
  // A code is compared on its first 8 characters only.
  EXPECT_NE(FindUser(users, "OP1     extra"), nullptr);
}

TEST_F(RecordTablesTest, RecordCountIgnoresATrailingPartialRecord) {
  const std::string record = Encipher(UserWire("GRP1", "OP1", "n"));
  // The count is the file size divided by 123, rounded down: 245 bytes hold one record, 246 hold
  // two, 368 still two and 369 three.
  struct {
    std::size_t bytes;
    int loaded;
  } cases[] = {{0, 0}, {122, 0}, {123, 1}, {245, 1}, {246, 2}, {368, 2}, {369, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string file;
    while (file.size() < c.bytes) file += record;
    // The loop stops at or beyond the wanted size and this cuts the surplus. For 245 bytes it
    // builds two records, 246 bytes, and drops the last one.
    file.resize(c.bytes);
    WriteRaw(Native("Data\\UserTable.dat"), file);
    UserTable users;
    EXPECT_EQ(LoadUserTable(users, kPin, files_), c.loaded);
    EXPECT_EQ(users.Count(), c.loaded);
  }
}

TEST_F(RecordTablesTest, SaveWritesHeadFirstAndALoadReversesTheOrder) {
  UserTable users;
  // Each user goes in at the head, so adding C, B, A gives the list A, B, C.
  for (const char* code : {"C", "B", "A"}) AddUser(users, User("GRP1", code));
  ASSERT_EQ(Codes(users), (std::vector<std::string>{"A       ", "B       ", "C       "}));
  ASSERT_EQ(SaveUserTable(users, kPin, files_), 3);

  const std::string file = ReadAll(Native("Data\\UserTable.dat"));
  ASSERT_EQ(file.size(), 3u * USER_TABLE_LEN);
  // Deciphering the first 123 bytes must give A, the head of the list, and the piece from offset
  // 246 must give C, the tail.
  EXPECT_EQ(Decipher(file.substr(0, USER_TABLE_LEN)), UserWire("GRP1", "A", "name"));
  EXPECT_EQ(Decipher(file.substr(2 * USER_TABLE_LEN)), UserWire("GRP1", "C", "name"));

  UserTable loaded;
  ASSERT_EQ(LoadUserTable(loaded, kPin, files_), 3);
  EXPECT_EQ(Codes(loaded), (std::vector<std::string>{"C       ", "B       ", "A       "}));
  // A save goes through a file with this ending before the table gets its name, and a finished
  // save must not leave it behind.
  EXPECT_FALSE(fs::exists(Native("Data\\UserTable.dat").string() + ".tmp"));
}

TEST_F(RecordTablesTest, EveryTableRoundTripsThroughItsFile) {
  TableSet out;
  // One record of each kind, with a different id for user and group, so that a table loaded into
  // the wrong list would show in the lookups below.
  AddUser(out.users, User("GRP1", "OP1"));
  out.userRights.AddHead(USERRIGHTTABLE{"GRP1    ", "OP1     ", "HALVIK          ",
                                        "TEVO_JS         ", "01", "001", '1'});
  GROUPTABLE group{};
  std::snprintf(group.GroupId, sizeof group.GroupId, "GRP1    ");
  group.StatusFlag = '0';
  AddGroup(out.groups, group);
  out.groupRights.AddHead(
      GROUPRIGHTTABLE{"GRP1    ", "HALVIK          ", "****************", "**", '1'});
  out.userFileRights.AddHead(FTP_RIGHT_TABLE{"OP1     ", "********", "*.dbf", "1100"});
  out.groupFileRights.AddHead(FTP_RIGHT_TABLE{"GRP1    ", "MB01    ", "qs\\*", "1111"});
  EXPECT_EQ(SaveUserTable(out.users, kPin, files_), 1);
  EXPECT_EQ(SaveUserRightTable(out.userRights, kPin, files_), 1);
  EXPECT_EQ(SaveGroupTable(out.groups, kPin, files_), 1);
  EXPECT_EQ(SaveGroupRightTable(out.groupRights, kPin, files_), 1);
  EXPECT_EQ(SaveUserFtpRightTable(out.userFileRights, kPin, files_), 1);
  EXPECT_EQ(SaveGroupFtpRightTable(out.groupFileRights, kPin, files_), 1);
  for (const char* name : {"UserTable.dat", "UserRightTable.dat", "GroupTable.dat",
                           "GroupRight.dat", "UserFtpRightTable.dat", "GroupFtpRight.dat"}) {
    EXPECT_TRUE(fs::exists(prefix_.driveC() / "Tevo2000" / "Data" / name)) << name;
  }

  TableSet in;
  EXPECT_EQ(LoadAllTables(in, kPin, files_), 6);
  EXPECT_STREQ(FindUserRight(in.userRights, "op1")->RightAttr, "001");
  EXPECT_EQ(FindUserRightByGroup(in.userRights, "grp1")->RightKind, '1');
  EXPECT_EQ(FindGroup(in.groups, "grp1")->StatusFlag, '0');
  EXPECT_STREQ(FindGroupRight(in.groupRights, "GRP1")->ServiceName, "****************");
  // Text fields come back blank-padded to their width.
  EXPECT_STREQ(FindUserFtpRight(in.userFileRights, "op1")->FileType, Pad("*.dbf", 50).c_str());
  EXPECT_STREQ(FindGroupFtpRight(in.groupFileRights, "grp1")->MailBox, "MB01    ");
  EXPECT_EQ(FindGroupFtpRight(in.groupFileRights, "OP1"), nullptr);
  // Each of the six saves raised the serial by one, starting from no file. Loading all the tables
  // did not move it.
  EXPECT_EQ(serial_.Value(), 6);
}

TEST_F(RecordTablesTest, LoadRefreshesTheOldCopyAndAMissingFileLoadsNothing) {
  const fs::path table = Native("Data\\GroupTable.dat");
  const fs::path backup = table.string() + ".old";
  const std::string first = Encipher(GroupWire("G1"));
  WriteRaw(table, first);
  // Text that no load could have produced: if it were still there after the load, the copy would
  // not have been refreshed.
  WriteRaw(backup, "stale");
  GroupTable groups;
  ASSERT_EQ(LoadGroupTable(groups, kPin, files_), 1);
  EXPECT_EQ(ReadAll(backup), first);

  const std::string second = first + Encipher(GroupWire("G2"));
  WriteRaw(table, second);
  // The list still held G1 from the first load. The count is 2 and not 3 because a load replaces
  // the contents instead of adding to them.
  ASSERT_EQ(LoadGroupTable(groups, kPin, files_), 2);
  EXPECT_EQ(ReadAll(backup), second);

  // A missing table empties the list and keeps the last good copy.
  fs::remove(table);
  // -1 tells a missing file from an empty one, which loads as 0. The list is emptied in either
  // case, so callers do not go on with records from the earlier load.
  EXPECT_EQ(LoadGroupTable(groups, kPin, files_), -1);
  EXPECT_EQ(groups.Count(), 0);
  EXPECT_EQ(ReadAll(backup), second);
}

TEST_F(RecordTablesTest, GroupRecordThatDoesNotDecipherEndsTheLoad) {
  WriteRaw(Native("Data\\GroupTable.dat"), Encipher(GroupWire("G1")) + Encipher(GroupWire("G2")) +
                                               Encipher(GroupWire("G3")) +
                                               Encipher(GroupWire("G4")));
  FailingCipher cipher;
  // G1 and G2 decipher, G3 fails and G4 is not reached. The load reports 2, the records it kept,
  // rather than -1, and logs the failure.
  cipher.failDecipherAt = 3;
  files_.cipher = &cipher;
  GroupTable groups;
  EXPECT_EQ(LoadGroupTable(groups, kPin, files_), 2);
  EXPECT_NE(FindGroup(groups, "G2"), nullptr);
  EXPECT_EQ(FindGroup(groups, "G3"), nullptr);
  EXPECT_TRUE(captured_.Has(text::kDecryptGroupTable));
}

TEST_F(RecordTablesTest, SerialCountsSavesOfNonEmptyTables) {
  const fs::path serialFile = platform::NativePath(std::string(kGatePath) + "data\\Serial.dat");
  EXPECT_EQ(serial_.Read(), 0);  // missing file
  // The line end after the digits is ignored on reading, and the saves below write the number back
  // without one.
  WriteRaw(serialFile, "41\r\n");
  EXPECT_EQ(serial_.Read(), 41);

  UserTable users;
  AddUser(users, User("GRP1", "OP1"));
  ASSERT_EQ(SaveUserTable(users, kPin, files_), 1);
  EXPECT_EQ(ReadAll(serialFile), "42");
  ASSERT_EQ(SaveUserTable(users, kPin, files_), 1);
  EXPECT_EQ(ReadAll(serialFile), "43");

  // An empty list leaves an empty file and the serial as it was.
  UserTable empty;
  // The empty table is still written, so records removed from the list disappear from the file
  // too, but the save returns 0 and does not count as a new serial.
  EXPECT_EQ(SaveUserTable(empty, kPin, files_), 0);
  EXPECT_EQ(ReadAll(Native("Data\\UserTable.dat")), "");
  EXPECT_EQ(ReadAll(serialFile), "43");
  EXPECT_EQ(serial_.Value(), 43);

  std::int32_t value = -1;
  // Ten digits, of which the first nine are read: 123456789. Nine digits fit into a 32-bit integer
  // whatever they are.
  WriteRaw(serialFile, "1234567890");  // only 9 characters count
  EXPECT_EQ(ReadSerial(std::string(kGatePath) + "data\\Serial.dat", &value), 1);
  EXPECT_EQ(value, 123456789);
  // A missing file gives -1 and also clears the value, so the number from the call before is not
  // left in it.
  EXPECT_EQ(ReadSerial(std::string(kGatePath) + "data\\none.dat", &value), -1);
  EXPECT_EQ(value, 0);
}

TEST_F(RecordTablesTest, SaveThatFailsMidwayLeavesThePreviousTable) {
  UserTable users;
  for (const char* code : {"A", "B", "C"}) AddUser(users, User("GRP1", code));
  ASSERT_EQ(SaveUserTable(users, kPin, files_), 3);
  const fs::path table = Native("Data\\UserTable.dat");
  const std::string before = ReadAll(table);
  // The value after the good save. A failed save must not move it, or the serial would announce a
  // change that is not on disk.
  const std::int32_t serial = serial_.Value();

  AddUser(users, User("GRP1", "D"));
  FailingCipher cipher;
  // The first record has been enciphered when the second fails, so the save breaks off with part
  // of its work done. The old table must stay byte for byte, with no temporary file beside it.
  cipher.failEncipherAt = 2;
  files_.cipher = &cipher;
  EXPECT_EQ(SaveUserTable(users, kPin, files_), -1);
  EXPECT_TRUE(captured_.Has(text::kEncryptUserTable));
  EXPECT_EQ(ReadAll(table), before);
  EXPECT_EQ(serial_.Value(), serial);
  EXPECT_FALSE(fs::exists(table.string() + ".tmp"));

  // A table file that cannot be replaced (its folder is gone) fails the same way.
  files_.cipher = nullptr;
  files_.gatePath = "c:\\NoSuchGate\\";
  EXPECT_EQ(SaveUserTable(users, kPin, files_), -1);
  EXPECT_EQ(serial_.Value(), serial);
}

TEST_F(RecordTablesTest, HeldRecordsSurviveReloadsAndChanges) {
  WriteRaw(Native("Data\\UserTable.dat"),
           Encipher(UserWire("GRP1", "OP1", "n")) + Encipher(UserWire("GRP1", "OP2", "n")));
  UserTable users;
  ASSERT_EQ(LoadUserTable(users, kPin, files_), 2);
  const UserTable::Ptr held = FindUser(users, "OP1");
  ASSERT_NE(held, nullptr);

  // A change replaces the record; the holder keeps the record it had.
  ASSERT_TRUE(users.UpdateFirst([](const USER_TABLE& r) { return SameCode(r.OperatorId, "OP1"); },
                                [](USER_TABLE& r) { r.StatusFlag = '9'; }));
  EXPECT_EQ(held->StatusFlag, '1');
  EXPECT_EQ(FindUser(users, "OP1")->StatusFlag, '9');

  // Readers and a reloading thread at once: every record a reader holds stays intact.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        // A lookup that finds nothing is accepted here, since the reader may look while a reload
        // is filling the list. What counts is that a record it did get carries the whole digest.
        const UserTable::Ptr r = FindUser(users, "OP2");
        if (r && std::string(r->Password) != kDigest) ++bad;
      }
    });
  }
  for (int i = 0; i < 50; ++i) ASSERT_EQ(LoadUserTable(users, kPin, files_), 2);
  // Raised only after the 50 reloads, so the readers keep looking up records during all of them;
  // bad is read once they have been joined.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad, 0);
  // held was taken from the first load and its record is readable after every later one, because
  // the pointer shares ownership with the list.
  EXPECT_EQ(std::string(held->OperatorId), "OP1     ");
}

TEST_F(RecordTablesTest, EachTableLogsItsOwnCipherFailureLine) {
  // One record per table, a save whose encipher fails and a load whose decipher fails.
  struct Kind {
    // One row per table, so the same steps run for all six. The lambdas refer to set and in, which
    // therefore have to outlive the rows.
    const char* name;
    std::function<int(std::string_view, const TableFiles&)> save;
    std::function<int(std::string_view, const TableFiles&)> load;
    const char* encryptLine;
    const char* decryptLine;  // nullptr: a failing record ends the load silently
  };
  TableSet set;
  AddUser(set.users, User("GRP1", "OP1"));
  // Zeroed records are enough from here on, because the failure depends on the number of the
  // cipher call and not on what a record contains.
  set.userRights.AddHead(USERRIGHTTABLE{});
  AddGroup(set.groups, GROUPTABLE{});
  set.groupRights.AddHead(GROUPRIGHTTABLE{});
  set.userFileRights.AddHead(FTP_RIGHT_TABLE{});
  set.groupFileRights.AddHead(FTP_RIGHT_TABLE{});
  TableSet in;
  const Kind kinds[] = {
      {"users", [&](auto pin, auto& f) { return SaveUserTable(set.users, pin, f); },
       [&](auto pin, auto& f) { return LoadUserTable(in.users, pin, f); }, text::kEncryptUserTable,
       nullptr},
      {"user rights", [&](auto pin, auto& f) { return SaveUserRightTable(set.userRights, pin, f); },
       [&](auto pin, auto& f) { return LoadUserRightTable(in.userRights, pin, f); },
       text::kEncryptUserRight, nullptr},
      {"groups", [&](auto pin, auto& f) { return SaveGroupTable(set.groups, pin, f); },
       [&](auto pin, auto& f) { return LoadGroupTable(in.groups, pin, f); },
       text::kEncryptGroupTable, text::kDecryptGroupTable},
      {"group rights",
       [&](auto pin, auto& f) { return SaveGroupRightTable(set.groupRights, pin, f); },
       [&](auto pin, auto& f) { return LoadGroupRightTable(in.groupRights, pin, f); },
       text::kEncryptGroupRight, text::kDecryptGroupRight},
      {"user file rights",
       [&](auto pin, auto& f) { return SaveUserFtpRightTable(set.userFileRights, pin, f); },
       [&](auto pin, auto& f) { return LoadUserFtpRightTable(in.userFileRights, pin, f); },
       text::kEncryptUserFtpRight, nullptr},
      {"group file rights",
       [&](auto pin, auto& f) { return SaveGroupFtpRightTable(set.groupFileRights, pin, f); },
       [&](auto pin, auto& f) { return LoadGroupFtpRightTable(in.groupFileRights, pin, f); },
       text::kEncryptGroupFtpRight, nullptr},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // Drops the lines of the table before, so the comparison at the end sees only what this one
    // logged.
    captured_.Take();
    files_.cipher = nullptr;
    // A good save comes first and puts one record on disk. The failing save must leave that file
    // alone, and the failing load needs it to have a record to break on.
    ASSERT_EQ(k.save(kPin, files_), 1);
    // A new cipher for every table, so both counters start at zero and call 1 is the one that
    // fails.
    FailingCipher cipher;
    cipher.failEncipherAt = 1;
    cipher.failDecipherAt = 1;
    files_.cipher = &cipher;
    EXPECT_EQ(k.save(kPin, files_), -1);
    // The only record fails, so nothing is loaded; the result is 0 and not -1, because the file
    // itself was there.
    EXPECT_EQ(k.load(kPin, files_), 0);
    const std::vector<std::string> expected =
        k.decryptLine ? std::vector<std::string>{k.encryptLine, k.decryptLine}
                      : std::vector<std::string>{k.encryptLine};
    EXPECT_EQ(captured_.lines(), expected);
  }
}

TEST(ExtRightLine, Parses) {
  // The result is 1 for a rule, 0 for a blank or "#" line and -1 for a bad one. Tabs separate
  // fields and several count as one; blanks inside a field stay, as in "HALVIK KEY". Names may
  // have 16 characters but not 17, the type must have two, and of "1 download" only the leading
  // digit is taken, which must be 0 to 3.
  struct {
    const char* line;
    int result;
    const char* domain;
    const char* name;
    const char* type;
    char op;
  } cases[] = {
      {"A\t\tB\t01\t2", 1, "A", "B", "01", '2'},
      {" \t FTP_A_QS\tFTP_A_QS\t04\t1 download\t \t", 1, "FTP_A_QS", "FTP_A_QS", "04", '1'},
      {"HALVIK KEY\tNAME\t**\t0", 1, "HALVIK KEY", "NAME", "**", '0'},
      {"ABCDEFGHIJKLMNOP\tABCDEFGHIJKLMNOP\t03\t3", 1, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", "03",
       '3'},
      {"", 0, "", "", "", 0},
      {" \t ", 0, "", "", "", 0},
      {"# A\tB\t01\t2", 0, "", "", "", 0},
      {"A\tB\t001\t2", -1, "", "", "", 0},
      {"A\tB\t01\t4", -1, "", "", "", 0},
      {"A\tB\t01\tx", -1, "", "", "", 0},
      {"A\tB\t01", -1, "", "", "", 0},
      {"A B 01 2", -1, "", "", "", 0},
      {"ABCDEFGHIJKLMNOPQ\tB\t01\t2", -1, "", "", "", 0},
      {"A\tABCDEFGHIJKLMNOPQ\t01\t2", -1, "", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXT_RIGHT r{};
    ASSERT_EQ(ParseExtRightLine(c.line, &r), c.result);
    // The fields are compared only for a parsed rule; for the other results the return value is
    // all that is checked.
    if (c.result != 1) continue;
    EXPECT_STREQ(r.ServiceDomain, c.domain);
    EXPECT_STREQ(r.ServiceName, c.name);
    EXPECT_STREQ(r.ServiceType, c.type);
    EXPECT_EQ(r.FileOp, c.op);
  }
}

TEST_F(RecordTablesTest, ExtRightFileLoadsUntilABadLine) {
  const fs::path file = Native("Data\\ExtRightTable.dat");
  ExtRightList list;
  EXPECT_EQ(LoadExtRightTable(list, files_), -1);  // missing

  WriteRaw(file,
           "# services checked\r\nFTP_A_QS\tFTP_A_QS\t03\t0\r\n\r\nFTP_A_QS\tFTP_A_QS\t04\t1\r\n");
  // The comment and the empty line count neither as rules nor as errors, so four lines give two
  // rules.
  ASSERT_EQ(LoadExtRightTable(list, files_), 2);
  EXPECT_STREQ(list.Snapshot().front()->ServiceType, "04");  // added at the head

  // The second line has a type of three characters and ends the load. The result is -1, yet the
  // rule read before it stays in the list and the third line is not reached.
  WriteRaw(file, "A\tB\t01\t2\nC\tD\t001\t2\nE\tF\t02\t3\n");
  EXPECT_EQ(LoadExtRightTable(list, files_), -1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.Snapshot().front()->ServiceDomain, "A");

  // 8 + 300 + 1 = 309 characters: a rule that would be valid alone, padded past the limit.
  WriteRaw(file, "A\tB\t01\t2" + std::string(300, ' ') + "x\n");
  EXPECT_EQ(LoadExtRightTable(list, files_), -1);  // a line beyond 255 characters
}

TEST_F(RecordTablesTest, SaverKilledAnyTimeLeavesAWholeTableOfOneGeneration) {
  // Generation g holds the operators U0 .. U(g mod 5).
  const auto fill = [](UserTable& users, int g) {
    // Runs up to and including g mod 5, so a generation has one to five users: generation 7 gives
    // 7 mod 5 = 2 and therefore U0, U1 and U2.
    for (int i = 0; i <= g % 5; ++i) AddUser(users, User("GRP1", "U" + std::to_string(i)));
  };
  KillWriterAtRandom(
      [&](int g) {
        // A new list for every generation, so the writer saves exactly that generation's users and
        // none left from the one before.
        UserTable users;
        fill(users, g);
        SaveUserTable(users, kPin, files_);
      },
      [&] {
        UserTable loaded;
        const int n = LoadUserTable(loaded, kPin, files_);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 5);
        UserTable wanted;
        // The number of records names the generation: three records can only be U0, U1 and U2,
        // which fill builds again from n - 1 = 2. A table mixed from two saves would differ in its
        // codes even if the count looked right.
        fill(wanted, n - 1);
        auto got = Codes(loaded), want = Codes(wanted);  // loading reverses the order
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // Only a readable number is asked for. The table and the serial are separate files, so a
        // kill may fall between the two writes and the serial cannot be tied to the generation
        // found.
        EXPECT_GE(serial_.Read(), 0);
      });
}

TEST_F(RecordTablesTest, PinFileWriterKilledAnyTimeLeavesOnePinOrTheOther) {
  const std::string path = security::PinFilePath(kGatePath);
  // Successive generations write different PINs of the same length, so every write changes the
  // file and a mixture of the two would match neither.
  KillWriterAtRandom([&](int g) { security::WritePinFile(path, g % 2 == 0 ? "PINAAAAA" : "PINBBBBB"); },
                     [&] {
                       const bool a = security::CheckPin(path, "PINAAAAA") == security::kPinOk;
                       const bool b = security::CheckPin(path, "PINBBBBB") == security::kPinOk;
                       // Exactly one PIN must be accepted; a torn or empty file would refuse both
                       // and make the two flags equal.
                       EXPECT_TRUE(a != b);
                     });
}

TEST_F(RecordTablesTest, SerialWriterKilledAnyTimeLeavesANumber) {
  KillWriterAtRandom([&](int) { serial_.Increment(); },
                     [&] {
                       // A new object over the same file, so the number has to come from disk and
                       // not from a value kept in memory.
                       TableSerial again{std::string(kGatePath) + "data\\Serial.dat"};
                       const std::int32_t before = again.Read();
                       EXPECT_GT(before, 0);
                       // The check writes as well: after reading 17 it must store 18, so a file
                       // that can be read but not counted on from would fail here.
                       EXPECT_EQ(again.Increment(), before + 1) << "the counter goes on from what it read";
                     });
}

}  // namespace
}  // namespace tevo::gateway::store
