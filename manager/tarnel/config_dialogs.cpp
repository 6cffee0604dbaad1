/*
 * Four settings dialogs built in code: network link, extended FTP switch, PIN and crypto device.
 * The constructors load the current values into the widgets, and the confirm button calls Save or
 * Change, which checks the input, stores it and closes the dialog with accept. When a check or the
 * storing fails, that method returns false and the dialog stays open with the input still there.
 * The first two keep the gateway settings in settings_ from opening to saving; the device dialog
 * works on the settings file directly, and the PIN goes through the connection's session.
 */
#include "manager/tarnel/config_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "manager/logread/gate_dir.h"
#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/path.h"
#include "platform/profile.h"

namespace tevo::manager {
namespace {

std::string Profile(const std::string& file, const char* section, const char* key, std::size_t cap) {
  // One byte more than cap leaves room for the closing NUL. A missing key gives the empty string
  // through the default.
  std::vector<char> buf(cap + 1, '\0');
  platform::profile::GetPrivateProfileString(section, key, "", buf.data(), buf.size(), file.c_str());
  return buf.data();
}

}  // namespace

NetworkDialog::NetworkDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kNetTitle));
  ReadGateSettings(settings_);
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* radios = new QHBoxLayout(box);
  const char* labels[4] = {text::kNetDialUp, text::kNetDdn, text::kNetSdh, text::kNetInternet};
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    types[i] = new QRadioButton(ToQ(labels[i]), box);
    group->addButton(types[i], i);
    radios->addWidget(types[i]);
    // clicked comes from the user's click and not from setChecked, which is why the constructor
    // calls Choose itself after checking the stored type's button.
    connect(types[i], &QRadioButton::clicked, this, [this, i] { Choose(i); });
  }
  layout->addWidget(box);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  address = AddField(form, text::kCentralAddress, 26, false, "address");
  port = new QSpinBox(this);
  port->setRange(0, 65536);
  form->addRow(ToQ(text::kCentralPort), port);
  gatePort = new QSpinBox(this);
  gatePort->setRange(0, 65536);
  gatePort->setValue(static_cast<int>(settings_.GatePort));
  form->addRow(ToQ(text::kGateListenPort), gatePort);
  layout->addWidget(OkCancelButtons(this, text::kSave, [this] { Save(); }));

  const int index = LinkIndexOfNetType(settings_.NetType);
  // With an unknown stored type no button is checked and the general address and port are shown in
  // place of a per-type pair.
  if (index < 0) {
    ShowMessage(this, text::kNetTypeInvalid);
    address->setText(ToQ(settings_.HalvikIp));
    port->setValue(static_cast<int>(settings_.HalvikPort));
  } else {
    types[index]->setChecked(true);
    Choose(index);
  }
}

// Shows the pair stored for this link type. Text typed for another type is lost on switching,
// because only Save copies the fields back into settings_.
void NetworkDialog::Choose(int index) {
  chosen_ = index;
  address->setText(ToQ(settings_.HalvikIpByType[index]));
  port->setValue(static_cast<int>(settings_.HalvikPortByType[index]));
}

bool NetworkDialog::Save() {
  // Maps button positions to stored types, and the first two are crossed: button 0 (dial-up) is
  // stored as 1 and button 1 (DDN) as 0. LinkIndexOfNetType has to stay the inverse of this table,
  // or the dialog would open on another button than the one saved.
  constexpr std::uint32_t kNetTypeOf[4] = {1, 0, 2, 3};
  const std::string ip = FieldText(address);
  const auto p = static_cast<std::uint32_t>(port->value());
  if (chosen_ >= 0) {
    settings_.HalvikIpByType[chosen_] = ip;
    settings_.HalvikPortByType[chosen_] = p;
    settings_.NetType = kNetTypeOf[chosen_];
    // The other two link types leave both file names as they stand in settings_.
    if (chosen_ == 0) {
      settings_.ConfigFile = "DialClient.conf";
      settings_.ServiceFile = "DialService.conf";
    } else if (chosen_ == 1) {
      settings_.ConfigFile = "DDNClient.conf";
      settings_.ServiceFile = "DDNService.conf";
    }
  }
  // The pair is stored a second time as the general address and port, which is also what gets
  // saved when no link type is chosen.
  settings_.HalvikIp = ip;
  settings_.HalvikPort = p;
  settings_.GatePort = static_cast<std::uint32_t>(gatePort->value());
  if (!WriteGateSettings(settings_)) return false;
  ShowMessage(this, text::kRestartGate, Icon::Information);
  accept();
  return true;
}

// Only a stored "1" preselects enable; an absent value or any other text preselects stop.
ExtFtpSwitchDialog::ExtFtpSwitchDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kExtFtpTitle));
  ReadGateSettings(settings_);
  auto* layout = new QVBoxLayout(this);
  // Radio buttons with the same parent exclude each other by themselves, so no button group is
  // needed here.
  enable = new QRadioButton(ToQ(text::kEnable), this);
  stop = new QRadioButton(ToQ(text::kStop), this);
  layout->addWidget(enable);
  layout->addWidget(stop);
  (settings_.ExtFtpRight.value_or("") == "1" ? enable : stop)->setChecked(true);
  layout->addWidget(OkCancelButtons(this, text::kOk, [this] { Save(); }));
}

bool ExtFtpSwitchDialog::Save() {
  // Everything else in settings_ is passed on as it was read when the dialog opened.
  settings_.ExtFtpRight = enable->isChecked() ? "1" : "0";
  if (!WriteGateSettings(settings_)) return false;
  ShowMessage(this, text::kRestartGate, Icon::Information);
  accept();
  return true;
}

PinDialog::PinDialog(Connection& c, QWidget* parent) : QDialog(parent), c_(c) {
  setWindowTitle(ToQ(text::kPinTitle));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  oldPin = AddField(form, text::kOldPin, 8, true, "oldPin");
  newPin = AddField(form, text::kNewPin, 8, true, "newPin");
  confirm = AddField(form, text::kConfirmPin, 8, true, "confirmPin");
  layout->addWidget(OkCancelButtons(this, text::kOk, [this] { Change(); }));
}

bool PinDialog::Change() {
  const std::string o = FieldText(oldPin, true), n = FieldText(newPin, true), again = FieldText(confirm, true);
  // The confirmation needs no length test of its own, since it must equal the new PIN, which has
  // passed this one. The session is not called until all input tests have passed.
  if (o.size() < 6 || n.size() < 6) {
    ShowMessage(this, text::kPinTooShort);
    return false;
  }
  if (n != again) {
    ShowMessage(this, text::kPinDiffer);
    return false;
  }
  // Any result but 1 counts as a failure; the connection's error text is shown and the user can
  // try again.
  if (c_.session.ChangePin(o.c_str(), n.c_str()) != 1) {
    ShowMessage(this, c_.LastError());
    return false;
  }
  ShowMessage(this, text::kPinChanged, Icon::Information);
  accept();
  return true;
}

DeviceDialog::DeviceDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kDeviceTitle));
  // The path is fixed here, so filling the list, showing counts and saving all use the same file.
  file_ = logread::DeviceSettingsFile(logread::GatePathOrDefault());
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  devices = new QComboBox(this);
  form->addRow(ToQ(text::kDefaultDevice), devices);
  count = new QLineEdit(this);
  form->addRow(ToQ(text::kDeviceCount), count);
  layout->addWidget(OkCancelButtons(this, text::kSave, [this] { Save(); }));

  const std::string current = Profile(file_, "default", "device", 9);
  // Only a notice: the list is filled all the same, so that a device can be chosen.
  if (current.empty()) ShowMessage(this, text::kNoDefaultDevice);
  // The section "device_qs" lists devices under the keys "0" to "NUMBER - 1", and their values
  // name the devices' own sections.
  const int n = platform::profile::GetPrivateProfileInt("device_qs", "NUMBER", 0, file_.c_str());
  int selected = -1;
  for (int i = 0; i < n; ++i) {
    const std::string section = Profile(file_, "device_qs", std::to_string(i).c_str(), 255);
    const std::string desc = Profile(file_, section.c_str(), "DevDesc", 39);
    // Skipped entries go into neither list, so row i of the box always belongs to sections_[i]. If
    // entry 1 of 0, 1 and 2 has no description, entry 2 lands in row 1.
    if (section.empty() || desc.empty()) continue;
    // Taken before the push, the size is the row this entry is about to get.
    if (section == current) selected = static_cast<int>(sections_.size());
    sections_.push_back(section);
    devices->addItem(ToQ(desc + "[" + section + "]"));
  }
  if (!current.empty() && selected < 0) ShowMessage(this, text::kDeviceUnsupported);
  // A combo box selects its first item by itself when filled; -1 clears that, so an unknown device
  // is not shown as the first one in the list.
  devices->setCurrentIndex(selected);
  ShowCount();
  // Connected after filling, so that adding items does not trigger reads of the count.
  connect(devices, &QComboBox::currentIndexChanged, this, [this] { ShowCount(); });
}

// Reads the count from the file on each change of device, so a typed count that was not saved is
// replaced.
void DeviceDialog::ShowCount() {
  const int i = devices->currentIndex();
  count->setText(i < 0 ? QString()
                       : ToQ(Profile(file_, sections_[static_cast<std::size_t>(i)].c_str(), "DevNum", 16)));
}

bool DeviceDialog::Save() {
  const int i = devices->currentIndex();
  if (i < 0) {
    ShowMessage(this, text::kSelectDevice);
    return false;
  }
  // The question comes before the file is touched, so answering no changes neither its permissions
  // nor its contents.
  if (!AskYesNo(this, text::kAskChangeDevice)) return false;
  const std::string section = sections_[static_cast<std::size_t>(i)];
  const std::string native = platform::NativePathString(file_);
  std::error_code ec;
  // Adds the owner's write permission to a file that may be read-only and leaves the other
  // permissions alone. An error here is ignored; the result of the writes below decides.
  std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  const std::string n = FieldText(count);
  // The count is written only if the device name could be written, and success is reported only
  // after both.
  if (!platform::profile::WritePrivateProfileString("Default", "device", section.c_str(), file_.c_str()) ||
      !platform::profile::WritePrivateProfileString(section.c_str(), "DevNum", n.c_str(), file_.c_str()))
    return false;
  ShowMessage(this, text::kDeviceChanged, Icon::Information);
  accept();
  return true;
}

}  // namespace tevo::manager
