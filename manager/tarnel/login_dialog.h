#pragma once
// The login dialog ("用户登录"): the site code (preset from "UserId" of the registry) and
// the administrator's password; OK logs in to the local gateway.

#include <QDialog>

#include "manager/tarnel/connection.h"

class QLineEdit;

namespace tevo::manager {

class LoginDialog : public QDialog {
  Q_OBJECT
 public:
  LoginDialog(Connection& c, QWidget* parent = nullptr);
  QLineEdit *siteCode, *password;
  // OK: true when logged in (the dialog accepts); otherwise the text was shown.
  bool Login();

 private:
  Connection& c_;
};

}  // namespace tevo::manager
