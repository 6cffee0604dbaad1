/*
 * Picks the crypto device whose password is to be changed and changes that password in the
 * device's two storage areas. CurrentPasswordDevice reads the settings file and yields either a
 * usable DeviceChoice or an error text, so a caller has to look at error before opening the dialog
 * with it. The dialog keeps that choice, checks its three fields and hands the old and new
 * password to ChangeDevicePassword, which drives the device through the library named in the
 * settings. Errors travel as texts, with an empty string meaning success.
 */
#include "manager/tarnel/device_password.h"

#include <QVBoxLayout>

#include "manager/logread/gate_dir.h"
#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/crypto/device_lib.h"
#include "platform/profile.h"

namespace tevo::manager {
namespace {

constexpr int kAreas[] = {1, 2};
constexpr int kSoftDevType = 0;

std::string Profile(const std::string& file, const char* section, const char* key, std::size_t cap) {
  // The extra byte is for the terminating zero: a cap of 9 reads at most 9 characters.
  std::vector<char> buf(cap + 1, '\0');
  platform::profile::GetPrivateProfileString(section, key, "", buf.data(), buf.size(), file.c_str());
  return buf.data();
}

std::string AreaFailed(int area) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s%d%s", text::kDevAreaFailedHead, area, text::kDevAreaFailedTail);
  return buf;
}

}  // namespace

DeviceChoice CurrentPasswordDevice() {
  DeviceChoice d;
  const std::string file = logread::DeviceSettingsFile(logread::GatePathOrDefault());
  d.section = Profile(file, "default", "device", 9);
  if (d.section.empty()) {
    d.error = text::kNoDefaultDeviceBang;
    return d;
  }
  const int n = platform::profile::GetPrivateProfileInt("device_qs", "NUMBER", 0, file.c_str());
  bool listed = false;
  // Entries are keyed from 0, so NUMBER=2 looks at "0" and "1". A missing or zero NUMBER lists
  // nothing, and the device is then refused below.
  for (int i = 0; i < n && !listed; ++i) listed = Profile(file, "device_qs", std::to_string(i).c_str(), 255) == d.section;
  if (!listed) {
    d.error = FillText(text::kDevNotListed, d.section);
    return d;
  }
  // A section without InitDevType counts as type 1 and passes.
  const int initType = platform::profile::GetPrivateProfileInt(d.section.c_str(), "InitDevType", 1, file.c_str());
  if (initType != 1) {
    const std::string desc = Profile(file, d.section.c_str(), "DevDesc", 39);
    d.error = FillText(FillText(text::kDevNoPasswordChange, desc).c_str(), d.section);
    return d;
  }
  d.library = Profile(file, d.section.c_str(), "DevLib", 255);
  d.devNum = platform::profile::GetPrivateProfileInt(d.section.c_str(), "DevNum", 1, file.c_str());
  // The section name alone decides the type passed to MInit: 0 for "soft", 1 for every other
  // section.
  d.devType = d.section == "soft" ? kSoftDevType : 1;
  return d;
}

std::string ChangeDevicePassword(const DeviceChoice& d, const std::string& oldPassword, const std::string& newPassword) {
  std::unique_ptr<crypto::DeviceLibrary> lib = crypto::DeviceLibrary::Load(d.library, nullptr);
  // Each of these accessors returns an entry point of the library, hence the double parentheses in
  // the calls further down. They are tested together here because the code below calls them
  // without another check.
  if (!lib || !lib->MInit() || !lib->MIsExist() || !lib->CInit() || !lib->CEnd() || !lib->MChangePass())
    return text::kDevLibLoadFailed;
  // This first probe runs before an area is touched, so a missing key is reported without an area
  // line.
  if (lib->MInit()(d.devType, d.devNum) != CDIP_OK || lib->MIsExist()(d.devNum) != 1) return text::kNoUsbKey;
  for (int area : kAreas) {
    if (lib->MInit()(d.devType, d.devNum) != CDIP_OK) return text::kDevInitFailed;
    if (lib->MIsExist()(d.devNum) != 1) return text::kNoUsbKeyBang;
    CDIP_HANDLE handle = nullptr;
    // CInit serves as the test of the old password. Its handle is closed at once, and the result
    // kept in opened decides whether MChangePass is called for this area.
    const int opened = lib->CInit()(d.devType, area, d.devNum, oldPassword.c_str(), &handle);
    lib->CEnd()(handle);
    std::string why;
    if (opened == CDIP_OK) {
      if (lib->MChangePass()(d.devNum, area, oldPassword.c_str(), newPassword.c_str()) != CDIP_OK)
        why = text::kDevChangeFailed;
    } else if (opened == CDIP_ERR_BAD_PASSWORD) {
      why = text::kDevOldPasswordWrong;
    } else {
      why = text::kDevBroken;
    }
    // The first area that fails ends the loop, and its number is added as a second line of the
    // text.
    if (!why.empty()) return why + "\n" + AreaFailed(area);
  }
  return {};
}

DevicePasswordDialog::DevicePasswordDialog(DeviceChoice device, QWidget* parent)
    : QDialog(parent), device_(std::move(device)) {
  setWindowTitle(ToQ(text::kDevicePassCmd));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  oldPassword = AddField(form, text::kOldPassword, 0, true, "oldPassword");
  newPassword = AddField(form, text::kNewPassword, 0, true, "newPassword");
  confirm = AddField(form, text::kConfirmNewPassword, 0, true, "confirm");
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = AddButton(buttons, text::kOk, QDialogButtonBox::AcceptRole);
  AddButton(buttons, text::kCancel, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Change(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool DevicePasswordDialog::Change() {
  const std::string o = FieldText(oldPassword, true), n = FieldText(newPassword, true), again = FieldText(confirm, true);
  // The first failing test picks the field, and the message below repeats the same order, so both
  // must be changed together. With an old password given, an empty new one and "12" as
  // confirmation, the focus goes to newPassword, not to confirm.
  QLineEdit* offending = o.empty() ? oldPassword : n.empty() ? newPassword : n != again ? confirm : nullptr;
  if (offending != nullptr) {
    ShowMessage(this, o.empty() ? text::kEnterOldPassword : n.empty() ? text::kEnterNewPassword : text::kPassDiffer);
    offending->setFocus();
    return false;
  }
  const std::string error = ChangeDevicePassword(device_, o, n);
  // On failure the dialog stays open with its fields filled, so the user can correct them and try
  // again.
  if (!error.empty()) {
    ShowMessage(this, error, Icon::Stop);
    return false;
  }
  ShowMessage(this, text::kDevPasswordChanged, Icon::Information);
  accept();
  return true;
}

}  // namespace tevo::manager
