#pragma once
// Where the library's message boxes go. The library shows a message (a GBK text) by
// calling the handler; a program with a user interface installs one that shows a dialog.
// Without one, messages are written to standard error in the terminal's character set.

#include "tobrin/export.h"

namespace tevo::client {

using MessageBoxHandler = void (*)(const char* text, const char* caption);

// Installs the handler (nullptr restores the default) and returns the previous one.
// Meant to be called once at start-up, before sessions run on other threads.
TOBRIN_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows text through the handler.
TOBRIN_API void ShowMessageBox(const char* text, const char* caption = "");

}  // namespace tevo::client
