#pragma once
// The commands of tevo-client, each on a logged-in session; the exit statuses of
// exit_codes.h (the reason on standard error). Every verb's check runs before the login:
// it names what is wrong with the arguments (main prints it with the verb's usage line and
// exits kExitUsage), so nothing is sent on bad usage.

#include <cstddef>
#include <string>
#include <vector>

#include "tobrin/share_class.h"
#include "tools/tevo-client/exit_codes.h"
#include "tools/tevo-client/output.h"

namespace tevo::tools::client {

struct Options {
  std::string host;
  int port = 0;  // 0: the registry's
  bool admin = false;
  std::string user;
  std::string passwordEnv = "TEVO_PASSWORD";
  bool passwordStdin = false;
  std::string product = "TEVOCLI1";
  std::string version = "1.00.00";
  std::string service;
  std::string type;
  std::string msgType = "40";
  std::string outFile;
  bool quiet = false;    // no progress bar
  int waitSeconds = 0;  // 0: the library's own limits
  OutputFormat output;  // --json, --no-header
  bool newPasswordStdin = false;  // administration verbs: the new password on standard input
  std::string unit;               // organisation name of a new group or operator
  char kind = '0';                // RightKind of a right
  std::string attr = "111";       // RightAttr of an operator right
  int listenPort = 0;   // tunnel: the local port
  int fastPort = 8021;  // fast-get: the gateway's fast file-transfer port
  std::string command;
  std::vector<std::string> args;
  // Secrets a verb takes besides the login password, read before the login (see Verb).
  std::vector<std::string> secrets;
};

// What a verb reads besides the login password, before the login.
enum class Secrets {
  kNone,
  kNewPassword,  // TEVO_NEW_PASSWORD, or a line of standard input with --new-password-stdin
  kOldAndNew,    // two lines of standard input: the old and the new secret
};

// One verb of tevo-client: its usage, the check of its arguments before the login ("" when
// they are fine, else what is wrong), the secrets it reads and its run on the logged-in
// session. A verb that logs in on its own (fast-get) has runAlone instead of run.
struct Verb {
  const char* name;
  const char* synopsis;  // the arguments, as the usage line shows them
  std::string (*check)(const Options&);
  int (*run)(tevo::client::ShareClass&, const Options&);
  Secrets secrets = Secrets::kNone;
  int (*runAlone)(const Options&, const std::string& password) = nullptr;
};

// The verb of that name among verbs, or null.
template <std::size_t N>
const Verb* FindVerb(const Verb (&verbs)[N], const std::string& name) {
  for (const Verb& v : verbs)
    if (name == v.name) return &v;
  return nullptr;
}

// The verbs of commands.cpp, tunnel and fast-get among them (null: none).
const Verb* FindSessionVerb(const std::string& name);

// Checks shared by the verbs: "" when fine.
std::string CheckNoArgs(const Options& o);
// Each argument from first on converts to GBK.
std::string CheckGbk(const Options& o, std::size_t first = 0);


// tunnel and fast-get (tunnel.cpp, fast_get.cpp).
std::string CheckTunnel(const Options& o);
int CmdTunnel(tevo::client::ShareClass& s, const Options& o);
std::string CheckFastGet(const Options& o);
// Without a gateway login: the fast logon takes the site code (--user) and the gateway
// password.
int CmdFastGet(const Options& o, const std::string& password);

}  // namespace tevo::tools::client
