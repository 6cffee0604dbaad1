#pragma once
// Message boxes and yes/no questions of the manager. They go through one hook so that
// tests can read what was shown and answer the questions; without a hook they are
// QMessageBox dialogs.

#include <functional>
#include <string>

class QWidget;

namespace tevo::manager {

enum class Icon { Information, Warning, Stop };

// Shows a GBK text (caption empty: the program title).
void ShowMessage(QWidget* parent, const std::string& gbk, Icon icon = Icon::Warning, const std::string& caption = {});
// A yes/no question; true for Yes.
bool AskYesNo(QWidget* parent, const std::string& gbk, const std::string& caption = {});

// The hook (tests): shown gets every message, asked every question and gives the answer.
struct MessageHook {
  std::function<void(const std::string& gbk)> shown;
  std::function<bool(const std::string& gbk)> asked;
};
// Installs the hook (nullptr: message boxes again) and returns the previous one. The
// hook is process-wide: the program has one user interface thread.
MessageHook* SetMessageHook(MessageHook* hook);

}  // namespace tevo::manager
