// The central side's user lists stored as the gateway's tables: each record type's fields
// land in the right fields of its table, read back from the saved files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway/central/maint_tasks.h"
#include "platform/path.h"
#include "protocol/maint_records.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::gateway {
namespace {

namespace su = protocol::svruser;

// Written in the gateway's Windows form; NativePath turns it into the path used on the test's
// platform.
constexpr char kGatePath[] = "c:\\Tevo2000\\";
// The tables are saved and loaded with this same PIN; the two uses must agree for the read-back to
// work.
constexpr char kPin[] = "PIN00001";

// A record of the given type with every field filled, each with a text of its own.
std::string Record(std::string_view type) {
  // The record starts as all blanks at its full length, so whatever is not put stays blank
  // padding.
  std::string r(protocol::kSvrUserInfoRecordLen, ' ');
  // Overwrites exactly v.size() characters, so the record's length never changes. The field's own
  // width is not checked: a longer text would run into the bytes after it.
  const auto put = [&](protocol::WireField f, std::string_view v) { r.replace(f.offset, v.size(), v); };
  put({0, 8}, "SITE0001");
  put(su::kRecordType, type);
  put(su::kUnitName, "UNIT");
  put(su::kIpAddress, "10.1.2.3");
  put(su::kOperatorId, "OPER01");
  put(su::kUserId, "GRP1");
  put(su::kOperName, "NAME");
  put(su::kPassword, "0123456789abcdef0123456789abcdef");
  put(su::kExtra1, "E1");
  put(su::kExtra2, "E2");
  put(su::kExtra3, "E3");
  put(su::kStatusFlag, "1");
  put(su::kServiceDomain, "DOMAIN");
  put(su::kServiceName, "SERVICE");
  put(su::kServiceType, "07");
  put(su::kRightAttr, "ATR");
  put(su::kRightKind, "2");
  put(su::kMailBox, "BOX1");
  put(su::kFileType, "*.txt");
  put(su::kFileOps, "RW");
  return r;
}

// A stored text field without its blank padding.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  // A value that fills its field may leave no room for a terminator, so the length is bounded by
  // N.
  std::string s(field, strnlen(field, N));
  // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased and the result is empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class StoreUserInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "x" is only a placeholder leaf: parent_path() drops it, leaving the Data directory to be
    // created before any table is saved.
    std::filesystem::create_directories(platform::NativePath(std::string(kGatePath) + "Data\\x").parent_path());
    env.tableFiles.gatePath = kGatePath;
    // Stands in for the PIN source: it calls the save function at once with the fixed PIN and
    // hands its result back.
    env.withPin = [](const std::function<bool(const std::string&)>& save) { return save(kPin); };
  }

  tevo::testing::TempPrefix prefix;
  MaintEnv env;
};

// The six record types go in together in one call, then each table is checked for the fields it
// takes from the shared record layout. Since every field has a text of its own, a value copied
// from the wrong offset shows up as a mismatch.
TEST_F(StoreUserInfoTest, EveryRecordTypeFillsItsTable) {
  std::vector<std::string> records;
  for (const char* type : {"01", "02", "03", "04", "05", "06"}) records.push_back(Record(type));
  // Dropping the first character makes the record one byte short and would also shift every field,
  // so storing it would be noticed as wrong text.
  records.push_back(Record("04").substr(1));  // a record of another length is passed over
  // The result counts the records handed in, including the one passed over: six whole ones plus
  // the short one make 7.
  ASSERT_EQ(StoreUserInfo(records, env), 7);

  // A fresh set, filled only by the loads below, so the checks see what reached the files and not
  // what the store held in memory.
  store::TableSet t;
  ASSERT_EQ(store::LoadGroupTable(t.groups, kPin, env.tableFiles), 1);
  ASSERT_EQ(store::LoadGroupRightTable(t.groupRights, kPin, env.tableFiles), 1);
  ASSERT_EQ(store::LoadGroupFtpRightTable(t.groupFileRights, kPin, env.tableFiles), 1);
  ASSERT_EQ(store::LoadUserTable(t.users, kPin, env.tableFiles), 1);
  ASSERT_EQ(store::LoadUserRightTable(t.userRights, kPin, env.tableFiles), 1);
  ASSERT_EQ(store::LoadUserFtpRightTable(t.userFileRights, kPin, env.tableFiles), 1);

  const auto g = t.groups.Snapshot()[0];
  // GroupId comes from the wire field kUserId and LeaderName from kOperName; the operator id
  // "OPER01" has no place among the group fields checked here.
  EXPECT_EQ(std::vector<std::string>({Text(g->UnitName), Text(g->IpAddress), Text(g->GroupId), Text(g->LeaderName),
                                      Text(g->Password), Text(g->Extra1), Text(g->Extra2), Text(g->Extra3)}),
            std::vector<std::string>({"UNIT", "10.1.2.3", "GRP1", "NAME", "0123456789abcdef0123456789abcdef", "E1",
                                      "E2", "E3"}));
  EXPECT_EQ(g->StatusFlag, '1');

  const auto u = t.users.Snapshot()[0];
  // The same wire field that gave the group its GroupId gives UserId here, hence "GRP1", while
  // OperatorId takes "OPER01".
  EXPECT_EQ(std::vector<std::string>({Text(u->UnitName), Text(u->UserId), Text(u->OperatorId), Text(u->OperName),
                                      Text(u->Password), Text(u->Extra1), Text(u->Extra2), Text(u->Extra3)}),
            std::vector<std::string>({"UNIT", "GRP1", "OPER01", "NAME", "0123456789abcdef0123456789abcdef", "E1",
                                      "E2", "E3"}));
  EXPECT_EQ(u->StatusFlag, '1');

  const auto gr = t.groupRights.Snapshot()[0];
  EXPECT_EQ(std::vector<std::string>(
                {Text(gr->GroupId), Text(gr->ServiceDomain), Text(gr->ServiceName), Text(gr->ServiceType)}),
            std::vector<std::string>({"GRP1", "DOMAIN", "SERVICE", "07"}));
  EXPECT_EQ(gr->RightKind, '2');

  const auto ur = t.userRights.Snapshot()[0];
  // Compared with the group right above, a user right is also tied to an operator and carries
  // RightAttr.
  EXPECT_EQ(std::vector<std::string>({Text(ur->UserId), Text(ur->OperatorId), Text(ur->ServiceDomain),
                                      Text(ur->ServiceName), Text(ur->ServiceType), Text(ur->RightAttr)}),
            std::vector<std::string>({"GRP1", "OPER01", "DOMAIN", "SERVICE", "07", "ATR"}));
  EXPECT_EQ(ur->RightKind, '2');

  // A group file right belongs to the group, an operator's to the operator.
  for (const auto& [rights, owner] : {std::pair{&t.groupFileRights, "GRP1"}, std::pair{&t.userFileRights, "OPER01"}}) {
    // Both tables share one record type with a single OwnerId, so the loop can check them alike.
    // Each source record carries both "GRP1" and "OPER01", which makes a mix-up of the two owners
    // visible.
    const auto f = rights->Snapshot()[0];
    EXPECT_EQ(std::vector<std::string>({Text(f->OwnerId), Text(f->MailBox), Text(f->FileType), Text(f->FileOps)}),
              std::vector<std::string>({owner, "BOX1", "*.txt", "RW"}));
  }
}

}  // namespace
}  // namespace tevo::gateway
