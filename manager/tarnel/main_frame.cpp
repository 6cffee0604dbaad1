/*
 * Wires the tree, the menus and the list panes of the main window to the gateway session in the
 * shared connection. Tree items and menu commands lead to ShowPane, which switches the stack and
 * requests the rows again, or to a dialog built on the stack and run through runDialog. Two maps
 * filled while the menus are built let UpdateCommands enable or grey the commands, driven by a
 * timer and by each pane change. The group shown by the two group panes is remembered, because
 * their context menu needs it later.
 */
#include "manager/tarnel/main_frame.h"

#include <QApplication>
#include <QHeaderView>
#include <QDate>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

#include "manager/logread/logread_texts.h"
#include "manager/tarnel/config_dialogs.h"
#include "manager/tarnel/device_password.h"
#include "manager/tarnel/gate_tree.h"
#include "manager/tarnel/group_dialogs.h"
#include "manager/tarnel/link_dialogs.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/log_dialogs.h"
#include "manager/tarnel/login_dialog.h"
#include "manager/tarnel/pane_data.h"
#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/service_control.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/gbk.h"

namespace tevo::manager {
namespace {

struct PaneSpec {
  const char* name;
  std::vector<Column> columns;
};

// The order must match the Pane enum: the constructor adds entry p as stack page p, and
// currentPane() casts the page index back to a Pane. A swapped pair would put rows under the wrong
// headings.
const PaneSpec kPanes[kPaneCount] = {
    {"online", text::kOnlineColumns},
    {"groups", text::kGroupColumns},
    {"siteInfo", text::kSiteInfoColumns},
    {"siteRights", text::kSiteRightColumns},
    {"platformRights", text::kPlatformRightColumns},
    {"groupOperators", text::kGroupOperatorColumns},
    {"groupRights", text::kGroupRightColumns},
};

// Positions in the row that OnlineRows builds: 0 holds UserId and 5 holds SessionId. Reordering
// that row means changing these too, or the log query and the disconnect would get the wrong
// value.
constexpr int kOnlineUserColumn = 0;
constexpr int kOnlineSessionColumn = 5;

}  // namespace

MainFrame::MainFrame(Connection& c, QWidget* parent) : QMainWindow(parent), c_(c) {
  ReadGateSettings(settings_);
  // The program's product id stays empty (it has none of its own); its installed version
  // goes into the title.
  setWindowTitle(ToQ(FillText(text::kTitleVersion, c_.ReadVersion())));
  // Callers construct the dialog as a local variable and destroy it right after this returns, so a
  // replacement must also be finished with the dialog by then.
  runDialog = [](QDialog& d) { d.exec(); };

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  tree_ = new GateTree(splitter);
  stack_ = new QStackedWidget(splitter);
  for (int p = 0; p < kPaneCount; ++p) {
    // Page p of the stack is panes_[p]; ShowPane and currentPane rely on this equality.
    panes_[p] = new ListPane(kPanes[p].name, kPanes[p].columns, stack_);
    stack_->addWidget(panes_[p]);
  }
  // The site information pane lists label and value pairs, one per row, so a column header would
  // say nothing.
  panes_[kPaneSiteInfo]->table()->horizontalHeader()->setVisible(false);
  splitter->addWidget(tree_);
  splitter->addWidget(stack_);
  splitter->setSizes({200, 700});
  // Extra width goes to the panes when the window grows; the starting widths 200 and 700 add up to
  // the window's 900.
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);
  resize(900, 400 + 120);

  BuildMenus();
  statusBar()->showMessage(QString());

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnTreeItem(item); });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnTreeExpanded(item); });
  connect(panes_[kPaneOnline], &ListPane::contextMenuAt, this, &MainFrame::OnlineMenu);
  // The row number is ignored and the user is read from the selection. Passing the same code as
  // both bounds limits the log to that one operator.
  connect(panes_[kPaneOnline], &ListPane::rowActivated, this, [this](int) {
    const std::string user = panes_[kPaneOnline]->Selected(kOnlineUserColumn);
    OpenTransLog(user, user);
  });
  connect(panes_[kPaneGroups], &ListPane::contextMenuAt, this, &MainFrame::GroupsMenu);
  connect(panes_[kPaneGroups], &ListPane::rowActivated, this, [this](int) { SelectedGroupCommand(kCmdGroupProps); });
  connect(panes_[kPaneGroupRights], &ListPane::contextMenuAt, this, &MainFrame::GroupRightsMenu);
  // The commands' enabling follows the login state and the selection, as an idle update.
  auto* idle = new QTimer(this);
  // Login state and selection are polled rather than signalled, so a command may lag behind a
  // change by up to about 300 ms.
  connect(idle, &QTimer::timeout, this, &MainFrame::UpdateCommands);
  idle->start(300);
  UpdateCommands();
}

MainFrame::~MainFrame() = default;

// Registers the action in both maps under its id. UpdateCommands walks needsLogin_ and looks up
// actions_, so an id must be entered in both. The object name is built from the number: kCmdLogin
// becomes "cmd32778".
QAction* MainFrame::Add(QMenu* menu, Command id, const char* gbk, std::function<void()> run, bool needsLogin) {
  QAction* a = menu->addAction(ToQ(gbk));
  a->setObjectName(QString("cmd%1").arg(static_cast<int>(id)));
  connect(a, &QAction::triggered, this, [run] { run(); });
  actions_[id] = a;
  needsLogin_[id] = needsLogin;
  return a;
}

// Uses find instead of operator[], which would insert a null entry for an unknown id and cannot be
// called on a const map. Null is returned for an id that was not registered.
QAction* MainFrame::action(Command id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* system = bar->addMenu(ToQ(text::kMenuSystem));
  Add(system, kCmdServiceControl, text::kServiceControl, [this] {
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    const bool started = StartServiceControl(dir, this, [this](const std::string& out) {
      std::string gbk;
      // When the conversion fails the output is shown as it came, so the administrator still sees
      // something.
      if (!platform::ConsoleToGbk(out, gbk)) gbk = out;
      ShowMessage(this, gbk, Icon::Information, text::kServiceControl);
    });
    // A failed start shows the path that was tried, which is the program's own directory plus
    // "/tevosc".
    if (!started) ShowMessage(this, dir + "/tevosc", Icon::Stop, text::kServiceControl);
  });
  Add(system, kCmdLogin, text::kLoginToServer, [this] { CheckAndLogin(); });
  Add(system, kCmdVersion, text::kVersionUpkeep, [this] { c_.session.ShowVerDlg(); });
  system->addSeparator();
  Add(system, kCmdExit, text::kExit, [this] { close(); });

  QMenu* online = bar->addMenu(ToQ(text::kMenuOnline));
  Add(online, kCmdOnline, text::kMenuOnline, [this] { ShowPane(kPaneOnline); }, true);

  QMenu* users = bar->addMenu(ToQ(text::kMenuUsers));
  Add(users, kCmdGroupList, text::kGroupListCmd, [this] { ShowPane(kPaneGroups); }, true);
  Add(users, kCmdAddGroup, text::kAddGroupCmd, [this] {
    AddGroupDialog dlg(c_, this);
    runDialog(dlg);
    // The list is requested again whether the dialog added a group or was cancelled.
    ShowPane(kPaneGroups);
  }, true);
  Add(users, kCmdDelGroup, text::kDelGroupCmd, [this] { SelectedGroupCommand(kCmdDelGroup); }, true);
  Add(users, kCmdGroupPass, text::kGroupPassCmd, [this] { SelectedGroupCommand(kCmdGroupPass); }, true);
  Add(users, kCmdGroupProps, text::kGroupPropsCmd, [this] { SelectedGroupCommand(kCmdGroupProps); }, true);

  QMenu* cert = bar->addMenu(ToQ(text::kMenuCert));
  Add(cert, kCmdViewCert, text::kViewCert, [this] {
    CertDialog dlg(this);
    runDialog(dlg);
  });

  QMenu* site = bar->addMenu(ToQ(text::kMenuSite));
  Add(site, kCmdSiteInfo, text::kSiteInfoCmd, [this] { ShowPane(kPaneSiteInfo); }, true);
  Add(site, kCmdSiteRights, text::kSiteRightsCmd, [this] { ShowPane(kPaneSiteRights); }, true);
  Add(site, kCmdTevoRights, text::kTevoRightsCmd, [this] { ShowPane(kPanePlatformRights); }, true);
  Add(site, kCmdVerifyPass, text::kVerifyPassCmd, [this] {
    // Checked again at the click, since the enabled state can be one timer period older than the
    // login state.
    if (!c_.loggedIn()) {
      ShowMessage(this, text::kNotLoggedIn);
      return;
    }
    VerifySitePassDialog dlg(c_, this);
    runDialog(dlg);
  }, true);
  Add(site, kCmdChangePass, text::kChangePassCmd, [this] {
    ChangeSitePassDialog dlg(c_, this);
    runDialog(dlg);
  }, true);

  QMenu* config = bar->addMenu(ToQ(text::kMenuGateConfig));
  Add(config, kCmdNetwork, text::kNetConfigCmd, [this] {
    NetworkDialog dlg(this);
    runDialog(dlg);
  });
  Add(config, kCmdDialUp, text::kDialConfigCmd, [this] {
    DialUpDialog dlg(this);
    runDialog(dlg);
  });
  Add(config, kCmdProxy, text::kProxyCmd, [this] {
    ProxyDialog dlg(this);
    runDialog(dlg);
  });
  Add(config, kCmdDevice, text::kDeviceCmd, [this] {
    DeviceDialog dlg(this);
    runDialog(dlg);
  });
  Add(config, kCmdExtFtp, text::kExtFtpCmd, [this] {
    ExtFtpSwitchDialog dlg(this);
    runDialog(dlg);
  });
  Add(config, kCmdPin, text::kPinCmd, [this] {
    PinDialog dlg(c_, this);
    runDialog(dlg);
  }, true);
  Add(config, kCmdDevicePass, text::kDevicePassCmd, [this] {
    DeviceChoice device = CurrentPasswordDevice();
    // The choice carries its own error text; with one set, no password dialog is opened.
    if (!device.error.empty()) {
      ShowMessage(this, device.error);
      return;
    }
    DevicePasswordDialog dlg(std::move(device), this);
    runDialog(dlg);
  });

  QMenu* view = bar->addMenu(ToQ(text::kMenuView));
  QToolBar* tools = addToolBar(ToQ(text::kToolBar));
  tools->setObjectName("toolBar");
  tools->setIconSize(QSize(44, 40));
  tools->setAllowedAreas(Qt::AllToolBarAreas);
  QAction* toolBarToggle = tools->toggleViewAction();
  toolBarToggle->setText(ToQ(text::kToolBar));
  view->addAction(toolBarToggle);
  // The two view toggles are put in actions_ only, not in needsLogin_, so UpdateCommands leaves
  // them alone and they work without a login.
  actions_[kCmdToolBar] = toolBarToggle;
  QAction* statusToggle = view->addAction(ToQ(text::kStatusBar));
  statusToggle->setCheckable(true);
  statusToggle->setChecked(true);
  connect(statusToggle, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  actions_[kCmdStatusBar] = statusToggle;

  QMenu* help = bar->addMenu(ToQ(text::kMenuHelp));
  Add(help, kCmdAbout, text::kAbout, [this] {
    QMessageBox about(QMessageBox::Information, ToQ(text::kAbout), ToQ(text::kProductTitle), QMessageBox::Ok, this);
    runDialog(about);
  });

  QStyle* style = QApplication::style();
  // These lookups must follow the Add calls for the same ids, because action() returns null before
  // that. The tool bar shares the menu's own action objects, so enabling and icons stay the same
  // in both places.
  action(kCmdLogin)->setIcon(style->standardIcon(QStyle::SP_DialogApplyButton));
  action(kCmdOnline)->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
  action(kCmdAbout)->setIcon(style->standardIcon(QStyle::SP_MessageBoxInformation));
  tools->addAction(action(kCmdLogin));
  tools->addAction(action(kCmdOnline));
  tools->addAction(action(kCmdAbout));
}

// Commands registered without needsLogin are skipped and keep their state. The rest follow the
// login, and the three that act on one group also need the groups pane in front with a row
// selected. With the online pane showing, for example, deleting a group is greyed even when logged
// in.
void MainFrame::UpdateCommands() {
  const bool in = c_.loggedIn();
  for (const auto& [id, needs] : needsLogin_) {
    QAction* a = actions_[id];
    if (!needs) continue;
    bool on = in;
    if (id == kCmdDelGroup || id == kCmdGroupPass || id == kCmdGroupProps)
      on = in && currentPane() == kPaneGroups && panes_[kPaneGroups]->HasSelection();
    a->setEnabled(on);
  }
}

Pane MainFrame::currentPane() const { return static_cast<Pane>(stack_->currentIndex()); }

// Makes a fresh request to the session on each call, so calling it for the current pane is how a
// refresh is done. The remembered group changes only for the two group panes and is set before
// their rows are requested; other panes leave it as it was.
void MainFrame::ShowPane(Pane pane, const std::string& group) {
  if (pane == kPaneGroupOperators || pane == kPaneGroupRights) paneGroup_ = group;
  stack_->setCurrentIndex(pane);
  client::ShareClass& s = c_.session;
  switch (pane) {
    case kPaneOnline: panes_[pane]->Show(OnlineRows(s)); break;
    case kPaneGroups: panes_[pane]->Show(GroupRows(s)); break;
    case kPaneSiteInfo: panes_[pane]->Show(SiteInfoRows(s)); break;
    case kPaneSiteRights: panes_[pane]->Show(SiteRightRows(s)); break;
    case kPanePlatformRights: panes_[pane]->Show(PlatformRightRows(s)); break;
    case kPaneGroupOperators: panes_[pane]->Show(GroupOperatorRows(s, paneGroup_)); break;
    case kPaneGroupRights: panes_[pane]->Show(GroupRightRows(s, paneGroup_)); break;
    case kPaneCount: break;
  }
  // Done at once instead of waiting for the timer, as the group commands depend on which pane is
  // in front.
  UpdateCommands();
}

// Several tags share a pane: the root, the local gateway and the online item all show the online
// users, and the user item and a single group both show the group list.
void MainFrame::OnTreeItem(QTreeWidgetItem* item) {
  switch (GateTree::TagOf(item)) {
    case kTagRoot:
    case kTagLocalGate:
    case kTagOnline: ShowPane(kPaneOnline); break;
    case kTagUsers:
    case kTagGroup: ShowPane(kPaneGroups); break;
    case kTagLog:
      ShowPane(kPaneOnline);
      // The widest operator range for codes of digits and letters: in ASCII order '0' comes before
      // and 'z' after the others. The online pane is shown first, so it stands behind the log
      // dialog.
      OpenTransLog("00000000", "zzzzzzzz");
      break;
    case kTagSiteInfo: ShowPane(kPaneSiteInfo); break;
    case kTagSiteRights: ShowPane(kPaneSiteRights); break;
    case kTagTevoRights: ShowPane(kPanePlatformRights); break;
    case kTagOperators: ShowPane(kPaneGroupOperators, GateTree::GroupOf(item)); break;
    case kTagGroupRights: ShowPane(kPaneGroupRights, GateTree::GroupOf(item)); break;
    default: break;
  }
}

// Group items are loaded when the user branch is opened; expanding other branches requests
// nothing.
void MainFrame::OnTreeExpanded(QTreeWidgetItem* item) {
  if (GateTree::TagOf(item) == kTagUsers) RefreshGroupsTree();
}

// Takes the codes from column 0 of the pane just filled, so one request serves both the list and
// the tree. As a side effect the groups pane comes to the front.
void MainFrame::RefreshGroupsTree() {
  ShowPane(kPaneGroups);
  std::vector<std::string> codes;
  ListPane* groups = panes_[kPaneGroups];
  for (int r = 0; r < groups->RowCount(); ++r) codes.push_back(groups->Cell(r, 0));
  tree_->SetGroups(codes);
}

void MainFrame::OpenTransLog(const std::string& from, const std::string& to) {
  TransLogDialog dlg(QDate::currentDate(), QTime::currentTime(), from, to, this);
  runDialog(dlg);
}

// Shared by the menu, the context menu and the double click. Without a selected group it silently
// does nothing. Any id other than delete or password opens the property sheet.
void MainFrame::SelectedGroupCommand(Command id) {
  const std::string group = panes_[kPaneGroups]->Selected(0);
  if (group.empty()) return;
  if (id == kCmdDelGroup) {
    DeleteGroup(this, c_, group);
    // Reloaded whatever the outcome of the deletion, so the list shows what the gateway now holds.
    ShowPane(kPaneGroups);
  } else if (id == kCmdGroupPass) {
    GroupPasswordDialog dlg(c_, group, this);
    runDialog(dlg);
  } else {
    GroupSheet sheet(c_, group, this);
    runDialog(sheet);
  }
}

void MainFrame::OnlineMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* refresh = menu.addAction(ToQ(text::kRefresh));
  QAction* log = menu.addAction(ToQ(text::kViewLog));
  QAction* drop = menu.addAction(ToQ(text::kDisconnect));
  // The point goes to exec unchanged, so it must be in global coordinates. Closing the menu
  // without a choice returns null, which matches none of the branches.
  QAction* chosen = menu.exec(at);
  if (chosen == refresh) ShowPane(kPaneOnline);
  else if (chosen == log) {
    const std::string user = panes_[kPaneOnline]->Selected(kOnlineUserColumn);
    OpenTransLog(user, user);
  } else if (chosen == drop) {
    Disconnect();
  }
}

// The row is identified by its session id, not its user, so one of several sessions of the same
// user can be ended alone.
void MainFrame::Disconnect() {
  ListPane* online = panes_[kPaneOnline];
  if (!online->HasSelection()) {
    ShowMessage(this, text::kSelectOnlineUser);
    return;
  }
  const std::string id = online->Selected(kOnlineSessionColumn);
  // Only a result of 1 counts as done and reloads the list; any other value shows the session's
  // error text.
  if (c_.session.DoReset(id.c_str()) == 1) ShowPane(kPaneOnline);
  else ShowMessage(this, c_.session.m_strErrMsg);
}

void MainFrame::GroupsMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* add = menu.addAction(ToQ(text::kNewGroup));
  QAction* del = menu.addAction(ToQ(text::kDeleteGroup));
  QAction* pass = menu.addAction(ToQ(text::kSetPassword));
  QAction* props = menu.addAction(ToQ(text::kGroupProps));
  QAction* chosen = menu.exec(at);
  // Goes through the menu's action, so adding a group has a single handler that also reloads the
  // pane.
  if (chosen == add) action(kCmdAddGroup)->trigger();
  else if (chosen == del) SelectedGroupCommand(kCmdDelGroup);
  else if (chosen == pass) SelectedGroupCommand(kCmdGroupPass);
  else if (chosen == props) SelectedGroupCommand(kCmdGroupProps);
}

void MainFrame::GroupRightsMenu(const QPoint& at) {
  QMenu menu(this);
  QAction* manage = menu.addAction(ToQ(text::kRightsManage));
  // Uses the remembered group and not a selected row, because the rows here are rights. An empty
  // group opens nothing.
  if (menu.exec(at) == manage && !paneGroup_.empty()) {
    GroupSheet sheet(c_, paneGroup_, this);
    // Opens the sheet on its second tab, as the index counts from 0.
    sheet.tabs->setCurrentIndex(1);
    runDialog(sheet);
  }
}

// Notices come first, one message each, whatever the result. The old-issuer hint appears only when
// the check passed and startUp is set, so it never follows a failure message.
void MainFrame::ShowCertResult(const logread::CertCheckResult& r, bool startUp) {
  for (const std::string& notice : r.notices) ShowMessage(this, notice);
  if (!r.ok) ShowMessage(this, r.message);
  else if (startUp && checker_.oldIssuer()) ShowMessage(this, logread::text::kOldIssuerAfterCheck);
}

// The login dialog opens even when the certificate check failed. Afterwards the login state
// decides, not how the dialog was closed, so cancelling while already logged in still reloads the
// online pane.
void MainFrame::CheckAndLogin() {
  ShowCertResult(checker_.Check(), true);
  LoginDialog dlg(c_, this);
  runDialog(dlg);
  UpdateCommands();
  if (c_.loggedIn()) ShowPane(kPaneOnline);
}

void MainFrame::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (!firstPaint_) return;
  // Cleared before the check is queued, so later paint events queue no second one.
  firstPaint_ = false;
  // Once, at the first painting: only a failure is told.
  QTimer::singleShot(0, this, [this] {
    const logread::CertCheckResult r = checker_.Check();
    if (!r.ok) ShowMessage(this, r.message);
  });
}

}  // namespace tevo::manager
