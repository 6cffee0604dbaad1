/*
 * Collects message box texts in a static list while a MessageCapture lives; its destructor puts
 * the earlier handler back. The list is shared by the process and emptied by each new capture.
 */
#pragma once
// Captures the library's message boxes for one test.

#include <string>
#include <vector>

#include "tobrin/message_box.h"

namespace tevo::testing {

class MessageCapture {
 public:
  MessageCapture() {
    messages().clear();
    previous_ = client::SetMessageBoxHandler(&Record);
  }
  ~MessageCapture() { client::SetMessageBoxHandler(previous_); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<std::string>& shown() const { return messages(); }

 private:
  static std::vector<std::string>& messages() {
    // Static, since the handler is a plain function without an object to write to.
    static std::vector<std::string> all;
    return all;
  }
  static void Record(const char* text, const char*) { messages().emplace_back(text); }

  client::MessageBoxHandler previous_ = nullptr;
};

}  // namespace tevo::testing
