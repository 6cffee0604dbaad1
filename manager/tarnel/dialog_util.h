#pragma once
// Small builders shared by the dialogs: labelled fields in a form layout and a row of
// buttons, laid out so the dialogs follow the font size.

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/tarnel_texts.h"

namespace tevo::manager {

// A line edit with a maximum length, added to the form under its GBK label.
inline QLineEdit* AddField(QFormLayout* form, const char* label, int maxLength, bool masked = false,
                           const char* name = nullptr) {
  auto* edit = new QLineEdit(form->parentWidget());
  if (maxLength > 0) edit->setMaxLength(maxLength);
  if (masked) edit->setEchoMode(QLineEdit::Password);
  if (name != nullptr) edit->setObjectName(name);
  form->addRow(ToQ(label), edit);
  return edit;
}

inline QPushButton* AddButton(QDialogButtonBox* box, const char* label, QDialogButtonBox::ButtonRole role) {
  return box->addButton(ToQ(label), role);
}

// The row of a dialog's buttons: the default one, labelled label, runs onOk; "取消" closes.
inline QDialogButtonBox* OkCancelButtons(QDialog* dlg, const char* label, const std::function<void()>& onOk) {
  auto* buttons = new QDialogButtonBox(dlg);
  QPushButton* ok = AddButton(buttons, label, QDialogButtonBox::AcceptRole);
  AddButton(buttons, text::kCancel, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dlg, onOk);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
  return buttons;
}

// A dialog of labelled fields over a row of buttons: StartFormDialog sets the title and
// returns the form to fill; EndFormDialog puts the buttons of OkCancelButtons under it
// (made after the fields, so the tab order runs from the fields to the buttons).
inline QFormLayout* StartFormDialog(QDialog* dlg, const char* title) {
  dlg->setWindowTitle(ToQ(title));
  auto* layout = new QVBoxLayout(dlg);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  return form;
}

inline void EndFormDialog(QDialog* dlg, const char* okLabel, const std::function<void()>& onOk) {
  dlg->layout()->addWidget(OkCancelButtons(dlg, okLabel, onOk));
}

// The field's text as GBK, trimmed when trim.
inline std::string FieldText(const QLineEdit* edit, bool trim = false) {
  const std::string s = ToGbk(edit->text());
  return trim ? Trimmed(s) : s;
}

}  // namespace tevo::manager
