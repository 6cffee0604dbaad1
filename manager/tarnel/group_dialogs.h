#pragma once
// The group and site-password dialogs: add a group (with its bulletin right), change a
// group's password, the group sheet with its general and rights pages, delete a group,
// and verify or change the site's password with the central side.

#include <QDialog>
#include <string>

#include "manager/tarnel/connection.h"

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tevo::manager {

class ListPane;

// Asks and deletes the group; true when the gateway deleted it.
bool DeleteGroup(QWidget* parent, Connection& c, const std::string& group);

class AddGroupDialog : public QDialog {
  Q_OBJECT
 public:
  AddGroupDialog(Connection& c, QWidget* parent = nullptr);
  QLineEdit *group, *leader, *unit, *password, *confirm, *ip;
  // "创建": true when the group and its bulletin right were added (the dialog accepts).
  bool Create();

 private:
  Connection& c_;
};

class GroupPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  GroupPasswordDialog(Connection& c, const std::string& group, QWidget* parent = nullptr);
  QLineEdit *group, *password, *confirm;
  bool Change();

 private:
  Connection& c_;
};

// The tabbed group sheet ("%s组属性").
class GroupSheet : public QDialog {
  Q_OBJECT
 public:
  GroupSheet(Connection& c, const std::string& group, QWidget* parent = nullptr);
  QTabWidget* tabs;
  QLineEdit *groupCode, *leader, *unit, *ip;
  ListPane *owned, *grantable;
  QPushButton* extRights;
  void RefreshOwned();
  void RefreshGrantable();
  // "<--增加" and "删除-->" on the selected rows.
  void AddSelected();
  void RemoveSelected();

 private:
  Connection& c_;
  std::string group_;
};

class VerifySitePassDialog : public QDialog {
  Q_OBJECT
 public:
  VerifySitePassDialog(Connection& c, QWidget* parent = nullptr);
  QLineEdit *user, *password;
  bool Verify();

 private:
  Connection& c_;
};

class ChangeSitePassDialog : public QDialog {
  Q_OBJECT
 public:
  ChangeSitePassDialog(Connection& c, QWidget* parent = nullptr);
  QLineEdit *user, *oldPassword, *newPassword, *confirm;
  bool Change();

 private:
  Connection& c_;
};

}  // namespace tevo::manager
