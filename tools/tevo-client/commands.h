#pragma once
// The commands of tevo-client, each on a logged-in session; the exit statuses of
// exit_codes.h (the reason on standard error). A command's Check* runs before the login
// and refuses bad arguments with kExitUsage.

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
};


int CmdLogin(tevo::client::ShareClass& s, const Options& o);
int CmdGateInfo(tevo::client::ShareClass& s, const Options& o);
int CheckTransIds(const Options& o);
int CmdTransIds(tevo::client::ShareClass& s, const Options& o);
int CheckRequest(const Options& o);
int CmdRequest(tevo::client::ShareClass& s, const Options& o);
int CmdOnline(tevo::client::ShareClass& s, const Options& o);
int CheckReset(const Options& o);
int CmdReset(tevo::client::ShareClass& s, const Options& o);
// No arguments after the command.
int CheckNoArgs(const Options& o);
int CmdTunnel(tevo::client::ShareClass& s, const Options& o);
// Without a gateway login: the fast logon takes the site code (--user) and the gateway
// password.
int CmdFastGet(const Options& o, const std::string& password);

}  // namespace tevo::tools::client
