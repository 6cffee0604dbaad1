#pragma once
// The configuration dialogs: central link and gate port, the extended file-rights switch,
// the crypto device and the PIN. Settings dialogs read the registry record when they open
// and write it whole on "保存"/"确定"; the PIN goes to the running gateway.

#include <QDialog>
#include <string>
#include <vector>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/gate_settings.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tevo::manager {

class NetworkDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NetworkDialog(QWidget* parent = nullptr);
  QRadioButton* types[4];  // dial-up, DDN, SDH, internet (index of GateSettings' pairs)
  QLineEdit* address;
  QSpinBox *port, *gatePort;
  bool Save();

 private:
  void Choose(int index);
  GateSettings settings_;
  int chosen_ = -1;
};

class ExtFtpSwitchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ExtFtpSwitchDialog(QWidget* parent = nullptr);
  QRadioButton *enable, *stop;
  bool Save();

 private:
  GateSettings settings_;
};

class PinDialog : public QDialog {
  Q_OBJECT
 public:
  PinDialog(Connection& c, QWidget* parent = nullptr);
  QLineEdit *oldPin, *newPin, *confirm;
  bool Change();

 private:
  Connection& c_;
};

// The crypto-device settings of "<GatePath>\localpub/cdip.conf".
class DeviceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeviceDialog(QWidget* parent = nullptr);
  QComboBox* devices;
  QLineEdit* count;
  bool Save();

 private:
  void ShowCount();
  std::string file_;
  std::vector<std::string> sections_;  // by list entry
};

}  // namespace tevo::manager
