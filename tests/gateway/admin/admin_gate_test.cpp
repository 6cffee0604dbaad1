#include "gateway/admin/admin_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rights_fixture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

// A GROUP_MANAGER body with the group code at its place, 8 bytes as sent.
std::vector<unsigned char> GroupBody(std::string_view groupId) {
  std::string body(197, ' ');
  body.replace(kGroupRequestGroupIdOffset, groupId.size(), groupId);
  return {body.begin(), body.end()};
}

TEST(CheckAdminServiceRight, GatesOnThePrincipalFromTheTopDown) {
  struct Case {
    UserKind kind;
    std::string code;
    std::string service;
    std::string type;
    std::string bodyGroup;  // empty: no body
    bool ext;
    bool allowed;
    std::string retCode;
    std::string note;
  };
  const UserKind op = UserKind::kOperator, gl = UserKind::kGroupLeader,
                 ad = UserKind::kAdministrator, sv = UserKind::kService;
  const std::string kAdminOnly = "只有网关管理员才有此权限!";
  const std::string kLeaderOnly = "只有组长才有此权限!";
  const std::string kExtOff = "网关未启用文件服务扩展权限!";
  const std::string kNoRight = "该操作员无此权限!";
  const std::vector<Case> cases = {
      // ONLINE: the administrator only.
      {ad, "SITE0001", "ONLINE", "01", "", false, true, "", ""},
      {ad, "SITE0001", "ONLINE", "99", "", false, true, "", ""},
      {gl, "GRP1", "ONLINE", "01", "", false, false, "E001", kAdminOnly},
      {op, "OP1", "ONLINE", "02", "", false, false, "E001", kAdminOnly},
      // GROUP_MANAGER: never an operator (nor a session of another kind).
      {op, "OP1", "GROUP_MANAGER", "03", "OP1", true, false, "E001", kLeaderOnly},
      {sv, "SVC1", "GROUP_MANAGER", "08", "", true, false, "E001", kLeaderOnly},
      // Group file rights need the extended rights before anything else.
      {ad, "SITE0001", "GROUP_MANAGER", "10", "", false, false, "E001", kExtOff},
      {gl, "GRP1", "GROUP_MANAGER", "10", "", false, false, "E001", kExtOff},
      {gl, "GRP1", "GROUP_MANAGER", "09", "GRP1", false, false, "E001", kExtOff},
      {ad, "SITE0001", "GROUP_MANAGER", "10", "", true, true, "", ""},
      // Adding and deleting groups and changing group file rights: the administrator.
      {gl, "GRP1", "GROUP_MANAGER", "00", "GRP1", false, false, "E001", kAdminOnly},
      {gl, "GRP1", "GROUP_MANAGER", "01", "GRP1", false, false, "E001", kAdminOnly},
      {gl, "GRP1", "GROUP_MANAGER", "11", "", true, false, "E001", kAdminOnly},
      {gl, "GRP1", "GROUP_MANAGER", "12", "", true, false, "E001", kAdminOnly},
      {ad, "SITE0001", "GROUP_MANAGER", "00", "GRPNEW", false, true, "", ""},
      {ad, "SITE0001", "GROUP_MANAGER", "01", "GRP1", false, true, "", ""},
      // One's own group: the leader's code is the request's group code as sent.
      {gl, "GRP1", "GROUP_MANAGER", "02", "GRP1", false, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "03", "GRP1", false, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "04", "GRP1", false, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "05", "GRP1", false, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "06", "GRP1", false, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "09", "GRP1", true, true, "", ""},
      {gl, "GRP1", "GROUP_MANAGER", "04", "GRP2", false, false, "E001", kNoRight},
      {gl, "GRP1", "GROUP_MANAGER", "03", "grp1", false, false, "E001", kNoRight},
      {gl, "GRP1", "GROUP_MANAGER", "03", "", false, false, "E001", kNoRight},  // no body
      {ad, "SITE0001", "GROUP_MANAGER", "04", "GRP2", false, true, "", ""},
      // Listing the groups: not for a group leader.
      {gl, "GRP1", "GROUP_MANAGER", "08", "", false, false, "E001", kNoRight},
      {ad, "SITE0001", "GROUP_MANAGER", "08", "", false, true, "", ""},
      // Any other operation.
      {ad, "SITE0001", "GROUP_MANAGER", "07", "", true, false, "EA01", "无效的业务类型!"},
      {gl, "GRP1", "GROUP_MANAGER", "13", "GRP1", true, false, "EA01", "无效的业务类型!"},
      // OPERATOR_MANAGER: operator file rights need the extended rights.
      {ad, "SITE0001", "OPERATOR_MANAGER", "13", "", false, false, "E001", kExtOff},
      {gl, "GRP1", "OPERATOR_MANAGER", "16", "", false, false, "E001", kExtOff},
      {gl, "GRP1", "OPERATOR_MANAGER", "14", "", true, true, "", ""},
      // The mailbox list: group leaders.
      {gl, "GRP1", "OPERATOR_MANAGER", "17", "", false, true, "", ""},
      {ad, "SITE0001", "OPERATOR_MANAGER", "17", "", false, false, "E001", kLeaderOnly},
      {op, "OP1", "OPERATOR_MANAGER", "17", "", false, false, "E001", kLeaderOnly},
      // Gate information, the signing service and the rest: the operations check.
      {op, "OP1", "OPERATOR_MANAGER", "18", "", false, true, "", ""},
      {op, "OP1", "OPERATOR_MANAGER", "19", "", false, true, "", ""},
      {op, "OP1", "OPERATOR_MANAGER", "20", "", false, true, "", ""},
      {op, "OP1", "OPERATOR_MANAGER", "01", "", false, true, "", ""},
      // Services the dispatcher answers itself.
      {op, "OP1", "PIN_SERVICE", "00", "", false, true, "", ""},
      {op, "OP1", "NO_SUCH", "00", "", false, true, "", ""},
  };
  for (const Case& c : cases) {
    const auto head = Head("GATE_MANAGER", c.service, c.type);
    const auto body = c.bodyGroup.empty() ? std::vector<unsigned char>{} : GroupBody(c.bodyGroup);
    const RightVerdict v = CheckAdminServiceRight(Who(c.kind, c.code), head, body, c.ext);
    const std::string tag = std::to_string(static_cast<int>(c.kind)) + " " + c.code + " " +
                            c.service + "/" + c.type + (c.ext ? " ext" : "");
    EXPECT_EQ(v.allowed, c.allowed) << tag;
    if (!c.allowed) {
      EXPECT_TRUE(v.reply) << tag;
      EXPECT_EQ(v.type, protocol::msgtype::kLocalReply) << tag;
      EXPECT_EQ(v.retCode, c.retCode) << tag;
      EXPECT_EQ(v.note, c.note) << tag;
    }
  }
}

}  // namespace
}  // namespace tevo::gateway::admin
