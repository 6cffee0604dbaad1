#pragma once
// The crypto device's password ("更改设备密码", USB-key devices): the device of
// "localpub/cdip.conf" must be listed and of "InitDevType" 1; the password of both storage
// areas is changed through the device's own library.

#include <QDialog>
#include <string>

class QLineEdit;

namespace tevo::manager {

// The device the dialog works on, or the text telling why it cannot open.
struct DeviceChoice {
  std::string error;  // empty: usable
  std::string section, library;
  int devNum = 1;
  int devType = 1;
};
DeviceChoice CurrentPasswordDevice();

// Changes both areas' password: "" on success, else the text to show.
std::string ChangeDevicePassword(const DeviceChoice& device, const std::string& oldPassword,
                                 const std::string& newPassword);

class DevicePasswordDialog : public QDialog {
  Q_OBJECT
 public:
  DevicePasswordDialog(DeviceChoice device, QWidget* parent = nullptr);
  QLineEdit *oldPassword, *newPassword, *confirm;
  bool Change();

 private:
  DeviceChoice device_;
};

}  // namespace tevo::manager
