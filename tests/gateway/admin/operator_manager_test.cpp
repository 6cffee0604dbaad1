#include "gateway/admin/operator_manager.h"

#include <gtest/gtest.h>

#include "tests/gateway/admin/admin_fixture.h"

namespace tevo::gateway::admin::testing {
namespace {

class OperatorManagerTest : public AdminFixture {
 protected:
  void SetUp() override {
    tables.groups.AddHead(Group("G1"));
    tables.groups.AddHead(Group("G2"));
    tables.users.AddHead(User("G1", "OP1"));
    tables.users.AddHead(User("G2", "OP2"));
    tables.groupRights.AddHead(GroupRight("G1", "HALVIK", "SETTLE", "**"));
  }
  AdminResult Run(const AdminContext& c, std::string_view type, const protocol::CliOperRequest& q) {
    return OperatorManager(c, OperHead(type), OperBody(q));
  }
  static protocol::CliOperRequest NewOper(std::string_view group, std::string_view code) {
    protocol::CliOperRequest q{};
    Fill(q.UnitName, "单位");
    Fill(q.UserId, group);
    Fill(q.OperatorId, code);
    Fill(q.Password, "fedcba9876543210fedcba9876543210");
    Fill(q.OperName, "新人");
    q.StatusFlag = '0';
    return q;
  }
  static protocol::CliOperRequest RightReq(std::string_view oper, std::string_view name, std::string_view type,
                                           std::string_view attr = "111", char kind = '0') {
    protocol::CliOperRequest q{};
    Fill(q.OperatorId, oper);
    Fill(q.ServiceDomain, "HALVIK");
    Fill(q.ServiceName, name);
    Fill(q.ServiceType, type);
    Fill(q.RightAttr, attr);
    q.RightKind = kind;
    return q;
  }
};

TEST_F(OperatorManagerTest, LeaderAddsAnOperatorOnlyAfterTheCentralSideAccepts) {
  const auto leader = Ctx(UserKind::kGroupLeader, "G1");
  resultCode = "1999";
  AdminResult r = Run(leader, "03", NewOper("G1", "op9"));
  EXPECT_EQ(r.reply.retCode, "E011");
  EXPECT_EQ(r.reply.note, "操作失败[1999-central message]!");
  EXPECT_EQ(store::FindUser(tables.users, "OP9"), nullptr);

  resultCode = "1920";  // one of the codes that count as accepted
  r = Run(leader, "03", NewOper("G1", "op9"));
  EXPECT_EQ(r.reply.retCode, "0000");
  ASSERT_NE(store::FindUser(tables.users, "OP9"), nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].service, "TEVO_MANAGER    ");
  EXPECT_EQ(calls[1].type, "14");
  ASSERT_EQ(calls[1].body.size(), 296u);
  EXPECT_EQ(calls[1].body.substr(0, 18), "000001SITE0001040" "1");
  EXPECT_EQ(calls[1].body.substr(73, 16), "op9     G1      ");
}

TEST_F(OperatorManagerTest, AddOperatorRefusals) {
  struct Case {
    UserKind kind;
    const char* who;
    const char* group;
    const char* code;
    const char* ret;
    const char* note;
  } cases[] = {
      {UserKind::kOperator, "OP1", "G1", "NEW", "E001", "该操作员无此权限!"},
      {UserKind::kAdministrator, "SITE0001", "G1", "NEW", "E001", "该操作员无此权限!"},
      {UserKind::kGroupLeader, "G1", "G2", "NEW", "E001", "该操作员无此权限!"},  // another group
      {UserKind::kGroupLeader, "G1", "G1", "操作", "E002", "操作员代码不能输入汉字!"},
      {UserKind::kGroupLeader, "G1", "G1", "site0001", "E002", "新增操作员代码不能和TEVO用户代码一致!"},
      {UserKind::kGroupLeader, "G1", "G1", "g2", "E002", "该用户已经存在!"},
      {UserKind::kGroupLeader, "G1", "G1", "op2", "E002", "该用户已经存在!"},
      {UserKind::kGroupLeader, "G1", "G1", "A B", "E002", "操作员代码无效!"},
      {UserKind::kGroupLeader, "G1", "G1", "", "E002", "操作员代码无效!"},
      {UserKind::kGroupLeader, "G1", "G1", "AB\xff", "E002", "操作员代码无效!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    const AdminResult r = Run(Ctx(k.kind, k.who), "03", NewOper(k.group, k.code));
    EXPECT_EQ(r.reply.retCode, k.ret);
    EXPECT_EQ(r.reply.note, k.note);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(tables.users.Count(), 2);
}

TEST_F(OperatorManagerTest, DeleteRemovesRightsAndAsksTheSessionToStop) {
  tables.userRights.AddHead(UserRight("G1", "OP1", "HALVIK", "SETTLE", "01", "111"));
  tables.userFileRights.AddHead(FileRight("OP1", "MB1", "*", "1111"));
  const auto leader = Ctx(UserKind::kGroupLeader, "G1");
  EXPECT_EQ(Run(leader, "04", RightReq("OP2", "", "")).reply.retCode, "E001");  // other group
  EXPECT_EQ(Run(leader, "04", RightReq("NOPE", "", "")).reply.retCode, "E004");
  headCode = "1007";  // the central side refuses the report
  AdminResult r = Run(leader, "04", RightReq("op1", "", ""));
  EXPECT_EQ(r.reply.retCode, "E011");
  EXPECT_EQ(r.reply.note, "TransUserInfoToSvr失败[1007-refused here]!");
  EXPECT_EQ(tables.users.Count(), 2);
  headCode = "0000";
  r = Run(leader, "04", RightReq("op1", "", ""));
  EXPECT_EQ(r.reply.retCode, "0000");
  EXPECT_EQ(r.stopUser, "OP1");
  EXPECT_EQ(store::FindUser(tables.users, "OP1"), nullptr);
  EXPECT_EQ(tables.userRights.Count(), 0);
  EXPECT_EQ(tables.userFileRights.Count(), 0);
  // The business-hall user went first ('5'), then the report.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].service, "YYTMGR          ");
  EXPECT_EQ(calls[calls.size() - 2].body[177], '5');
}

TEST_F(OperatorManagerTest, ServiceRightsNeedACoveringGroupRight) {
  const auto leader = Ctx(UserKind::kGroupLeader, "G1");
  EXPECT_EQ(Run(leader, "09", RightReq("OP1", "OTHER", "01")).reply.retCode, "E001");
  EXPECT_EQ(Run(leader, "09", RightReq("OP1", "SETTLE", "01", "111", '1')).reply.retCode, "E001");  // kind
  EXPECT_EQ(Run(leader, "09", RightReq("OP1", "SETTLE", "01")).reply.retCode, "0000");
  EXPECT_EQ(Run(leader, "09", RightReq("OP1", "SETTLE", "01")).reply.note, "该权限已经存在!");
  EXPECT_EQ(Run(leader, "12", RightReq("OP1", "SETTLE", "01", "110")).reply.retCode, "0000");
  EXPECT_EQ(std::string(tables.userRights.Snapshot().front()->RightAttr), "110");
  EXPECT_EQ(Run(leader, "12", RightReq("OP1", "SETTLE", "02")).reply.retCode, "E007");
  EXPECT_EQ(Run(leader, "10", RightReq("OP1", "SETTLE", "01")).reply.retCode, "0000");
  EXPECT_EQ(Run(leader, "10", RightReq("OP1", "SETTLE", "01")).reply.retCode, "E007");
  EXPECT_EQ(tables.userRights.Count(), 0);
}

TEST_F(OperatorManagerTest, BusinessHallRightsAreRelayedNotKept) {
  yytRights = {"HALVIK|SETTLE|01|0"};
  const auto leader = Ctx(UserKind::kGroupLeader, "G1");
  AdminResult r = Run(leader, "09", RightReq("OP1", "SETTLE", "01"));
  EXPECT_EQ(r.reply.retCode, "0000");
  EXPECT_EQ(tables.userRights.Count(), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, "08");
  EXPECT_EQ(calls[0].body.size(), 343u);
  EXPECT_EQ(calls[0].body.substr(176, 3), "110");
  EXPECT_EQ(calls[0].body.substr(213, 10), "G1        ");
  resultCode = "3001";
  r = Run(leader, "10", RightReq("OP1", "SETTLE", "01"));
  EXPECT_EQ(r.reply.retCode, "E001");
  EXPECT_EQ(r.reply.note.rfind("DelYYTRight失败[3001-", 0), 0u) << r.reply.note;
  // The same right of another kind is local.
  resultCode = "0000";
  auto other = GroupRight("G1", "HALVIK", "SETTLE", "**");
  other.RightKind = '1';
  tables.groupRights.AddHead(other);
  EXPECT_EQ(Run(leader, "09", RightReq("OP1", "SETTLE", "01", "111", '1')).reply.retCode, "0000");
  EXPECT_EQ(tables.userRights.Count(), 1);
}

TEST_F(OperatorManagerTest, RightListPutsBusinessHallRightsFirst) {
  tables.userRights.AddHead(UserRight("G1", "OP1", "HALVIK", "SETTLE", "01", "111"));
  std::string hall(96, ' ');
  hall.replace(0, 16, "SITE0001OP1     ");
  hall[17] = '0';
  hall.replace(18, 34, "HALVIK          WSYYT           02");
  hall.replace(52, 4, "0000");
  yytQueryData = hall;
  AdminResult r = Run(Ctx(UserKind::kOperator, "OP1", "G1"), "11", RightReq("OP1", "", ""));
  ASSERT_EQ(r.reply.retCode, "0000");
  EXPECT_EQ(r.reply.type, protocol::msgtype::kListReply);
  ASSERT_EQ(r.reply.data.size(), 108u);
  EXPECT_EQ(std::string(r.reply.data.begin() + 32, r.reply.data.begin() + 48), "WSYYT           ");
  EXPECT_EQ(std::string(r.reply.data.begin() + 54 + 32, r.reply.data.begin() + 54 + 48), "SETTLE          ");
  EXPECT_EQ(Run(Ctx(UserKind::kOperator, "OP1", "G1"), "11", RightReq("OP2", "", "")).reply.retCode, "E001");
  yytQueryData = std::string(100, ' ');  // not a whole number of records: listed without them
  r = Run(Ctx(UserKind::kOperator, "OP1", "G1"), "11", RightReq("OP1", "", ""));
  EXPECT_EQ(r.reply.data.size(), 54u);
}

TEST_F(OperatorManagerTest, PasswordChangeIsTheOperatorsOwnAndChecksTheOldDigest) {
  const auto self = Ctx(UserKind::kOperator, "OP1", "G1");
  protocol::CliOperRequest q{};
  Fill(q.OperatorId, "OP1");
  Fill(q.OldPassword, "0123456789ABCDEF0123456789ABCDEF");  // other letter case
  Fill(q.NewPassword, "11111111111111111111111111111111");
  EXPECT_EQ(Run(self, "08", q).reply.retCode, "E006");
  Fill(q.OldPassword, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(Run(Ctx(UserKind::kOperator, "OP2", "G2"), "08", q).reply.retCode, "E001");
  EXPECT_EQ(Run(self, "08", q).reply.retCode, "0000");
  EXPECT_EQ(std::string(store::FindUser(tables.users, "OP1")->Password), "11111111111111111111111111111111");
}

TEST_F(OperatorManagerTest, ListsAndUnknownTypes) {
  EXPECT_EQ(Run(Ctx(UserKind::kOperator, "OP1", "G1"), "07", {}).reply.note, "只有组长才有此权限!");
  protocol::CliOperRequest q{};
  Fill(q.UserId, "G2");
  EXPECT_EQ(Run(Ctx(UserKind::kGroupLeader, "G1"), "07", q).reply.data.size(), 123u);  // its own group
  EXPECT_EQ(Run(Ctx(UserKind::kAdministrator, "SITE0001"), "07", q).reply.data.size(), 123u);
  AdminResult r = Run(Ctx(UserKind::kGroupLeader, "G1"), "00", RightReq("OP1", "", ""));
  EXPECT_EQ(r.reply.type, protocol::msgtype::kListReply);
  EXPECT_TRUE(r.reply.blankTransId);
  EXPECT_EQ(Run(Ctx(UserKind::kGroupLeader, "G1"), "00", RightReq("OP2", "", "")).reply.retCode, "E001");
  EXPECT_EQ(Run(Ctx(UserKind::kGroupLeader, "G1"), "05", q).reply.retCode, "EA01");
  EXPECT_EQ(OperatorManager(Ctx(UserKind::kGroupLeader, "G1"), OperHead("03"), {}).reply.retCode, "E111");
}

TEST_F(OperatorManagerTest, FileRightsStayUnderTheGroupCeiling) {
  tables.groupFileRights.AddHead(FileRight("G1", "********", "*.dbf", "1100"));
  const auto leader = Ctx(UserKind::kGroupLeader, "G1");
  auto run = [&](std::string_view type, std::vector<protocol::FTP_RIGHT_TABLE> rs) {
    return OperatorManager(leader, OperHead(type), FileBody(rs)).reply;
  };
  EXPECT_EQ(run("14", {FileRight("OP1", "MB1", "a.dbf", "1110")}).note, "该操作员无此类文件的更名权限!");
  EXPECT_EQ(run("14", {FileRight("OP1", "MB1", "a.txt", "1000")}).retCode, "E001");
  EXPECT_EQ(run("14", {FileRight("OP1", "MB1", "a.dbf", "1000")}).retCode, "0000");
  EXPECT_EQ(run("14", {FileRight("OP1", "MB1", "a.dbf", "0100")}).note, "该权限已经存在!");
  EXPECT_EQ(run("16", {FileRight("OP1", "MB1", "a.dbf", "1000"), FileRight("OP1", "MB1", "b.dbf", "0100")}).retCode,
            "0000");
  EXPECT_EQ(std::string(tables.userFileRights.Snapshot().front()->FileType).substr(0, 5), "b.dbf");
  EXPECT_EQ(run("16", {FileRight("OP1", "MB1", "b.dbf", "0100")}).retCode, "E111");  // the new right missing
  EXPECT_EQ(run("15", {FileRight("OP1", "MB1", "a.dbf", "1000")}).retCode, "E007");
  EXPECT_EQ(run("15", {FileRight("OP1", "MB1", "b.dbf", "0100")}).retCode, "0000");
  EXPECT_EQ(tables.userFileRights.Count(), 0);
}

}  // namespace
}  // namespace tevo::gateway::admin::testing
