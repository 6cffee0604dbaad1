// Tarnel's main frame and group dialogs against a real TevoGate and halvik-sim of a
// tevoinit site, headless: the login as the site's administrator, the online pane with
// its own session, a refused change that shows the gateway's text, the groups in the tree
// and a group added in the dialog. Cases that need the gateway's group services are
// skipped while the gateway still answers them with "EA01" (service not provided).
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidgetItem>

#include "manager/tarnel/file_rights_dialogs.h"
#include "manager/tarnel/gate_tree.h"
#include <QCheckBox>
#include <QComboBox>
#include "manager/tarnel/group_dialogs.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/login_dialog.h"
#include "manager/tarnel/main_frame.h"
#include "manager/tarnel/pane_data.h"
#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/tarnel_texts.h"
#include "platform/registry.h"
#include "tests/integration/session_site.h"
#include "tests/manager/message_recorder.h"

namespace tevo::manager::testing {
namespace {

using gateway::testing::SessionSite;


class TarnelSite : public ::testing::Test {
 protected:
  // The gateway runs with extended file rights in use, so the group dialogs can edit them.
  static void SetUpTestSuite() {
    site_ = new SessionSite([](SessionSite&) {
      return platform::registry::WriteString("SOFTWARE\\TEVO2000", "ExtFtpRight", "1") == 1 ? std::string()
                                                                                        : "cannot set ExtFtpRight";
    });
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(site_->ok()) << site_->error();
    frame_ = std::make_unique<MainFrame>(c_);
    frame_->runDialog = [](QDialog&) {};
    c_.session.m_bShowMsg = 0;
  }

  // Types the site code and password into the login dialog and presses OK.
  bool Login(const std::string& site, const std::string& password) {
    LoginDialog dlg(c_);
    dlg.siteCode->clear();
    QTest::keyClicks(dlg.siteCode, QString::fromStdString(site));
    QTest::keyClicks(dlg.password, QString::fromStdString(password));
    return dlg.Login();
  }
  void LoginOrFail() { ASSERT_TRUE(Login("SITE0001", "PASSWORD")) << messages_.last(); }

  // The tree's group items after expanding "用户管理".
  std::vector<std::string> TreeGroups() {
    QTreeWidgetItem* users = frame_->tree()->Find(kTagUsers);
    users->setExpanded(false);
    users->setExpanded(true);
    std::vector<std::string> groups;
    for (int i = 0; i < users->childCount(); ++i) groups.push_back(ToGbk(users->child(i)->text(0)));
    return groups;
  }

  static SessionSite* site_;
  MessageRecorder messages_;
  Connection c_;
  std::unique_ptr<MainFrame> frame_;
};

SessionSite* TarnelSite::site_ = nullptr;

TEST_F(TarnelSite, LoginAndTheOnlinePane) {
  frame_->UpdateCommands();
  EXPECT_FALSE(frame_->action(kCmdOnline)->isEnabled());
  EXPECT_FALSE(Login("SITE0001", ""));
  EXPECT_EQ(messages_.last(), text::kEnterPassword);
  EXPECT_FALSE(Login("", "PASSWORD"));
  EXPECT_EQ(messages_.last(), text::kEnterUser);
  messages_.clear();
  EXPECT_FALSE(Login("SITE0001", "WRONGPWD"));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.last(), c_.LastError());
  EXPECT_FALSE(messages_.last().empty());
  EXPECT_FALSE(c_.loggedIn());

  LoginOrFail();
  // The administration port: the configured gate port plus 1.
  EXPECT_EQ(c_.session.m_nPort, site_->site().gatePort() + 1);
  frame_->UpdateCommands();
  EXPECT_TRUE(frame_->action(kCmdOnline)->isEnabled());
  EXPECT_FALSE(frame_->action(kCmdDelGroup)->isEnabled());  // no groups pane with a selection

  frame_->tree()->setCurrentItem(frame_->tree()->Find(kTagOnline));
  EXPECT_EQ(frame_->currentPane(), kPaneOnline);
  ListPane* online = frame_->pane(kPaneOnline);
  bool own = false;
  for (int r = 0; r < online->RowCount(); ++r) own = own || online->Cell(r, 0) == "SITE0001";
  EXPECT_TRUE(own) << messages_.last();
  EXPECT_EQ(online->Cell(0, 5).size(), 8u);  // the session id
}

TEST_F(TarnelSite, RefusedDisconnectShowsTheGatewaysText) {
  LoginOrFail();
  frame_->ShowPane(kPaneOnline);
  ListPane* online = frame_->pane(kPaneOnline);
  const int rows = online->RowCount();
  ASSERT_GT(rows, 0);
  online->table()->clearSelection();
  online->table()->setCurrentCell(-1, -1);
  messages_.clear();
  frame_->Disconnect();
  EXPECT_EQ(messages_.last(), text::kSelectOnlineUser);

  // A session id the gateway does not know: it refuses, and nothing changes.
  online->table()->item(0, 5)->setText("ZZZZZZZZ");
  online->table()->selectRow(0);
  messages_.clear();
  frame_->Disconnect();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.last(), c_.session.m_strErrMsg);
  EXPECT_FALSE(messages_.last().empty());
  EXPECT_EQ(c_.session.m_strResultCode, "EF00");
  frame_->ShowPane(kPaneOnline);
  EXPECT_EQ(online->RowCount(), rows);
  EXPECT_TRUE(c_.loggedIn());
}

TEST_F(TarnelSite, TreeShowsTheGroupsOfTheSite) {
  LoginOrFail();
  const std::vector<std::string> groups = TreeGroups();
  ASSERT_FALSE(groups.empty()) << messages_.last();
  EXPECT_NE(std::find(groups.begin(), groups.end(), std::string(text::kTreeGroupPrefix) + "GROUP01"), groups.end());
  QTreeWidgetItem* group = frame_->tree()->Find(kTagGroup);
  ASSERT_EQ(group->childCount(), 2);
  EXPECT_EQ(ToGbk(group->child(0)->text(0)), text::kTreeOperators);
  frame_->tree()->setCurrentItem(group->child(0));
  EXPECT_EQ(frame_->currentPane(), kPaneGroupOperators);
  EXPECT_EQ(frame_->paneGroup(), GateTree::GroupOf(group->child(0)));
}

TEST_F(TarnelSite, AddedGroupAppearsInTheTreeAndAtTheGateway) {
  LoginOrFail();
  AddGroupDialog dlg(c_);
  QTest::keyClicks(dlg.group, "NEWGRP1");
  QTest::keyClicks(dlg.leader, "Leader");
  QTest::keyClicks(dlg.unit, "Unit");
  QTest::keyClicks(dlg.password, "GRPPASS1");
  QTest::keyClicks(dlg.confirm, "GRPPASS2");
  EXPECT_FALSE(dlg.Create());
  EXPECT_EQ(messages_.last(), text::kPasswordsDiffer);
  dlg.confirm->clear();
  QTest::keyClicks(dlg.confirm, "GRPPASS1");
  const bool created = dlg.Create();
  ASSERT_TRUE(created) << messages_.last();
  EXPECT_EQ(messages_.last(), text::kAddGroupDone);
  const std::vector<std::string> groups = TreeGroups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), std::string(text::kTreeGroupPrefix) + "NEWGRP1"), groups.end());

  // A second session sees the group and its bulletin right at the gateway.
  Connection other;
  other.session.m_bShowMsg = 0;
  ASSERT_TRUE(other.Login("SITE0001", "PASSWORD", site_->site().gatePort()));
  client::tagGroupTable g{};
  std::string error;
  ASSERT_TRUE(FindGroup(other.session, "NEWGRP1", g, error)) << error;
  EXPECT_EQ(Trimmed(g.LeaderName), "Leader");
  const Rows rights = OwnedRightRows(other.session, "NEWGRP1");
  ASSERT_TRUE(rights.ok) << rights.error;
  ASSERT_EQ(rights.rows.size(), 1u);
  EXPECT_EQ(rights.rows[0][2], "FTP_A_BULLET");
}

TEST_F(TarnelSite, RefusedAddShowsTheGatewaysTextAndChangesNothing) {
  LoginOrFail();
  const Rows before = GroupRows(c_.session);
  ASSERT_TRUE(before.ok) << before.error;
  AddGroupDialog dlg(c_);
  QTest::keyClicks(dlg.group, "GROUP01");  // exists already
  QTest::keyClicks(dlg.password, "GRPPASS1");
  QTest::keyClicks(dlg.confirm, "GRPPASS1");
  messages_.clear();
  EXPECT_FALSE(dlg.Create());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.last(), c_.LastError());
  const Rows after = GroupRows(c_.session);
  EXPECT_EQ(after.rows, before.rows);
}

}  // namespace
}  // namespace tevo::manager::testing

namespace tevo::manager::testing {
namespace {

TEST_F(TarnelSite, GroupFileRightsAddAndDelete) {
  LoginOrFail();
  std::vector<FileRight> rights;
  std::string error;
  EXPECT_TRUE(GroupFileRights(c_.session, "GROUP01", rights, error)) << error;
  ASSERT_EQ(error, "");
  const std::size_t before = rights.size();
  GroupFileRightsDialog dlg(c_, "GROUP01");
  dlg.runDialog = [](QDialog& d) {
    auto& f = static_cast<FileTypeDialog&>(d);
    f.mailBox->setCurrentIndex(0);
    f.fileType->setText("*.tst");
    f.ops[1]->setChecked(true);
    f.Ok();
  };
  dlg.AddRight();
  ASSERT_EQ(dlg.owned->RowCount(), static_cast<int>(before + 1)) << messages_.last();
  int row = -1;
  for (int r = 0; r < dlg.owned->RowCount(); ++r)
    if (dlg.owned->Cell(r, 1) == "*.tst") row = r;
  ASSERT_GE(row, 0);
  EXPECT_EQ(dlg.owned->Cell(row, 0), text::kAllMailBoxesText);
  EXPECT_EQ(dlg.owned->Cell(row, 3), text::kTick);
  dlg.owned->table()->selectRow(row);
  dlg.DeleteRight();
  EXPECT_EQ(dlg.owned->RowCount(), static_cast<int>(before)) << messages_.last();
}

}  // namespace
}  // namespace tevo::manager::testing
