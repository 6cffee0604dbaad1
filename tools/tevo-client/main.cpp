// tevo-client: logs in to the gateway through the client library and runs one command.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/gbk.h"
#include "tools/tevo-client/admin_commands.h"
#include "tools/tevo-client/commands.h"
#include "tools/tevo-client/console_host.h"
#include "tools/tevo-client/file_commands.h"

namespace {

using tevo::tools::client::Options;

constexpr char kUsage[] =
    "usage: tevo-client [options] COMMAND [ARGS]\n"
    "Logs in to the TEVO gateway and runs one command.\n"
    "\n"
    "Commands:\n"
    "  login                      log in, print the session and log out\n"
    "  gate-info                  the gateway's version and network type\n"
    "  trans-ids COUNT SERVICE TYPE\n"
    "                             fetch COUNT transaction ids (at most 9999) and print them\n"
    "  request FILE               send FILE as the data of a business request (--service,\n"
    "                             --type, --msg-type) and print the reply's data\n"
    "  online                     list the gateway's sessions (administrator, with --admin)\n"
    "  reset SESSIONID            end the session SESSIONID (administrator, with --admin)\n"
    "  groups                     list the groups (administrator)\n"
    "  group-add CODE NAME        add a group with leader NAME (administrator; leader password\n"
    "                             from TEVO_NEW_PASSWORD or --new-password-stdin)\n"
    "  group-del CODE             delete a group with its operators and rights\n"
    "  group-rights CODE          list a group's service rights\n"
    "  group-grant CODE DOMAIN NAME TYPE, group-revoke CODE DOMAIN NAME TYPE\n"
    "                             grant or withdraw a group service right (--kind)\n"
    "  operators [GROUP]          list the operators of the leader's group (or of GROUP)\n"
    "  operator-add CODE NAME     add an operator to the leader's group (password as for\n"
    "                             group-add)\n"
    "  operator-del CODE          delete an operator\n"
    "  operator-rights CODE       list an operator's service rights\n"
    "  grant CODE DOMAIN NAME TYPE, revoke CODE DOMAIN NAME TYPE\n"
    "                             grant or withdraw an operator right (--kind, --attr)\n"
    "  passwd                     change the own password: old and new on standard input\n"
    "  change-pin                 change the gateway's PIN (administrator): old and new PIN on\n"
    "                             standard input, one a line\n"
    "  tunnel --listen PORT       carry each connection on 127.0.0.1:PORT to the business\n"
    "                             hall through the gateway (until Ctrl+C)\n"
    "  fast-get KEY LOCAL         download the fast file server's file KEY into LOCAL through\n"
    "                             the fast port (--fast-port); no gateway login: --user is\n"
    "                             the site code and the password the gateway password\n"
    "  ls AREA [DIR]              list a directory of a file area (AREA: 0-5 or its name)\n"
    "  get AREA REMOTE [LOCAL]    download, resuming a partial LOCAL, digest-checked\n"
    "  put AREA LOCAL REMOTE      upload, digest-checked\n"
    "  mv AREA OLD NEW, rm AREA REMOTE\n"
    "                             rename or delete a remote file\n"
    "  versions                   the version table against the installed versions\n"
    "  sync                       bring configuration files and bulletins in step\n"
    "\n"
    "Options:\n"
    "  --host ADDR                gateway address (default: registry value IpAddress)\n"
    "  --port N                   gate port (default: registry value Port)\n"
    "  --admin                    use the administration port (gate port + 1); log in with\n"
    "                             the site code as the user\n"
    "  --user NAME                user code (required)\n"
    "  --password-env VAR         take the password from the environment variable VAR\n"
    "                             (default TEVO_PASSWORD)\n"
    "  --password-stdin           read the password from the first line of standard input\n"
    "  --product ID, --version V  product id (8) and version (7) sent at login\n"
    "  --service NAME, --type TT  service name and type of a business request\n"
    "  --msg-type TT              message type of a business request (default 40)\n"
    "  --out FILE                 write the reply's data to FILE instead of standard output\n"
    "  --new-password-stdin       read a new password from standard input (after the login\n"
    "                             password when that comes from there too)\n"
    "  --unit TEXT                organisation name of a new group or operator\n"
    "  --kind C, --attr AAA       RightKind (default 0) and RightAttr (default 111) of a right\n"
    "  --listen PORT              tunnel: the local port\n"
    "  --fast-port N              fast-get: the gateway's fast file-transfer port (8021)\n"
    "  --quiet                    no progress bar\n"
    "  --wait SECONDS             give up the login, and then the command, after SECONDS of\n"
    "                             waiting for the gateway (result TM01); Ctrl+C gives up at once\n"
    "  --json                     print lists and records as JSON (UTF-8)\n"
    "  --no-header                leave out the heading line of a table\n"
    "  --help, --version          this text; the program's version (as the only argument)\n"
    "\n"
    "The password is never taken from the command line: give it in the environment or on\n"
    "standard input. Each command checks its arguments, and reads the secrets it takes,\n"
    "before the login: bad usage ends in status 2 with the command's usage line.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the gateway or the central side refused the request (reason on standard error),\n"
    "     or a local file could not be read or written\n"
    "  2  bad usage; nothing was sent\n"
    "  3  no connection to the gateway, or the login failed (fast-get: its fast logon);\n"
    "     request and fast-get: the link broke off\n"
    "  4  a time-out: --wait or Ctrl+C gave up a wait (result TM01); fast-get: 10 seconds\n"
    "     without data\n";

using tevo::tools::client::kExitUsage;
using tevo::tools::client::UsageError;

int Usage(const std::string& problem) { return UsageError(problem); }

// A whole number option (--port, --wait): digits only, within [lo, hi].
bool WholeNumber(const char* text, int lo, int hi, int& out) {
  const std::string t = text;
  if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::atoi(t.c_str());
  return out >= lo && out <= hi;
}

// The option's value; null when it is missing.
const char* Value(int argc, char** argv, int& i) { return i + 1 < argc ? argv[++i] : nullptr; }

int Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--admin") {
      o.admin = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--password-stdin") {
      o.passwordStdin = true;
    } else if (a == "--json") {
      o.output.json = true;
    } else if (a == "--no-header") {
      o.output.header = false;
    } else if (a == "--new-password-stdin") {
      o.newPasswordStdin = true;
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      return Usage("the password is not taken from the command line (see --password-env, --password-stdin)");
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if ((v = Value(argc, argv, i)) == nullptr) return Usage("missing value of " + a);
      if (a == "--host") o.host = v;
      else if (a == "--port") {
        if (!WholeNumber(v, 1, 65534, o.port)) return Usage(std::string("--port takes 1 to 65534, not ") + v);
      }
      else if (a == "--user") o.user = v;
      else if (a == "--password-env") o.passwordEnv = v;
      else if (a == "--product") o.product = v;
      else if (a == "--version") o.version = v;
      else if (a == "--service") o.service = v;
      else if (a == "--type") o.type = v;
      else if (a == "--msg-type") o.msgType = v;
      else if (a == "--out") o.outFile = v;
      else if (a == "--wait") {
        if (!WholeNumber(v, 0, 86400, o.waitSeconds)) return Usage(std::string("--wait takes 0 to 86400 seconds, not ") + v);
      }
      else if (a == "--listen") {
        if (!WholeNumber(v, 0, 65535, o.listenPort)) return Usage(std::string("--listen takes a port, not ") + v);
      }
      else if (a == "--fast-port") {
        if (!WholeNumber(v, 0, 65535, o.fastPort)) return Usage(std::string("--fast-port takes a port, not ") + v);
      }
      else if (a == "--unit") o.unit = v;
      else if (a == "--kind") o.kind = v[0] == '\0' ? ' ' : v[0];
      else if (a == "--attr") o.attr = v;
      else return Usage("unknown option " + a);
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.command.empty()) return Usage("no command");
  if (o.user.empty()) return Usage("--user is required");
  return 0;
}

// False means there was no password at all. An empty first line or a variable set to nothing gives
// an empty password and true, and leaves the refusal to the login.
bool Password(const Options& o, std::string& out) {
  if (o.passwordStdin) return static_cast<bool>(std::getline(std::cin, out));
  const char* env = std::getenv(o.passwordEnv.c_str());
  if (env == nullptr) return false;
  out = env;
  return true;
}

// A line of standard input without its line end; false at the end of input.
bool StdinLine(std::string& out) {
  if (!std::getline(std::cin, out)) return false;
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// The secrets the verb reads besides the login password, into o.secrets; "" when they are
// there, else what is missing.
std::string ReadSecrets(const tevo::tools::client::Verb& verb, Options& o) {
  using tevo::tools::client::Secrets;
  std::string line;
  switch (verb.secrets) {
    case Secrets::kNone:
      return "";
    case Secrets::kNewPassword:
      if (o.newPasswordStdin) {
        if (!StdinLine(line)) return "no new password on standard input";
      } else if (const char* env = std::getenv("TEVO_NEW_PASSWORD")) {
        line = env;
      } else {
        return "no new password (set TEVO_NEW_PASSWORD or use --new-password-stdin)";
      }
      o.secrets.push_back(std::move(line));
      return "";
    case Secrets::kOldAndNew:
      for (int i = 0; i < 2; ++i) {
        if (!StdinLine(line)) return "give the old and the new secret on standard input, one a line";
        o.secrets.push_back(std::move(line));
      }
      return "";
  }
  return "";
}

void Wipe(std::string& secret) { std::fill(secret.begin(), secret.end(), '\0'); }

// A verb's usage error: the problem and the verb's usage line; kExitUsage.
int VerbUsage(const tevo::tools::client::Verb& verb, const std::string& problem) {
  std::fprintf(stderr, "tevo-client: %s\nusage: tevo-client [options] %s%s%s\n", problem.c_str(), verb.name,
               verb.synopsis[0] == '\0' ? "" : " ", verb.synopsis);
  return kExitUsage;
}

const tevo::tools::client::Verb* FindAnyVerb(const std::string& name) {
  namespace cl = tevo::tools::client;
  if (const cl::Verb* v = cl::FindSessionVerb(name)) return v;
  if (const cl::Verb* v = cl::FindAdminVerb(name)) return v;
  return cl::FindFileVerb(name);
}

int RunVerb(const tevo::tools::client::Verb& verb, Options& o, std::string& password) {
  if (const std::string bad = ReadSecrets(verb, o); !bad.empty()) return VerbUsage(verb, bad);
  if (verb.runAlone != nullptr) return verb.runAlone(o, password);  // its own login
  std::string user;
  if (!tevo::platform::ConsoleToGbk(o.user, user)) return Usage("the user code does not convert to GBK");

  tevo::client::ShareClass s;
  // Interactive through the console host, so that waits can be given up.
  tevo::tools::client::ConsoleHost host(o.waitSeconds, !o.quiet);
  s.SetHost(&host);
  s.m_bShowMsg = 1;
  s.m_bSyncAtLogin = false;  // the command sync does it on demand
  s.m_TransIdList.m_nBatchSize = 100;
  std::signal(SIGINT, tevo::tools::client::ConsoleHost::OnInterrupt);
  s.m_strProductId = o.product;
  s.m_strVersion = o.version;
  if (!o.host.empty()) s.m_strIpAddress = o.host;
  if (o.port != 0) s.m_nPort = o.port;
  if (o.admin) s.m_nPort += 1;
  const int logged = s.DoLogin(user.c_str(), password.c_str());
  Wipe(password);
  if (logged != 1) return tevo::tools::client::LinkFailed(s, "login");
  host.NextWait();
  return verb.run(s, o);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tevo-client %s\n", TEVO_VERSION);
    return 0;
  }
  Options o;
  if (const int bad = Parse(argc, argv, o); bad != 0) return bad;
  const tevo::tools::client::Verb* verb = FindAnyVerb(o.command);
  if (verb == nullptr) return Usage("unknown command " + o.command);
  if (const std::string bad = verb->check(o); !bad.empty()) return VerbUsage(*verb, bad);

  std::string password;
  if (!Password(o, password)) return Usage("no password (set " + o.passwordEnv + " or use --password-stdin)");
  const int status = RunVerb(*verb, o, password);
  Wipe(password);
  for (std::string& secret : o.secrets) Wipe(secret);
  return status;
}
