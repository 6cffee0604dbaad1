#include "manager/tarnel/ui_messages.h"

#include <QMessageBox>

#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/tarnel_texts.h"

namespace tevo::manager {
namespace {
// The one hook of the process (see SetMessageHook).
MessageHook* gHook = nullptr;

QString Caption(const std::string& caption) { return ToQ(caption.empty() ? text::kTitle : caption); }
}  // namespace

MessageHook* SetMessageHook(MessageHook* hook) {
  MessageHook* old = gHook;
  gHook = hook;
  return old;
}

void ShowMessage(QWidget* parent, const std::string& gbk, Icon icon, const std::string& caption) {
  if (gHook != nullptr && gHook->shown) {
    gHook->shown(gbk);
    return;
  }
  const QMessageBox::Icon qicon = icon == Icon::Information ? QMessageBox::Information
                                  : icon == Icon::Stop      ? QMessageBox::Critical
                                                            : QMessageBox::Warning;
  QMessageBox box(qicon, Caption(caption), ToQ(gbk), QMessageBox::Ok, parent);
  box.exec();
}

bool AskYesNo(QWidget* parent, const std::string& gbk, const std::string& caption) {
  if (gHook != nullptr && gHook->asked) return gHook->asked(gbk);
  return QMessageBox::question(parent, Caption(caption), ToQ(gbk), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tevo::manager
