#pragma once
// The dial-up and proxy dialogs: the dial-up line's number, account and idle time, and the
// SOCKS proxy of the internet link. Both passwords are stored enciphered.

#include <QDialog>

#include "manager/tarnel/gate_settings.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tevo::manager {

class DialUpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DialUpDialog(QWidget* parent = nullptr);
  QLineEdit *tel, *user, *password;
  QSpinBox* idleMinutes;
  QComboBox* device;
  bool Save();

 private:
  GateSettings settings_;
};

class ProxyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProxyDialog(QWidget* parent = nullptr);
  QRadioButton *none, *socks4, *socks5;
  QLineEdit *host, *user, *password;
  QSpinBox* port;
  bool Save();

 private:
  void EnableFields();
};

}  // namespace tevo::manager
