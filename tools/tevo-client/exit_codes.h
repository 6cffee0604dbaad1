#pragma once
// tevo-client's exit statuses, shared by every verb, and the failure reports that map a
// session's last error onto them.

#include <string>

#include "tobrin/share_class.h"

namespace tevo::tools::client {

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;     // the gateway or the central side refused the request
inline constexpr int kExitUsage = 2;       // bad arguments: nothing was sent
inline constexpr int kExitConnection = 3;  // no connection to the gateway, or the login failed
inline constexpr int kExitTimeout = 4;     // a wait given up (time-out or Ctrl+C)

// The library's result code of a wait given up.
inline constexpr const char* kTimeoutResult = "TM01";

// "tevo-client: TEXT" on standard error; kExitUsage.
int UsageError(const std::string& text);
// A refused request: the session's last error on standard error; kExitRefused, or
// kExitTimeout when the session gave up a wait.
int Failed(tevo::client::ShareClass& s, const char* what);
// A failed login, connect, send or receive: as Failed, with kExitConnection.
int LinkFailed(tevo::client::ShareClass& s, const char* what);
// A local failure (a file that cannot be read or written): the text; kExitRefused.
int LocalFailure(const std::string& text);

}  // namespace tevo::tools::client
