#include "gateway/admin/group_manager.h"

#include <gtest/gtest.h>

#include "tests/gateway/admin/admin_fixture.h"

namespace tevo::gateway::admin::testing {
namespace {

class GroupManagerTest : public AdminFixture {
 protected:
  void SetUp() override {
    tables.groups.AddHead(Group("G1"));
    tables.users.AddHead(User("G1", "OP1"));
    tables.users.AddHead(User("G2", "OP2"));
  }
  AdminResult Run(std::string_view type, const protocol::TevoGroupRequest& q,
                  UserKind kind = UserKind::kAdministrator, std::string code = "SITE0001") {
    return GroupManager(Ctx(kind, code), GroupHead(type), GroupBody(q));
  }
  static protocol::TevoGroupRequest Req(std::string_view group, std::string_view name = "", std::string_view type = "",
                                        char kind = '0') {
    protocol::TevoGroupRequest q{};
    Fill(q.UnitName, "单位");
    Fill(q.IpAddress, "");
    Fill(q.GroupId, group);
    Fill(q.LeaderName, "组长");
    Fill(q.Password, "abababababababababababababababab");
    q.StatusFlag = '0';
    Fill(q.ServiceDomain, "X");
    Fill(q.ServiceName, name);
    Fill(q.ServiceType, type);
    q.RightKind = kind;
    return q;
  }
  int RightsOf(std::string_view type) {
    int n = 0;
    for (const auto& r : tables.groupRights.Snapshot()) n += Text(r->ServiceType) == type;
    return n;
  }
};

TEST_F(GroupManagerTest, AddGroupChecksTheCodeAndReportsFirst) {
  struct Case {
    const char* code;
    const char* ret;
    const char* note;
  } cases[] = {
      {"组一", "E008", "组代码不能输入汉字!"}, {"g1", "E008", "该组已经存在!"},
      {"op1", "E008", "该名称已经被操作员使用!"}, {"A B", "E008", "组代码无效!"},
  };
  for (const Case& k : cases) {
    const AdminResult r = Run("00", Req(k.code));
    EXPECT_EQ(r.reply.retCode, k.ret) << k.code;
    EXPECT_EQ(r.reply.note, k.note) << k.code;
  }
  EXPECT_TRUE(calls.empty());
  stage = CentralAnswer::Stage::kNoServer;
  EXPECT_EQ(Run("00", Req("G3")).reply.note, "未指定服务器！");
  EXPECT_EQ(store::FindGroup(tables.groups, "G3"), nullptr);
  stage = CentralAnswer::Stage::kAnswered;
  EXPECT_EQ(Run("00", Req("G3")).reply.retCode, "0000");
  EXPECT_NE(store::FindGroup(tables.groups, "g3"), nullptr);
  EXPECT_EQ(calls.back().body.substr(14, 4), "0101");
  EXPECT_EQ(calls.back().body.substr(81, 8), "G3      ");
  EXPECT_EQ(calls.back().body.substr(99, 32), "abababababababababababababababab");  // the password digest
}

TEST_F(GroupManagerTest, AllTypesRightReplacesTheSingleTypes) {
  EXPECT_EQ(Run("05", Req("G1", "Y", "01")).reply.retCode, "0000");
  EXPECT_EQ(Run("05", Req("G1", "Y", "02")).reply.retCode, "0000");
  EXPECT_EQ(Run("05", Req("G1", "Y", "01")).reply.note, "该权限已经存在!");
  EXPECT_EQ(Run("05", Req("G1", "Y", "**")).reply.retCode, "0000");
  EXPECT_EQ(tables.groupRights.Count(), 1);
  EXPECT_EQ(RightsOf("**"), 1);
  EXPECT_GE(groupRightSaves, 1);
  EXPECT_EQ(Run("05", Req("G1", "Y", "01")).reply.retCode, "E012");
  EXPECT_EQ(Run("05", Req("G1", "Y", "01", '1')).reply.retCode, "0000");  // another kind
  EXPECT_EQ(Run("05", Req("G9", "Y", "01")).reply.retCode, "E009");
}

TEST_F(GroupManagerTest, DeletingAnAllTypesRightTakesTheOperatorRightsItCovered) {
  tables.groupRights.AddHead(GroupRight("G1", "X", "Y", "**"));
  tables.userRights.AddHead(UserRight("G1", "OP1", "X", "Y", "01", "111"));
  tables.userRights.AddHead(UserRight("G1", "OP1", "X", "Y", "02", "111"));
  tables.userRights.AddHead(UserRight("G1", "OP1", "X", "Z", "02", "111"));
  EXPECT_EQ(Run("06", Req("G1", "Y", "01")).reply.retCode, "E007");
  EXPECT_EQ(Run("06", Req("G1", "Y", "**")).reply.retCode, "0000");
  EXPECT_EQ(tables.userRights.Count(), 1);
}

TEST_F(GroupManagerTest, DeletingAGroupLeavesNothingOfIt) {
  tables.groupRights.AddHead(GroupRight("G1", "X", "Y", "**"));
  tables.userRights.AddHead(UserRight("G1", "OP1", "X", "Y", "01", "111"));
  tables.groupFileRights.AddHead(FileRight("G1", "********", "*", "1111"));
  tables.userFileRights.AddHead(FileRight("OP1", "MB1", "*", "1111"));
  resultCode = "1999";
  EXPECT_EQ(Run("01", Req("G1")).reply.retCode, "E011");
  EXPECT_EQ(tables.users.Count(), 2);
  resultCode = "0000";
  const AdminResult r = Run("01", Req("g1"));
  EXPECT_EQ(r.reply.retCode, "0000");
  EXPECT_EQ(r.stopUser, "G1");
  EXPECT_EQ(tables.groups.Count(), 0);
  EXPECT_EQ(tables.users.Count(), 1);  // OP2 of another group stays
  EXPECT_EQ(tables.userRights.Count() + tables.groupRights.Count() + tables.groupFileRights.Count() +
                tables.userFileRights.Count(),
            0);
  EXPECT_EQ(Run("01", Req("G1")).reply.retCode, "E009");
}

TEST_F(GroupManagerTest, PasswordDetailsAndLists) {
  EXPECT_EQ(Run("02", Req("G1")).reply.retCode, "0000");
  EXPECT_EQ(std::string(store::FindGroup(tables.groups, "G1")->Password), "abababababababababababababababab");
  EXPECT_EQ(Run("04", Req("G9")).reply.retCode, "E009");
  auto q = Req("G1");
  Fill(q.LeaderName, "新组长");
  EXPECT_EQ(Run("04", q).reply.retCode, "0000");
  EXPECT_EQ(std::string(store::FindGroup(tables.groups, "G1")->LeaderName).substr(0, 6), "新组长");
  EXPECT_EQ(Run("08", Req("")).reply.data.size(), 130u);
  tables.groupRights.AddHead(GroupRight("G1", "X", "Y", "**"));
  EXPECT_EQ(Run("03", Req("G1")).reply.data.size(), 43u);
  EXPECT_EQ(Run("07", Req("G1")).reply.retCode, "EA01");
}

TEST_F(GroupManagerTest, GroupFileRights) {
  auto run = [&](std::string_view type, std::vector<protocol::FTP_RIGHT_TABLE> rs) {
    return GroupManager(Ctx(UserKind::kAdministrator, "SITE0001"), GroupHead(type), FileBody(rs)).reply;
  };
  EXPECT_EQ(run("10", {FileRight("G9", "MB1", "*.dbf", "1100")}).retCode, "E009");
  // A change carries the old right and the new: one alone is refused before the group is looked up.
  EXPECT_EQ(run("12", {FileRight("G9", "MB1", "*.dbf", "1100")}).retCode, "E111");
  EXPECT_EQ(run("10", {FileRight("G1", "MB1", "*.dbf", "1100")}).retCode, "0000");
  EXPECT_EQ(run("10", {FileRight("G1", "MB1", "a.dbf", "0011")}).retCode, "E012");
  tables.userFileRights.AddHead(FileRight("OP1", "MB1", "a.dbf", "1000"));
  tables.userFileRights.AddHead(FileRight("OP2", "MB1", "a.dbf", "1000"));
  EXPECT_EQ(run("12", {FileRight("G1", "MB1", "*.dbf", "1100"), FileRight("G1", "MB1", "*.txt", "1000")}).retCode,
            "0000");
  EXPECT_EQ(run("11", {FileRight("G1", "MB1", "*.dbf", "1100")}).retCode, "E007");
  EXPECT_EQ(run("11", {FileRight("G1", "MB1", "*.txt", "1000")}).retCode, "0000");
  ASSERT_EQ(tables.userFileRights.Count(), 1);  // only the other group's operator keeps its own
  EXPECT_EQ(std::string(tables.userFileRights.Snapshot().front()->OwnerId).substr(0, 3), "OP2");
}

}  // namespace
}  // namespace tevo::gateway::admin::testing
