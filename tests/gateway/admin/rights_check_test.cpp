#include "gateway/admin/rights_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "protocol/msg_head.h"
#include "rights_fixture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

constexpr std::string_view kStars = "****************";
const std::string kNoRight = "该操作员无此权限!";
const std::string kLeaderNoBusiness = "组长不能做业务,请用操作员登录!";

// Service rights of one site. Operators: OP1 everything; OP2 exact rights of HALVIK;
// "ab" (stored in lower case) one wildcard-type right; OP5 the file service. Groups: GRP1
// every service of HALVIK, GRP2 exact rights, GRP3 a domain wildcard (which groups do not
// have).
class RelayRights : public ::testing::Test {
 protected:
  RelayRights() {
    t_.userRights.AddTail(UserRight("G1", "OP1", "*ALL", kStars, "01", "000"));
    t_.userRights.AddTail(UserRight("G1", "OP2", "HALVIK", "TRADE", "01", "110"));
    t_.userRights.AddTail(UserRight("G1", "OP2", "HALVIK", "TRADE", "02", "111"));
    t_.userRights.AddTail(UserRight("G1", "OP2", "HALVIK", "NOTE", "03", "001"));
    t_.userRights.AddTail(UserRight("G1", "OP2", "HALVIK", "QUERY", "**", "000"));
    t_.userRights.AddTail(UserRight("G1", "OP2", "YYTMGR", kStars, "01", "000"));
    t_.userRights.AddTail(UserRight("G1", "ab", "HALVIK", "QUERY", "**", "000"));
    t_.userRights.AddTail(UserRight("G1", "OP5", "HALVIK", "FTP_A_QS", "**", "000"));
    // A right held shorter than its field (no padding) compares as padded.
    store::USERRIGHTTABLE bare{};
    protocol::SetField(bare.OperatorId, "OP6");
    protocol::SetField(bare.ServiceDomain, "HALVIK");
    protocol::SetField(bare.ServiceName, "TRADE");
    protocol::SetField(bare.ServiceType, "05");
    protocol::SetField(bare.RightAttr, "001");
    t_.userRights.AddTail(bare);

    t_.groupRights.AddTail(GroupRight("GRP1", "HALVIK", kStars, "01"));
    t_.groupRights.AddTail(GroupRight("GRP2", "HALVIK", "FTP_A_QS", "**"));
    t_.groupRights.AddTail(GroupRight("GRP2", "HALVIK", "FTP_A_BULLET", "04"));
    t_.groupRights.AddTail(GroupRight("GRP2", "HALVIK", "TRADE", "01"));
    t_.groupRights.AddTail(GroupRight("GRP3", "*ALL", kStars, "**"));
  }

  store::TableSet t_;
};

TEST_F(RelayRights, PrincipalsRequestsAndTables) {
  struct Case {
    UserKind kind;
    std::string code;
    std::string domain, name, type;
    bool allowed;
    bool reply;
    std::string note;
  };
  const UserKind op = UserKind::kOperator, gl = UserKind::kGroupLeader;
  const std::vector<Case> cases = {
      // The administrator relays everything, with no right of its own.
      {UserKind::kAdministrator, "SITE0001", "HALVIK", "ANYTHING", "77", true, false, ""},
      {UserKind::kAdministrator, "SITE0001", "NOWHERE", "X", "00", true, false, ""},
      // Service programs and fast-transfer sessions never relay here: refused, no reply.
      {UserKind::kService, "SVC1", "HALVIK", "TRADE", "02", false, false, ""},
      {UserKind::kFastTransfer, "OP1", "HALVIK", "TRADE", "02", false, false, ""},
      {static_cast<UserKind>(9), "OP1", "HALVIK", "TRADE", "02", false, false, ""},
      // "*ALL" with 16 asterisks grants every service of every domain.
      {op, "OP1", "HALVIK", "TRADE", "99", true, false, ""},
      {op, "OP1", "TEVO_MANAGER", "X", "00", true, false, ""},
      // An exact type grants only with the third attribute '1'.
      {op, "OP2", "HALVIK", "TRADE", "01", false, true, kNoRight},
      {op, "OP2", "HALVIK", "TRADE", "02", true, false, ""},
      {op, "OP2", "HALVIK", "NOTE", "03", true, false, ""},
      {op, "OP2", "HALVIK", "NOTE", "04", false, true, kNoRight},
      // "**" grants whatever the attribute holds.
      {op, "OP2", "HALVIK", "QUERY", "42", true, false, ""},
      // 16 asterisks within one domain, not another.
      {op, "OP2", "YYTMGR", "WHATEVER", "09", true, false, ""},
      {op, "OP2", "FTP_A_BULLET", "TRADE", "02", false, true, kNoRight},
      {op, "OP2", "HALVIK", "TRADEX", "02", false, true, kNoRight},
      // Codes: case and padding do not matter, the first 8 characters do.
      {op, "op2", "HALVIK", "TRADE", "02", true, false, ""},
      {op, "OP2     ", "HALVIK", "TRADE", "02", true, false, ""},
      {op, "AB", "HALVIK", "QUERY", "01", true, false, ""},
      {op, "ab      ", "HALVIK", "QUERY", "01", true, false, ""},
      {op, "OP2X", "HALVIK", "TRADE", "02", false, true, kNoRight},
      {op, "OP6", "HALVIK", "TRADE", "05", true, false, ""},
      {op, "OP9", "HALVIK", "TRADE", "02", false, true, kNoRight},
      // Another principal's rights are not one's own.
      {op, "GRP1", "HALVIK", "TRADE", "02", false, true, kNoRight},
      {gl, "OP1", "HALVIK", "TRADE", "02", false, true, kLeaderNoBusiness},
      // A group right named with 16 asterisks covers every service of its domain.
      {gl, "GRP1", "HALVIK", "TRADE", "02", true, false, ""},
      {gl, "grp1", "HALVIK", "FTP_A_QS", "04", true, false, ""},
      {gl, "GRP1", "YYTMGR", "TRADE", "02", false, true, kLeaderNoBusiness},
      // With an exact name only the two file services.
      {gl, "GRP2", "HALVIK", "FTP_A_QS", "03", true, false, ""},
      {gl, "GRP2", "HALVIK", "FTP_A_BULLET", "04", true, false, ""},
      {gl, "GRP2", "HALVIK", "FTP_A_BULLET", "03", false, true, kLeaderNoBusiness},
      {gl, "GRP2", "HALVIK", "TRADE", "01", false, true, kLeaderNoBusiness},
      // Group rights have no domain wildcard.
      {gl, "GRP3", "HALVIK", "FTP_A_QS", "04", false, true, kLeaderNoBusiness},
      {gl, "GRP3", "*ALL", "FTP_A_QS", "04", true, false, ""},
  };
  for (bool ext : {false, true}) {
    // With the extended rights on, none of these services is in the (empty) list.
    const RightsContext ctx{t_, ext};
    for (const Case& c : cases) {
      const auto head = Head(c.domain, c.name, c.type);
      const RightVerdict v = DecideRelayRight(Who(c.kind, c.code), head, {}, ctx);
      const std::string tag = std::to_string(static_cast<int>(c.kind)) + " " + c.code + " " +
                              c.domain + "/" + c.name + "/" + c.type;
      EXPECT_EQ(v.allowed, c.allowed) << tag;
      EXPECT_EQ(v.reply, c.reply) << tag;
      if (c.reply) {
        EXPECT_EQ(v.type, protocol::msgtype::kReply41) << tag;
        EXPECT_EQ(v.retCode, "E001") << tag;
        EXPECT_EQ(v.note, c.note) << tag;
      }
    }
  }
}

// With the extended file rights on, a granted file service is decided by the file check;
// with them off the file rights are not looked at.
TEST_F(RelayRights, ExtendedFileRightsDecideAfterTheServiceRight) {
  t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '1'));
  t_.users.AddTail(User("GRP2", "OP5"));
  t_.groups.AddTail(Group("GRP2"));
  t_.groupFileRights.AddTail(FileRight("GRP2", "MB1", "*.dbf", "0100"));
  t_.userFileRights.AddTail(FileRight("OP5", "MB1", "a.dbf", "0100"));

  struct Case {
    UserKind kind;
    std::string code;
    std::string path;
    bool ext;
    bool allowed;
    std::string note;
  };
  const UserKind op = UserKind::kOperator, gl = UserKind::kGroupLeader;
  const std::vector<Case> cases = {
      {op, "OP5", "MB1\\a.dbf", true, true, ""},
      {op, "OP5", "MB1\\b.dbf", true, false, "该操作员无MB1\\b.dbf文件的下载权限!"},
      {op, "OP5", "MB2\\a.dbf", true, false, "该操作员无信箱MB2的文件操作权限!"},
      {op, "OP5", "MB2\\tz1.txt", true, true, ""},
      {op, "OP5", "MB2\\a.dbf", false, true, ""},
      {gl, "GRP2", "MB1\\b.dbf", true, true, ""},
      {gl, "GRP2", "MB1\\b.txt", true, false, "该操作员无MB1\\b.txt文件的下载权限!"},
      {gl, "GRP2", "MB1\\b.txt", false, true, ""},
      // The service right is looked at first.
      {op, "OP2", "MB1\\a.dbf", true, false, "该操作员无此权限!"},
  };
  for (const Case& c : cases) {
    const RightsContext ctx{t_, c.ext};
    const auto head = Head("HALVIK", "FTP_A_QS", "04");
    const auto data = FtpData(c.path, "");
    const RightVerdict v = DecideRelayRight(Who(c.kind, c.code), head, data, ctx);
    const std::string tag = c.code + " " + c.path + (c.ext ? " ext" : "");
    EXPECT_EQ(v.allowed, c.allowed) << tag;
    if (!c.allowed) {
      EXPECT_TRUE(v.reply) << tag;
      EXPECT_EQ(v.type, protocol::msgtype::kReply41) << tag;
      EXPECT_EQ(v.retCode, "E001") << tag;
      EXPECT_EQ(v.note, c.note) << tag;
    }
  }
}

// The group ceiling is the group of the operator's record now, not the one the session
// copied at login (the operator may have been moved since).
TEST_F(RelayRights, FileCheckUsesTheOperatorsCurrentGroup) {
  t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '1'));
  t_.users.AddTail(User("GRP2", "OP5"));
  t_.groupFileRights.AddTail(FileRight("GRP1", "MB1", "*", "1111"));
  t_.userFileRights.AddTail(FileRight("OP5", "MB1", "*", "1111"));
  const RightsContext ctx{t_, true};
  const RightVerdict v = DecideRelayRight(Who(UserKind::kOperator, "OP5", "GRP1"),
                                          Head("HALVIK", "FTP_A_QS", "04"),
                                          FtpData("MB1\\a.dbf", ""), ctx);
  EXPECT_FALSE(v.allowed);
  EXPECT_EQ(v.note, "该操作员无信箱MB1的文件操作权限!");
}

// CheckRelayRight answers a refusal once, on the request's head, and nothing else.
TEST_F(RelayRights, RefusalIsSentOnceOnTheRequestsHead) {
  struct Sent {
    protocol::MsgType type;
    std::string transId, code, note;
  };
  std::vector<Sent> sent;
  const ReplySender send = [&sent](const protocol::MsgType& type,
                                   const protocol::RequestHead& request,
                                   std::string_view code, std::string_view note) {
    sent.push_back({type, std::string(protocol::FieldText(request.ClientTransId)),
                    std::string(code), std::string(note)});
    return 1;
  };
  const RightsContext ctx{t_, false};
  auto head = Head("HALVIK", "TRADE", "01");
  Fill(head.ClientTransId, "0000004711");

  EXPECT_FALSE(CheckRelayRight(Who(UserKind::kOperator, "OP2"), head, {}, ctx, send));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, protocol::msgtype::kReply41);
  EXPECT_EQ(sent[0].transId, "0000004711");
  EXPECT_EQ(sent[0].code, "E001");
  EXPECT_EQ(sent[0].note, kNoRight);

  EXPECT_TRUE(CheckRelayRight(Who(UserKind::kOperator, "OP1"), head, {}, ctx, send));
  EXPECT_TRUE(CheckRelayRight(Who(UserKind::kAdministrator, "SITE0001"), head, {}, ctx, send));
  int result = -1;
  EXPECT_FALSE(CheckRelayRight(Who(UserKind::kService, "SVC1"), head, {}, ctx, send, &result));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(result, 1);

  // A failed send is handed back for the session to end.
  const ReplySender failing = [](const protocol::MsgType&, const protocol::RequestHead&,
                                 std::string_view, std::string_view) { return 0; };
  EXPECT_FALSE(CheckRelayRight(Who(UserKind::kOperator, "OP2"), head, {}, ctx, failing, &result));
  EXPECT_EQ(result, 0);
}

// Sessions check while the tables are reloaded under them: every check sees one whole
// state of the tables (granted, or refused for want of a right), never a freed record.
TEST(RelayRightsConcurrency, ChecksWhileTablesAreReloaded) {
  store::TableSet t;
  t.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '1'));
  t.users.AddTail(User("GRP1", "OP1"));
  t.groupFileRights.AddTail(FileRight("GRP1", "********", "*", "1111"));
  const RightsContext ctx{t, true};
  const auto head = Head("HALVIK", "FTP_A_QS", "04");
  const auto data = FtpData("MB1\\a.dbf", "");

  std::atomic<bool> stop{false};
  std::thread reloader([&] {
    for (int i = 0; i < 2000; ++i) {
      std::vector<store::UserRightTable::Ptr> rights;
      std::vector<store::FileRightTable::Ptr> files;
      if (i % 2 == 0) {
        rights.push_back(std::make_shared<const store::USERRIGHTTABLE>(
            UserRight("GRP1", "OP1", "HALVIK", "FTP_A_QS", "**", "000")));
        files.push_back(std::make_shared<const store::FTP_RIGHT_TABLE>(
            FileRight("OP1", "MB1", "*.dbf", "0100")));
      }
      t.userRights.Assign(std::move(rights));
      t.userFileRights.RemoveAll();
      for (auto& f : files) t.userFileRights.AddTail(f);
    }
    stop = true;
  });
  std::vector<std::thread> sessions;
  std::atomic<int> unexpected{0};
  for (int n = 0; n < 4; ++n) {
    sessions.emplace_back([&] {
      do {
        const RightVerdict v = DecideRelayRight(Who(UserKind::kOperator, "OP1"), head, data, ctx);
        if (!v.allowed && v.note != "该操作员无此权限!" &&
            v.note != "该操作员无信箱MB1的文件操作权限!")
          ++unexpected;
      } while (!stop);
    });
  }
  reloader.join();
  for (auto& s : sessions) s.join();
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
}  // namespace tevo::gateway::admin
