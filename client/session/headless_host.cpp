// The display-less session host and the process-wide desktop host.
#include <atomic>

#include "client/session/texts.h"
#include "tobrin/message_box.h"
#include "tobrin/share_class.h"

namespace tevo::client {

namespace text = session::text;

namespace {
// The desktop host installed by the program, if any.
std::atomic<SessionHost*> gDesktopHost{nullptr};
}  // namespace

SessionHost::~SessionHost() = default;

void SessionHost::ShowProgress(ShareClass& /*session*/, const char* /*text*/, long long /*done*/,
                               long long /*total*/) {}

const char* SessionHost::CancelQuestion() { return text::kCancelAsk; }

const char* SessionHost::ReloginTitle() { return text::kReloginTitle; }

// Both strings are changed in place, even when the result is false. The cut comes before the blank
// test, so a password of eight blanks followed by a letter is refused; the name is not checked.
bool SessionHost::CheckRelogin(std::string& name, std::string& password, std::string& message) {
  constexpr std::size_t kFieldLen = 8;
  if (name.size() > kFieldLen) name.resize(kFieldLen);
  if (password.size() > kFieldLen) password.resize(kFieldLen);
  if (password.find_last_not_of(' ') == std::string::npos) {
    message = text::kEnterPassword;
    return false;
  }
  message.clear();
  return true;
}

void HeadlessHost::ShowStatus(ShareClass& /*session*/, const char* /*text*/, int /*showCancel*/) {}

void HeadlessHost::Pump(ShareClass& /*session*/) {}

void HeadlessHost::MessageBox(ShareClass& /*session*/, const char* text, const char* caption) {
  // Null becomes an empty string first, since %s must not receive null.
  const char* body = text == nullptr ? "" : text;
  const char* title = caption == nullptr ? "" : caption;
  SessionServices::WriteLog(text::kHostLog, text::kHostMessage, title, body);
  ShowMessageBox(body, title);
}

// Nobody is asked: the answer is the preset yesAnswer_, and the log records it beside the
// question.
bool HeadlessHost::AskYesNo(ShareClass& /*session*/, const char* text, const char* caption) {
  SessionServices::WriteLog(text::kHostLog, text::kHostQuestion, caption == nullptr ? "" : caption,
                            text == nullptr ? "" : text, yesAnswer_ ? text::kAnswerYes : text::kAnswerNo);
  return yesAnswer_;
}

// Declines every time, leaving name and password as they came.
bool HeadlessHost::AskRelogin(ShareClass& /*session*/, std::string& /*name*/, std::string& /*password*/) {
  SessionServices::WriteLog(text::kHostLog, "%s", text::kHostRelogin);
  return false;
}

// Swaps in one atomic step and returns the previous host, so a caller can put it back; null means
// that none is installed. The pointer is only held here, never deleted.
SessionHost* SetDesktopHost(SessionHost* host) { return gDesktopHost.exchange(host); }

SessionHost* DesktopHost() { return gDesktopHost.load(); }

}  // namespace tevo::client
