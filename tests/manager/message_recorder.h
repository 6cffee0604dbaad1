/*
 * Installs a message hook for as long as a MessageRecorder lives and keeps the texts it receives,
 * messages and questions apart, giving each question the same fixed answer.
 */
#pragma once
// Records the manager's message boxes and answers its questions, for the window tests.

#include <string>
#include <vector>

#include "manager/tarnel/ui_messages.h"

namespace tevo::manager::testing {

class MessageRecorder {
 public:
  explicit MessageRecorder(bool answer = true) : answer_(answer) {
    hook_.shown = [this](const std::string& m) { shown.push_back(m); };
    hook_.asked = [this](const std::string& m) {
      asked.push_back(m);
      return answer_;
    };
    old_ = SetMessageHook(&hook_);
  }
  ~MessageRecorder() { SetMessageHook(old_); }
  // The lambdas hold this and hook_'s address is registered, so a copy would leave both pointing
  // at the other object.
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::string last() const { return shown.empty() ? std::string() : shown.back(); }
  void clear() {
    shown.clear();
    asked.clear();
  }

  std::vector<std::string> shown;
  std::vector<std::string> asked;

 private:
  bool answer_;
  MessageHook hook_;
  MessageHook* old_ = nullptr;
};

}  // namespace tevo::manager::testing
