#pragma once
// Everything interactive that a session does goes through one SessionHost: the status
// window with its Cancel button, message boxes, yes/no questions and the re-login
// dialog. A desktop program installs its own host; without one, and always for a session
// whose m_bShowMsg is 0, the library uses its display-less host, which answers questions
// by policy and writes what it was asked to the log "Tobrin" (message boxes also go to
// the handler of message_box.h).

#include <string>

#include "tobrin/export.h"

namespace tevo::client {

class ShareClass;
class VersionDialog;

class TOBRIN_API SessionHost {
 public:
  virtual ~SessionHost();

  // The status window: shows text (with the Cancel button when showCancel is 1), or hides
  // the window when text is null.
  virtual void ShowStatus(ShareClass& session, const char* text, int showCancel) = 0;
  // Called during every wait for the gateway: handles the window's pending events. A
  // Cancel the user confirmed sets session.m_bCancel to 1.
  virtual void Pump(ShareClass& session) = 0;
  virtual void MessageBox(ShareClass& session, const char* text, const char* caption) = 0;
  // A yes/no question; true for Yes.
  virtual bool AskYesNo(ShareClass& session, const char* text, const char* caption) = 0;
  // The re-login dialog, name preset; true for OK with name and password filled.
  virtual bool AskRelogin(ShareClass& session, std::string& name, std::string& password) = 0;
  // Progress of a long transfer: text names it, done of total bytes (total 0: unknown).
  // Called after every block and once more with done == total at the end. Shows nothing
  // by default.
  virtual void ShowProgress(ShareClass& session, const char* text, long long done, long long total);
  // The version dialog (ShowVerDlg), loaded; returns when it was closed. Without a window
  // the module box and every row are written to the log "Tobrin" and nothing is chosen.
  virtual void ShowVersionDialog(ShareClass& session, VersionDialog& dialog);

  // What a desktop host shows and checks: the question the Cancel button asks (yes/no,
  // exclamation icon, No by default), the re-login dialog's title, and its check on OK:
  // both fields cut to 8 characters; a password empty after its trailing blanks are
  // removed is refused with "请输入密码!" in message (the dialog then stays open).
  static const char* CancelQuestion();
  static const char* ReloginTitle();
  static bool CheckRelogin(std::string& name, std::string& password, std::string& message);
};

// The display-less host: no window; questions are answered with yesAnswer, the re-login
// dialog is cancelled; message boxes and questions are written to the log "Tobrin".
class TOBRIN_API HeadlessHost : public SessionHost {
 public:
  explicit HeadlessHost(bool yesAnswer = false) : yesAnswer_(yesAnswer) {}
  void ShowStatus(ShareClass& session, const char* text, int showCancel) override;
  void Pump(ShareClass& session) override;
  void MessageBox(ShareClass& session, const char* text, const char* caption) override;
  bool AskYesNo(ShareClass& session, const char* text, const char* caption) override;
  bool AskRelogin(ShareClass& session, std::string& name, std::string& password) override;

 private:
  bool yesAnswer_;
};

// Installs the process-wide desktop host (nullptr: none) and returns the previous one.
// Meant to be called once at start-up; the host must outlive every session using it.
TOBRIN_API SessionHost* SetDesktopHost(SessionHost* host);
TOBRIN_API SessionHost* DesktopHost();

}  // namespace tevo::client
