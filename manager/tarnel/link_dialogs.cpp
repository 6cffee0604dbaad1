/*
 * Edits the dial-up and proxy settings in the registry. DialUpDialog reads the whole GateSettings
 * record, changes its own fields and writes the record back; ProxyDialog reads and writes its five
 * values one by one. In both, an empty password is stored as empty text and another one goes
 * through EncipherStoredPassword, whose failure ends Save with the stored password untouched. Save
 * closes the dialog only after its writes succeeded.
 */
#include "manager/tarnel/link_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "manager/logread/gate_dir.h"
#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/stored_password.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/registry.h"

namespace tevo::manager {
namespace reg = platform::registry;
namespace {

constexpr const char* kKey = logread::kGateRegKey;

std::string RegText(const char* name) {
  std::string v;
  return reg::ReadString(kKey, name, v) == 1 ? v : std::string();
}

}  // namespace

DialUpDialog::DialUpDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kDialTitle));
  // The record is kept in settings_, so Save writes the values this dialog does not show back as
  // they were read here.
  ReadGateSettings(settings_);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  tel = AddField(form, text::kPhone, 20, false, "tel");
  user = AddField(form, text::kUserName, 20, false, "user");
  password = AddField(form, text::kPassword, 20, true, "password");
  auto* idle = new QHBoxLayout();
  idle->addWidget(new QLabel(ToQ(text::kIdleBefore), this));
  idleMinutes = new QSpinBox(this);
  idleMinutes->setRange(1, 999999);
  idle->addWidget(idleMinutes);
  idle->addWidget(new QLabel(ToQ(text::kIdleAfter), this));
  idle->addStretch();
  layout->addLayout(idle);
  device = new QComboBox(this);
  device->setEditable(true);  // the system's dial-up devices are named by the dialer's set-up
  form->addRow(ToQ(text::kDialDevice), device);
  layout->addWidget(OkCancelButtons(this, text::kSave, [this] { Save(); }));

  tel->setText(ToQ(settings_.Tel.substr(0, 20)));
  user->setText(ToQ(settings_.UserName.substr(0, 20)));
  if (!settings_.PassWord.empty()) {
    // A value that does not decipher shows an empty field.
    password->setText(ToQ(DecipherStoredPassword(settings_.PassWord).value_or("").substr(0, 20)));
  }
  // The spin box clamps to its range: a stored 0 shows as 1 and 2000000 as 999999, and Save then
  // stores the clamped number.
  idleMinutes->setValue(static_cast<int>(settings_.DisConnectTime));
  if (!settings_.DeviceName.empty()) device->addItem(ToQ(settings_.DeviceName));
}

bool DialUpDialog::Save() {
  settings_.Tel = FieldText(tel);
  settings_.UserName = FieldText(user);
  const std::string pass = FieldText(password);
  if (pass.empty()) {
    settings_.PassWord.clear();
  } else {
    const std::optional<std::string> hex = EncipherStoredPassword(pass);
    if (!hex) {
      ShowMessage(this, text::kEncryptDialError);
      return false;
    }
    settings_.PassWord = *hex;
  }
  settings_.DisConnectTime = static_cast<std::uint32_t>(idleMinutes->value());
  settings_.DeviceName = ToGbk(device->currentText());
  if (!WriteGateSettings(settings_)) return false;
  ShowMessage(this, text::kRestartGate, Icon::Information);
  accept();
  return true;
}

ProxyDialog::ProxyDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kProxyTitle));
  auto* layout = new QVBoxLayout(this);
  auto* types = new QGroupBox(this);
  auto* row = new QHBoxLayout(types);
  none = new QRadioButton("NO PROXY", types);
  socks4 = new QRadioButton("SOCKS4", types);
  socks5 = new QRadioButton("SOCKS5", types);
  for (QRadioButton* r : {none, socks4, socks5}) {
    row->addWidget(r);
    // EnableFields uses the host, port, user and password widgets, so no button may be checked
    // before these are created further down.
    connect(r, &QRadioButton::toggled, this, [this] { EnableFields(); });
  }
  layout->addWidget(types);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  host = AddField(form, text::kProxyHost, 30, false, "host");
  port = new QSpinBox(this);
  port->setRange(0, 65535);
  form->addRow(ToQ(text::kProxyPort), port);
  user = AddField(form, text::kUserName, 30, false, "user");
  password = AddField(form, text::kProxyPassword, 30, true, "password");
  layout->addWidget(OkCancelButtons(this, text::kSave, [this] { Save(); }));

  std::uint32_t type = 0, rawPort = 0;
  reg::ReadDword(kKey, "ProxyType", type);
  reg::ReadDword(kKey, "Proxyport", rawPort);
  // Types 1 and 2 both select SOCKS4, and Save writes 2 for it, so a stored 1 becomes 2. A type
  // such as 7 is reported and leaves the three buttons unchecked, which Save stores as 0.
  if (type > 3) ShowMessage(this, text::kProxyTypeInvalid);
  (type == 3 ? socks5 : type == 1 || type == 2 ? socks4 : none)->setChecked(type <= 3);
  const std::string stored = RegText("ProxyPass");
  // Starts as an empty text, not as nullopt, so that having no stored password counts as a good
  // read. Nullopt is left for a failed decipher, and then host, port and user are not filled in
  // either.
  std::optional<std::string> plain = std::string();
  if (!stored.empty()) {
    plain = DecipherStoredPassword(stored);
    if (!plain) ShowMessage(this, text::kProxyDecryptFailed);
  }
  if (plain) {
    host->setText(ToQ(RegText("ProxyHost").substr(0, 30)));
    // A stored 0xFFFFFFFF reads as -1 and shows 0; 70000 shows 65535.
    const auto signedPort = static_cast<std::int32_t>(rawPort);
    port->setValue(signedPort < 0 ? 0 : std::min(signedPort, 65535));
    user->setText(ToQ(RegText("ProxyUser").substr(0, 30)));
    password->setText(ToQ(plain->substr(0, 30)));
  }
  // Needed when setChecked toggled nothing, as with an invalid type; the fields would otherwise
  // stay enabled.
  EnableFields();
}

void ProxyDialog::EnableFields() {
  // Disabled fields keep their text, and Save writes them under NO PROXY too, so the entries are
  // still there when the proxy is switched on again.
  const bool on = socks4->isChecked() || socks5->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{host, port, user, password}) w->setEnabled(on);
}

bool ProxyDialog::Save() {
  const std::uint32_t type = socks4->isChecked() ? 2 : socks5->isChecked() ? 3 : 0;
  bool ok = reg::WriteDword(kKey, "ProxyType", type) == 1;
  // The write stands before "&& ok", so it runs even when an earlier one failed; the reverse order
  // would skip the remaining values.
  ok = reg::WriteDword(kKey, "Proxyport", static_cast<std::uint32_t>(port->value())) == 1 && ok;
  ok = reg::WriteString(kKey, "ProxyHost", FieldText(host)) == 1 && ok;
  ok = reg::WriteString(kKey, "ProxyUser", FieldText(user)) == 1 && ok;
  const std::string pass = FieldText(password);
  std::string stored;
  if (!pass.empty()) {
    const std::optional<std::string> hex = EncipherStoredPassword(pass);
    if (!hex) {
      ShowMessage(this, text::kProxyEncryptFailed);
      return false;  // "ProxyPass" keeps its old value
    }
    stored = *hex;
  }
  ok = reg::WriteString(kKey, "ProxyPass", stored) == 1 && ok;
  if (!ok) return false;
  ShowMessage(this, text::kRestartGate, Icon::Information);
  accept();
  return true;
}

}  // namespace tevo::manager
