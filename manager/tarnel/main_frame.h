#pragma once
// The main frame: tool bar, status bar and a splitter with the tree on the left and the
// seven list panes on the right; its menus open the dialogs. It owns the certificate
// checker (made first) and reads the gateway configuration from the registry.

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "manager/logread/cert_check.h"
#include "manager/tarnel/connection.h"
#include "manager/tarnel/gate_settings.h"

class QAction;
class QStackedWidget;
class QTreeWidgetItem;

namespace tevo::manager {

class GateTree;
class ListPane;

// Command ids of the menus.
enum Command : int {
  kCmdServiceControl = 32821, kCmdLogin = 32778, kCmdVersion = 32834, kCmdExit = 57665, kCmdOnline = 32779,
  kCmdGroupList = 32832, kCmdAddGroup = 32829, kCmdDelGroup = 32830, kCmdGroupPass = 32833, kCmdGroupProps = 32831,
  kCmdViewCert = 32835, kCmdSiteInfo = 32790, kCmdSiteRights = 32793, kCmdTevoRights = 32795, kCmdVerifyPass = 32791,
  kCmdChangePass = 32792, kCmdNetwork = 32818, kCmdDialUp = 32819, kCmdProxy = 32837, kCmdDevice = 32838,
  kCmdExtFtp = 32836, kCmdPin = 32824, kCmdDevicePass = 32839, kCmdToolBar = 59392, kCmdStatusBar = 59393,
  kCmdAbout = 57664
};

// The panes of the right column, in the order of the stack.
enum Pane : int {
  kPaneOnline, kPaneGroups, kPaneSiteInfo, kPaneSiteRights, kPanePlatformRights, kPaneGroupOperators,
  kPaneGroupRights, kPaneCount
};

class MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainFrame(Connection& c, QWidget* parent = nullptr);
  ~MainFrame() override;

  // Certificate check, then the login dialog (start-up and "登录到服务器").
  void CheckAndLogin();
  // Shows a pane, refreshed (group: the code for the group panes).
  void ShowPane(Pane pane, const std::string& group = {});
  void OnTreeItem(QTreeWidgetItem* item);
  void OnTreeExpanded(QTreeWidgetItem* item);
  // Greys out what needs the gateway while not logged in.
  void UpdateCommands();
  // "断开": ends the session of the selected online row.
  void Disconnect();

  GateTree* tree() const { return tree_; }
  ListPane* pane(Pane p) const { return panes_[p]; }
  Pane currentPane() const;
  QAction* action(Command id) const;
  // The group shown by the group panes.
  const std::string& paneGroup() const { return paneGroup_; }

  // Opens a modal dialog (a test replaces this to drive it without a modal loop).
  std::function<void(QDialog&)> runDialog;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildMenus();
  QAction* Add(QMenu* menu, Command id, const char* gbk, std::function<void()> run, bool needsLogin = false);
  void RefreshGroupsTree();
  void OpenTransLog(const std::string& from, const std::string& to);
  void ShowCertResult(const logread::CertCheckResult& r, bool startUp);
  void SelectedGroupCommand(Command id);
  void OnlineMenu(const QPoint& at);
  void GroupsMenu(const QPoint& at);
  void GroupRightsMenu(const QPoint& at);

  logread::CertChecker checker_;  // made first
  Connection& c_;
  GateSettings settings_;
  GateTree* tree_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  ListPane* panes_[kPaneCount] = {};
  std::string paneGroup_;
  std::map<int, QAction*> actions_;
  std::map<int, bool> needsLogin_;
  bool firstPaint_ = true;
};

}  // namespace tevo::manager
