/*
 * Passes message-box texts to one replaceable process-wide handler, which writes them to stderr
 * until a program installs its own.
 */
#include "tobrin/message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/gbk.h"

namespace tevo::client {
namespace {

void DefaultHandler(const char* text, const char* caption) {
  std::string line;
  if (caption != nullptr && *caption != '\0') line = platform::GbkToConsole(caption) + ": ";
  line += platform::GbkToConsole(text == nullptr ? "" : text);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The one process-wide message-box handler.
std::atomic<MessageBoxHandler> gHandler {&DefaultHandler};

}  // namespace

// Hands back the handler it replaces, so a caller can restore it later. Null puts the stderr
// handler back, so gHandler never holds null and ShowMessageBox can call it unchecked.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return gHandler.exchange(handler == nullptr ? &DefaultHandler : handler);
}

void ShowMessageBox(const char* text, const char* caption) {
  gHandler.load()(text == nullptr ? "" : text, caption == nullptr ? "" : caption);
}

}  // namespace tevo::client
