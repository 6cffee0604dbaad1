/*
 * Builds the login form and, on OK, checks both fields locally before passing them to the
 * connection with the port from the gateway settings. Only a successful login accepts the dialog;
 * a refusal shows its text and leaves the form open for another try.
 */
#include "manager/tarnel/login_dialog.h"

#include <QVBoxLayout>

#include "manager/logread/gate_dir.h"
#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/gate_settings.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"
#include "platform/registry.h"

namespace tevo::manager {

LoginDialog::LoginDialog(Connection& c, QWidget* parent) : QDialog(parent), c_(c) {
  setWindowTitle(ToQ(text::kLoginTitle));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  siteCode = AddField(form, text::kSiteCode, 8, false, "siteCode");
  password = AddField(form, text::kPassword, 8, true, "password");
  std::string user;
  // A longer stored value is cut to its first 8 bytes and a shorter one stays whole; the field
  // stays empty unless the read returns 1.
  if (platform::registry::ReadString(logread::kGateRegKey, "UserId", user) == 1) siteCode->setText(ToQ(user.substr(0, 8)));
  if (!siteCode->text().isEmpty()) password->setFocus();
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = AddButton(buttons, text::kOk, QDialogButtonBox::AcceptRole);
  AddButton(buttons, text::kCancel, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Login(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool LoginDialog::Login() {
  const std::string code = FieldText(siteCode), pass = FieldText(password);
  if (code.empty() || pass.empty()) {
    ShowMessage(this, code.empty() ? text::kEnterUser : text::kEnterPassword);
    return false;
  }
  GateSettings settings;
  // Read on each attempt, so a changed port is used without reopening the dialog.
  ReadGateSettings(settings);
  if (!c_.Login(code, pass, static_cast<int>(settings.GatePort))) {
    ShowMessage(this, c_.LastError());
    return false;
  }
  // Emptied before closing, so the widget no longer holds the password.
  password->clear();
  accept();
  return true;
}

}  // namespace tevo::manager
