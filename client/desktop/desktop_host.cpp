#include "tobrin/desktop_host.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/desktop/desktop_texts.h"
#include "client/desktop/qt_gbk.h"
#include "tobrin/version_window.h"
#include "tobrin/share_class.h"

namespace tevo::client {
using desktop::ToGbk;
using desktop::ToQ;

constexpr int kProgressSteps = 1000;  // the bar's range

// The status window: a text, a progress bar during a transfer and, when asked for, a
// Cancel button whose confirmed press cancels the session's wait.
struct DesktopSessionHost::Impl {
  QPointer<QWidget> parent;
  std::unique_ptr<QDialog> status;
  QLabel* label = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* cancel = nullptr;
  ShareClass* session = nullptr;

  // Makes the window on first use and shows text in it for session.
  void Show(ShareClass& s, const char* text, bool showCancel);
};

void DesktopSessionHost::Impl::Show(ShareClass& s, const char* text, bool showCancel) {
  if (!status) {
    status = std::make_unique<QDialog>(parent.data(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(status.get());
    label = new QLabel(status.get());
    label->setMinimumWidth(280);
    layout->addWidget(label);
    bar = new QProgressBar(status.get());
    bar->setRange(0, kProgressSteps);
    bar->hide();
    layout->addWidget(bar);
    cancel = new QPushButton(ToQ(desktop::text::kCancel), status.get());
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    QObject::connect(cancel, &QPushButton::clicked, status.get(), [this] {
      if (session == nullptr) return;
      if (QMessageBox::question(status.get(), QString(), ToQ(SessionHost::CancelQuestion()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        session->m_bCancel = 1;
    });
  }
  session = &s;
  label->setText(ToQ(text));
  cancel->setVisible(showCancel);
  status->show();
  QCoreApplication::processEvents();
}

DesktopSessionHost::DesktopSessionHost(QWidget* parent) : impl_(std::make_unique<Impl>()) { impl_->parent = parent; }

DesktopSessionHost::~DesktopSessionHost() = default;

QWidget* DesktopSessionHost::statusWindow() const { return impl_->status.get(); }

void DesktopSessionHost::ShowStatus(ShareClass& session, const char* text, int showCancel) {
  Impl& d = *impl_;
  if (text == nullptr) {
    if (d.status) {
      d.status->hide();
      d.bar->hide();  // a transfer's bar ends with its window
    }
    return;
  }
  d.Show(session, text, showCancel == 1);
}

void DesktopSessionHost::ShowProgress(ShareClass& session, const char* text, long long done, long long total) {
  if (total <= 0) return;
  Impl& d = *impl_;
  d.Show(session, text, true);
  const long long clamped = done < 0 ? 0 : done > total ? total : done;
  d.bar->setValue(static_cast<int>(clamped * kProgressSteps / total));
  d.bar->show();
  QCoreApplication::processEvents();
}

void DesktopSessionHost::Pump(ShareClass& /*session*/) { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void DesktopSessionHost::MessageBox(ShareClass& /*session*/, const char* text, const char* caption) {
  QMessageBox::warning(impl_->parent.data(), ToQ(caption), ToQ(text));
}

bool DesktopSessionHost::AskYesNo(ShareClass& /*session*/, const char* text, const char* caption) {
  return QMessageBox::question(impl_->parent.data(), ToQ(caption), ToQ(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

bool DesktopSessionHost::AskRelogin(ShareClass& /*session*/, std::string& name, std::string& password) {
  QDialog dlg(impl_->parent.data());
  dlg.setWindowTitle(ToQ(SessionHost::ReloginTitle()));
  auto* layout = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  auto* nameEdit = new QLineEdit(ToQ(name.c_str()), &dlg);
  auto* passEdit = new QLineEdit(&dlg);
  nameEdit->setMaxLength(8);
  passEdit->setMaxLength(8);
  passEdit->setEchoMode(QLineEdit::Password);
  form->addRow(ToQ(desktop::text::kReloginName), nameEdit);
  form->addRow(ToQ(desktop::text::kReloginPassword), passEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  layout->addWidget(buttons);
  bool ok = false;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    std::string n = ToGbk(nameEdit->text()), p = ToGbk(passEdit->text()), message;
    if (!SessionHost::CheckRelogin(n, p, message)) {
      QMessageBox::warning(&dlg, QString(), ToQ(message.c_str()));
      return;  // the dialog stays open
    }
    name = n;
    password = p;
    ok = true;
    dlg.accept();
  });
  passEdit->setFocus();
  dlg.exec();
  return ok;
}

void DesktopSessionHost::ShowVersionDialog(ShareClass& /*session*/, VersionDialog& dialog) {
  VersionWindow window(dialog, impl_->parent.data());
  window.exec();
}

}  // namespace tevo::client
