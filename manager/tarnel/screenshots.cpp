#include "manager/tarnel/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <QTreeWidgetItem>
#include <cstdio>
#include <functional>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/file_rights_dialogs.h"
#include "manager/tarnel/gate_tree.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/login_dialog.h"
#include "manager/tarnel/main_frame.h"
#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/gbk.h"
#include "tobrin/version_window.h"

namespace tevo::manager {
namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Saves the version dialog the session hands to its host, instead of waiting on it.
class ShotHost : public client::HeadlessHost {
 public:
  explicit ShotHost(std::function<void(QWidget&)> save) : save_(std::move(save)) {}
  void ShowVersionDialog(client::ShareClass& /*session*/, client::VersionDialog& dialog) override {
    client::VersionWindow window(dialog);
    window.show();
    save_(window);
  }

 private:
  std::function<void(QWidget&)> save_;
};

}  // namespace

int RunScreenshots(Connection& c, MainFrame& frame, const std::string& dir, const std::string& user,
                   const std::string& password) {
  MessageHook hook;
  hook.shown = [](const std::string& gbk) { std::fprintf(stderr, "message: %s\n", platform::GbkToConsole(gbk).c_str()); };
  hook.asked = [](const std::string& gbk) {
    std::fprintf(stderr, "question (no): %s\n", platform::GbkToConsole(gbk).c_str());
    return false;
  };
  MessageHook* old = SetMessageHook(&hook);
  int failures = 0;
  auto save = [&](QWidget& w, const std::string& name) {
    Settle();
    const std::string file = dir + "/" + name + ".png";
    if (!w.grab().save(QString::fromStdString(file), "PNG")) {
      std::fprintf(stderr, "cannot save %s\n", file.c_str());
      ++failures;
    } else {
      std::printf("%s\n", file.c_str());
    }
  };
  std::string next;  // the name of the dialog the next command opens
  frame.runDialog = [&](QDialog& d) {
    d.show();
    save(d, next);
    d.close();
  };
  frame.show();
  frame.resize(960, 560);

  {
    LoginDialog login(c, &frame);
    login.siteCode->setText(ToQ(user));
    login.show();
    save(login, "dialog-login");
    login.password->setText(ToQ(password));
    if (!login.Login()) {
      SetMessageHook(old);
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
  }
  frame.UpdateCommands();

  struct Shot {
    int tag;
    const char* name;
  } panes[] = {{kTagOnline, "main-online"},        {kTagUsers, "main-groups"},
               {kTagSiteInfo, "main-site-info"},   {kTagSiteRights, "main-site-rights"},
               {kTagTevoRights, "main-tevo-rights"}};
  GateTree* tree = frame.tree();
  for (const Shot& s : panes) {
    tree->setCurrentItem(tree->Find(s.tag));
    save(frame, s.name);
  }
  tree->Find(kTagUsers)->setExpanded(true);
  if (QTreeWidgetItem* group = tree->Find(kTagGroup)) {
    tree->setCurrentItem(group->child(0));
    save(frame, "main-group-operators");
    tree->setCurrentItem(group->child(1));
    save(frame, "main-group-rights");
    tree->setCurrentItem(tree->Find(kTagUsers));
  }
  next = "dialog-trans-log";
  tree->setCurrentItem(tree->Find(kTagLog));

  struct Dialog {
    Command id;
    const char* name;
  } dialogs[] = {{kCmdAddGroup, "dialog-add-group"},   {kCmdVerifyPass, "dialog-verify-password"},
                 {kCmdChangePass, "dialog-change-password"}, {kCmdNetwork, "dialog-network"},
                 {kCmdDialUp, "dialog-dial-up"},       {kCmdProxy, "dialog-proxy"},
                 {kCmdDevice, "dialog-crypto-device"}, {kCmdExtFtp, "dialog-ext-file-rights"},
                 {kCmdPin, "dialog-pin"},              {kCmdDevicePass, "dialog-device-password"},
                 {kCmdViewCert, "dialog-certificate"},
                 {kCmdAbout, "dialog-about"}};
  for (const Dialog& d : dialogs) {
    next = d.name;
    if (QAction* a = frame.action(d.id); a != nullptr && a->isEnabled()) a->trigger();
  }
  // The group dialogs of the first group, when the gateway lists groups.
  frame.ShowPane(kPaneGroups);
  frame.UpdateCommands();
  if (frame.pane(kPaneGroups)->RowCount() > 0) {
    frame.pane(kPaneGroups)->table()->selectRow(0);
    frame.UpdateCommands();
    next = "dialog-group-password";
    frame.action(kCmdGroupPass)->trigger();
    next = "dialog-group-sheet";
    frame.action(kCmdGroupProps)->trigger();
  }
  // The extended file rights of the site's first group, and the file-type dialog.
  {
    const std::string group = frame.pane(kPaneGroups)->RowCount() > 0 ? frame.pane(kPaneGroups)->Cell(0, 0) : "GROUP01";
    GroupFileRightsDialog rights(c, group, &frame);
    rights.show();
    save(rights, "dialog-group-file-rights");
    FileTypeDialog type(c, group, std::nullopt, &frame);
    type.show();
    save(type, "dialog-file-type");
  }
  // The version dialog, opened by its command through the session's host.
  {
    ShotHost host([&](QWidget& w) { save(w, "dialog-version"); });
    c.session.SetHost(&host);
    frame.action(kCmdVersion)->trigger();
    c.session.SetHost(nullptr);
  }
  SetMessageHook(old);
  return failures == 0 ? 0 : 1;
}

}  // namespace tevo::manager
