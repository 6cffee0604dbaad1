// The client library's administration requests against the real gateway and the simulated
// central side: the group, operator and right functions that the command-line tool does not
// reach, and the PIN service's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/integration/session_site.h"
#include "tobrin/session_host.h"
#include "tobrin/share_class.h"

namespace {

namespace gw = tevo::gateway::testing;
using tevo::client::ShareClass;

// The array size is deduced from the field, so a longer value is cut to fit and the field always
// ends in a zero.
template <std::size_t N>
void Put(char (&field)[N], const char* value) {
  std::snprintf(field, N, "%s", value);
}

// Starting the gateway and the central side is costly, so one site serves the whole suite. What a
// test changes there stays for the next one, so each test removes its group or puts the PIN back.
// If a program is missing, site_ stays null and SetUp fails every test with a message before its
// body runs.
class TobrinAdmin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& bin : {gw::kTevoGateBin, gw::kTevoInitBin, gw::kHalvikSimBin})
      if (!std::filesystem::exists(bin)) return;
    site_ = new gw::SessionSite();
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(site_, nullptr) << "TevoGate, tevoinit or halvik-sim is missing";
    ASSERT_TRUE(site_->ok()) << site_->error();
  }
  // The admin flag chooses the port, not the rights of the user. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value, so a session comes back even when the login
  // failed, and the caller's next request reports it again.
  std::unique_ptr<ShareClass> Login(const char* user, const std::string& password, bool admin = false) {
    auto s = std::make_unique<ShareClass>();
    s->SetHost(&host_);
    s->m_strProductId = "DIRU0001";
    s->m_strIpAddress = "127.0.0.1";
    s->m_nPort = admin ? site_->site().adminPort() : site_->site().gatePort();
    EXPECT_EQ(s->DoLogin(user, password.c_str()), 1) << user << ": " << s->m_strErrMsg;
    return s;
  }

  static gw::SessionSite* site_;
  // A member of the fixture, so it outlives the sessions held in the test bodies.
  tevo::client::HeadlessHost host_;
};

gw::SessionSite* TobrinAdmin::site_ = nullptr;

// The steps build on each other: the group must exist before its leader can log in, and the group
// right before the operator's. The administrator makes the group, and the leader logs in with the
// group id as user name and adds an operator.
TEST_F(TobrinAdmin, GroupRightsOperatorDetailsAndRightChanges) {
  auto admin = Login("site0001", "PASSWORD", true);
  tevo::client::tagGroupTable group{};
  Put(group.UnitName, "UNIT");
  Put(group.GroupId, "GRPT");
  Put(group.LeaderName, "LEADT");
  Put(group.Password, "LEADPWT");
  group.StatusFlag = '0';
  ASSERT_EQ(admin->DoAddGroup(&group), 1) << admin->m_strErrMsg;
  tevo::client::tagGroupRightTable right{};
  Put(right.GroupId, "GRPT");
  Put(right.ServiceDomain, "HALVIK");
  Put(right.ServiceName, "TEVO_MANAGER");
  Put(right.ServiceType, "01");
  right.RightKind = '0';
  ASSERT_EQ(admin->DoAddGroupRight(&right), 1) << admin->m_strErrMsg;
  // Deleted at once, so the count of 0 below shows that the removal took effect. An empty list
  // still has a handle other than 0.
  ASSERT_EQ(admin->DoDelGroupRight(&right), 1) << admin->m_strErrMsg;
  auto h = admin->GetGroupRight("GRPT");
  ASSERT_NE(h, 0u) << admin->m_strErrMsg;
  EXPECT_EQ(admin->GetGroupRightNum(h), 0);
  // The same structure is reused from here on, so the later DoDelGroupRight(&right) removes this
  // "**" right and not the "01" deleted above.
  Put(right.ServiceType, "**");
  ASSERT_EQ(admin->DoAddGroupRight(&right), 1) << admin->m_strErrMsg;
  EXPECT_NE(admin->CliGetSystemRight(), 0u) << admin->m_strErrMsg;  // an empty list

  auto leader = Login("GRPT", "LEADPWT");
  tevo::client::CliOperInfo oper{};
  Put(oper.UnitName, "UNIT");
  Put(oper.UserId, "GRPT");
  Put(oper.OperatorId, "OPT1");
  Put(oper.OperName, "NAMET");
  Put(oper.Password, "OPERPWT");
  oper.StatusFlag = '0';
  ASSERT_EQ(leader->CliAddOper(&oper), 1) << leader->m_strErrMsg;
  tevo::client::CliOperInfo got{};
  ASSERT_EQ(leader->CliGetOperInfo("OPT1", &got), 1) << leader->m_strErrMsg;
  // Only the first five characters are compared, so blanks after the name do not matter.
  EXPECT_EQ(std::string(got.OperName).substr(0, 5), "NAMET");
  ASSERT_EQ(leader->CliAddOperRight("OPT1", "HALVIK", "TEVO_MANAGER", "05", "111", '0'), 1) << leader->m_strErrMsg;
  ASSERT_EQ(leader->CliChangeOperRight("OPT1", "HALVIK", "TEVO_MANAGER", "05", "110", '0'), 1) << leader->m_strErrMsg;
  // The operator holds a right for "05" but none for "06". A change does not create a missing
  // right; it fails with E007.
  EXPECT_EQ(leader->CliChangeOperRight("OPT1", "HALVIK", "TEVO_MANAGER", "06", "110", '0'), 0);
  EXPECT_EQ(leader->m_strResultCode, "E007");
  h = leader->CliGetUserRight("OPT1");
  ASSERT_NE(h, 0u) << leader->m_strErrMsg;
  ASSERT_EQ(leader->CliGetUserRightNum(h), 1);
  tevo::client::tagUserRightTable r{};
  // This function returns 0 for success.
  ASSERT_EQ(leader->CliGetUserRightInfo(h, 0, &r), 0);
  // "110" is the changed value, where the right was added as "111".
  EXPECT_EQ(std::string(r.RightAttr), "110");
  // Deleting the group right takes the operator's right with it.
  ASSERT_EQ(admin->DoDelGroupRight(&right), 1) << admin->m_strErrMsg;
  h = leader->CliGetUserRight("OPT1");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(leader->CliGetUserRightNum(h), 0);
  // Clears the group from the shared site, which also lets the test start from the same state
  // again.
  ASSERT_EQ(admin->DoDelGroup("GRPT"), 1) << admin->m_strErrMsg;
}

// Three refusals with three codes: E888 for the reset, E113 for a wrong old PIN and E001 for a
// user who may not change it.
TEST_F(TobrinAdmin, PinServiceRefusals) {
  auto admin = Login("site0001", "PASSWORD", true);
  EXPECT_EQ(admin->ResetPin("NEWPIN01"), 0);
  EXPECT_EQ(admin->m_strResultCode, "E888");
  EXPECT_EQ(admin->ChangePin("1234567", "NEWPIN01"), 0);  // padded with a blank: not the PIN
  EXPECT_EQ(admin->m_strResultCode, "E113");
  // Only the first eight characters travel: "123456789" is the PIN 12345678. Changed back after.
  ASSERT_EQ(admin->ChangePin("123456789", "NEWPIN01"), 1) << admin->m_strErrMsg;
  // The old PIN must be restored. The site is shared, and the operator's attempt below passes
  // 12345678 as the right PIN, so its E001 comes from who is asking and not from the PIN.
  ASSERT_EQ(admin->ChangePin("NEWPIN01", "12345678"), 1) << admin->m_strErrMsg;
  auto oper = Login("OPER01", site_->operatorPassword());
  EXPECT_EQ(oper->ChangePin("12345678", "NEWPIN01"), 0);
  EXPECT_EQ(oper->m_strResultCode, "E001");
}

}  // namespace
