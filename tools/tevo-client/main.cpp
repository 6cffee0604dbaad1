// tevo-client: logs in to the gateway through the client library and runs one command.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/gbk.h"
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
    "  --listen PORT              tunnel: the local port\n"
    "  --fast-port N              fast-get: the gateway's fast file-transfer port (8021)\n"
    "  --quiet                    no progress bar\n"
    "  --wait SECONDS             give up the login, and then the command, after SECONDS of\n"
    "                             waiting for the gateway (result TM01); Ctrl+C gives up at once\n"
    "\n"
    "The password is never taken from the command line: give it in the environment or on\n"
    "standard input. Exit status: 0 done, 1 failed (reason on standard error), 2 bad usage.\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "tevo-client: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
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
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      return Usage("the password is not taken from the command line (see --password-env, --password-stdin)");
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if ((v = Value(argc, argv, i)) == nullptr) return Usage(("missing value of " + a).c_str());
      if (a == "--host") o.host = v;
      else if (a == "--port") o.port = std::atoi(v);
      else if (a == "--user") o.user = v;
      else if (a == "--password-env") o.passwordEnv = v;
      else if (a == "--product") o.product = v;
      else if (a == "--version") o.version = v;
      else if (a == "--service") o.service = v;
      else if (a == "--type") o.type = v;
      else if (a == "--msg-type") o.msgType = v;
      else if (a == "--out") o.outFile = v;
      else if (a == "--wait") o.waitSeconds = std::atoi(v);
      else if (a == "--listen") o.listenPort = std::atoi(v);
      else if (a == "--fast-port") o.fastPort = std::atoi(v);
      else return Usage(("unknown option " + a).c_str());
    } else if (o.command.empty()) {
      o.command = a;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.command.empty()) return Usage("no command");
  if (o.user.empty()) return Usage("--user is required");
  if (o.port < 0 || o.port > 65534) return Usage("bad --port");
  return 0;
}

bool Password(const Options& o, std::string& out) {
  if (o.passwordStdin) return static_cast<bool>(std::getline(std::cin, out));
  const char* env = std::getenv(o.passwordEnv.c_str());
  if (env == nullptr) return false;
  out = env;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Options o;
  if (const int bad = Parse(argc, argv, o); bad != 0) return bad;
  using Command = int (*)(tevo::client::ShareClass&, const Options&);
  Command run = nullptr;
  if (o.command == "login") run = tevo::tools::client::CmdLogin;
  else if (o.command == "gate-info") run = tevo::tools::client::CmdGateInfo;
  else if (o.command == "trans-ids") run = tevo::tools::client::CmdTransIds;
  else if (o.command == "request") run = tevo::tools::client::CmdRequest;
  else if (o.command == "online") run = tevo::tools::client::CmdOnline;
  else if (o.command == "reset") run = tevo::tools::client::CmdReset;
  else if (o.command == "tunnel") run = tevo::tools::client::CmdTunnel;
  else if ((run = tevo::tools::client::FileCommand(o.command)) != nullptr) {}
  else if (o.command != "fast-get") return Usage(("unknown command " + o.command).c_str());

  std::string password;
  if (!Password(o, password)) {
    std::fprintf(stderr, "tevo-client: no password (set %s or use --password-stdin)\n", o.passwordEnv.c_str());
    return 2;
  }
  if (o.command == "fast-get") {
    const int r = tevo::tools::client::CmdFastGet(o, password);
    std::fill(password.begin(), password.end(), '\0');
    return r;
  }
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
  std::fill(password.begin(), password.end(), '\0');
  if (logged != 1) return tevo::tools::client::Failed(s, "login");
  host.NextWait();
  return run(s, o);
}
