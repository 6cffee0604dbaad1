#pragma once
// Small builders shared by the dialogs: labelled fields in a form layout and a row of
// buttons, laid out so the dialogs follow the font size.

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "manager/tarnel/qt_text.h"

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

// The field's text as GBK, trimmed when trim.
inline std::string FieldText(const QLineEdit* edit, bool trim = false) {
  const std::string s = ToGbk(edit->text());
  return trim ? Trimmed(s) : s;
}

}  // namespace tevo::manager
