#pragma once
// The desktop face of a session (library TobrinDesktop, Qt Widgets): the status window
// with its Cancel button and a transfer's progress bar, message boxes, yes/no questions
// (the upgrade questions among them), the re-login dialog and the version dialog. A
// program with a display links TobrinDesktop, makes one DesktopSessionHost after its
// QApplication and installs it with SetDesktopHost(); programs without a display link
// only libTobrin.so.

#include <memory>
#include <string>

#include "tobrin/session_host.h"

class QWidget;

namespace tevo::client {

class __attribute__((visibility("default"))) DesktopSessionHost : public SessionHost {
 public:
  explicit DesktopSessionHost(QWidget* parent = nullptr);
  ~DesktopSessionHost() override;
  DesktopSessionHost(const DesktopSessionHost&) = delete;
  DesktopSessionHost& operator=(const DesktopSessionHost&) = delete;

  void ShowStatus(ShareClass& session, const char* text, int showCancel) override;
  void Pump(ShareClass& session) override;
  void MessageBox(ShareClass& session, const char* text, const char* caption) override;
  bool AskYesNo(ShareClass& session, const char* text, const char* caption) override;
  bool AskRelogin(ShareClass& session, std::string& name, std::string& password) override;
  // A transfer's progress: its line in the status window over a progress bar, with Cancel.
  void ShowProgress(ShareClass& session, const char* text, long long done, long long total) override;
  // Dialog "更新版本" (version_window.h), modal.
  void ShowVersionDialog(ShareClass& session, VersionDialog& dialog) override;

  // The status window (tests look at it); null before the first status.
  QWidget* statusWindow() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevo::client
