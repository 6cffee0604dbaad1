// tevosc: the service control manager's command line, in the manner of sc.exe, over the
// service database of the machine prefix.

#include <sys/stat.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "platform/path.h"
#include "platform/service.h"
#include "platform/sync.h"
#include "tools/tevosc/texts.h"

namespace tevo::tools::sc {
namespace {

namespace svc = platform::service;

constexpr std::uint32_t kDefaultStopWaitSeconds = 30;
// Shared by stop and start, since ParseStopWait checks both. The bound also keeps seconds * 1000
// within 32 bits: 3600 gives 3,600,000 ms.
constexpr std::uint32_t kMaxStopWaitSeconds = 3600;
// How long start waits for RUNNING or STOPPED: the gateway's log-on to the central side
// may take its connect time-outs on several servers.
constexpr std::uint32_t kDefaultStartWaitSeconds = 120;
// The file a failed start-up of the gateway leaves its reason in.
constexpr const char* kStartErrorFile = "c:\\tevogate.err";
// Polls of the status while waiting for stopped: quick at first, then every 100 ms.
constexpr std::uint32_t kFirstPollMs = 10;
// Also the polling step of start, which has no quick first phase.
constexpr std::uint32_t kStopPollMs = 100;

// Turns the last error into a message on standard error and returns 1, so a command can end with
// "return Failed(...)". Call it straight after the failing service call: another platform call in
// between could replace the error number.
int Failed(const char* operation) {
  std::uint32_t code = platform::GetLastError();
  // ErrorText yields a string_view, which promises no terminating zero, so the length goes along
  // as the precision of %.*s.
  std::fprintf(stderr, "[SC] %s FAILED %u:\n\n%.*s\n", operation, code, static_cast<int>(ErrorText(code).size()),
               ErrorText(code).data());
  return 1;
}

// For mistakes in the command line itself, where no system error number exists. Its exit status is
// 1 as well, so a script can tell it from a failed service call only by the text.
int BadUsage(const std::string& why) {
  std::fprintf(stderr, "tevosc: %s\n(tevosc --help shows the usage)\n", why.c_str());
  return 1;
}

// Folds only A to Z, byte by byte, so the result does not depend on the locale that main sets.
// Bytes outside ASCII must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A Windows-form path ("c:\x", "x\y") is kept for the layer to map; a relative native path
// is made absolute now, since the service starts elsewhere.
std::string ProgramPathArgument(const std::string& path) {
  // A backslash anywhere or a drive letter marks the Windows form, so "c:gate" counts too. The
  // cast matters because isalpha is undefined for negative char values.
  bool windowsForm = path.find('\\') != std::string::npos ||
                     (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
  if (path.empty() || path[0] == '/' || windowsForm) return path;
  // With /opt/a as the current folder, "../gate" becomes /opt/a/../gate and then /opt/gate. If the
  // current folder cannot be determined, the path goes into the record as typed.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Shared by query, start and stop. The pid comes separately because Status does not carry it; stop
// passes 0 once the service has ended.
void PrintStatus(std::string_view name, const svc::Status& s, std::uint32_t pid) {
  std::printf("\nSERVICE_NAME: %.*s\n", static_cast<int>(name.size()), name.data());
  std::printf("        TYPE               : %x  %s\n", s.serviceType,
              (s.serviceType & svc::kServiceWin32OwnProcess) ? "WIN32_OWN_PROCESS" : "UNKNOWN");
  std::string_view state = StateName(s.currentState);
  std::printf("        STATE              : %u  %.*s\n", s.currentState, static_cast<int>(state.size()), state.data());
  // A stopped service accepts no controls, so this line is left out for it. Only the stop part is
  // computed; the other two words are fixed text.
  if (s.currentState != svc::kStopped)
    std::printf("                                (%s, NOT_PAUSABLE, IGNORES_SHUTDOWN)\n",
                (s.controlsAccepted & svc::kAcceptStop) ? "STOPPABLE" : "NOT_STOPPABLE");
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.win32ExitCode, s.win32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.serviceSpecificExitCode, s.serviceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", s.checkPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", s.waitHint);
  std::printf("        PID                : %u\n", pid);
}

int Query(const std::string& name) {
  svc::Status s;
  std::uint32_t pid = 0;
  if (!svc::QueryStatusProcess(name, s, pid)) return Failed("QueryServiceStatus");
  PrintStatus(name, s, pid);
  return 0;
}

int QueryConfig(const std::string& name) {
  svc::Record r;
  if (!svc::QueryConfig(name, r)) return Failed("QueryServiceConfig");
  std::string_view start = StartTypeName(r.startType);
  std::printf("[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: %s\n", r.name.c_str());
  std::printf("        TYPE               : %x  WIN32_OWN_PROCESS\n", r.serviceType);
  std::printf("        START_TYPE         : %u   %.*s\n", r.startType, static_cast<int>(start.size()), start.data());
  std::printf("        BINARY_PATH_NAME   : %s\n", r.binaryPath.c_str());
  std::printf("        DISPLAY_NAME       : %s\n", r.displayName.c_str());
  // An empty account in the record stands for the default one and is shown by its name.
  std::printf("        SERVICE_START_NAME : %s\n", r.account.empty() ? "LocalSystem" : r.account.c_str());
  return 0;
}

// Builds a record from words of the form key=value or "key= value", plus one bare word as the
// program path. Nothing is written until every word has been accepted, so a usage error leaves the
// service database as it was. A repeated option overrides the earlier one, except the path, which
// may be given once in either form.
int Create(const std::string& name, const std::vector<std::string>& rest) {
  svc::Record r;
  r.name = name;
  std::optional<std::string> path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    // The first '=' splits the word, so binPath=/opt/a=b keeps "/opt/a=b" as its value. A path
    // containing '=' therefore has to be given through binPath=, as a bare word would be taken for
    // an option.
    auto eq = word.find('=');
    if (eq == std::string::npos) {
      if (path) return BadUsage("more than one program path: " + word);
      path = word;
      continue;
    }
    std::string key = word.substr(0, eq);
    std::string value = word.substr(eq + 1);
    if (value.empty()) {  // "key= value", as sc.exe writes it
      if (i + 1 >= rest.size()) return BadUsage("no value after " + word);
      // Steps over the value so that the loop does not read it again as an option or path. It is
      // taken as it stands, even if it is empty or contains '='.
      value = rest[++i];
    }
    if (EqualsIgnoreCase(key, "binPath")) {
      if (path) return BadUsage("more than one program path: " + value);
      path = value;
    } else if (EqualsIgnoreCase(key, "DisplayName")) {
      r.displayName = value;
    } else if (EqualsIgnoreCase(key, "start")) {
      if (EqualsIgnoreCase(value, "demand")) {
        r.startType = svc::kDemandStart;
      } else if (EqualsIgnoreCase(value, "auto")) {
        r.startType = svc::kAutoStart;
      } else if (EqualsIgnoreCase(value, "disabled")) {
        r.startType = svc::kDisabled;
      } else {
        return BadUsage("start= takes demand, auto or disabled, not " + value);
      }
    } else if (EqualsIgnoreCase(key, "obj")) {
      r.account = value;
    } else if (EqualsIgnoreCase(key, "type")) {
      // Checked but not stored: own is the one accepted type, and the record keeps its initial
      // serviceType.
      if (!EqualsIgnoreCase(value, "own")) return BadUsage("type= takes own only");
    } else {
      return BadUsage("unknown option " + key + "=");
    }
  }
  if (!path) return BadUsage("create needs the program path (binPath= PATH)");
  r.binaryPath = ProgramPathArgument(*path);
  if (!svc::CreateService(r)) return Failed("CreateService");
  std::printf("[SC] CreateService SUCCESS\n");
  return 0;
}

int Delete(const std::string& name) {
  if (!svc::DeleteService(name)) return Failed("DeleteService");
  std::printf("[SC] DeleteService SUCCESS\n");
  return 0;
}

// Overwrites the start parameters, which may hold passwords, before their memory is released.
// Writing through a volatile pointer keeps the compiler from dropping stores that nothing reads
// afterwards.
void Wipe(std::vector<std::string>& secrets) {
  for (auto& s : secrets) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  }
  secrets.clear();
}

// Declared ahead because ParseStartOptions uses the parser of stop, which is defined further down.
bool ParseStopWait(const std::vector<std::string>& rest, std::uint32_t& seconds, std::string& why);

// The reason a failed start left in c:\tevogate.err, in the terminal's character set, when
// the file was written at or after `since` (the file of an earlier start says so instead).
void PrintStartReason(std::int64_t sinceNs) {
  const std::string path = platform::NativePathString(kStartErrorFile);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "[SC] The service left no reason in %s.\n", kStartErrorFile);
    return;
  }
  // Whole nanoseconds since the epoch, the same unit as NowNs, so the two compare directly. The
  // cast comes before the multiplication so that it is done in 64 bits.
  const std::int64_t written = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string reason = platform::GbkToConsole(text.str());
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  // Strictly less: a file stamped in the same clock tick as the start counts as belonging to this
  // start.
  if (written < sinceNs) {
    std::fprintf(stderr, "[SC] %s is from an earlier start (not this one): %s\n", kStartErrorFile, reason.c_str());
    return;
  }
  std::fprintf(stderr, "[SC] Reason (%s): %s\n", kStartErrorFile, reason.c_str());
}

// The file system stamps files from the coarse clock, which runs up to a tick behind the
// fine one: a reason written just after the start must not look older than the start.
std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes the start options before the parameters: "--no-wait", "wait= SECONDS".
bool ParseStartOptions(std::vector<std::string>& rest, std::uint32_t& waitSeconds, bool& wait, std::string& why) {
  // Both results are set before any word is read, so with no options start waits 120 seconds.
  waitSeconds = kDefaultStartWaitSeconds;
  wait = true;
  std::size_t used = 0;
  while (used < rest.size()) {
    const std::string& word = rest[used];
    if (word == "--no-wait") {
      wait = false;
      ++used;
      continue;
    }
    std::vector<std::string> option;
    // Options end at the first word that is neither form. From "--no-wait wait= 5 A wait=9" the
    // first three words are taken, and "A" and "wait=9" go to the service. A final "wait=" with
    // nothing after it is also passed on as a parameter.
    if (EqualsIgnoreCase(word, "wait=") && used + 1 < rest.size()) option = {word, rest[used + 1]};
    else if (word.size() > 5 && EqualsIgnoreCase(word.substr(0, 5), "wait=")) option = {word};
    else break;
    // ParseStopWait first sets the seconds to the default of stop, but the option passed here is
    // never empty, so that value is either replaced by the parsed one or dropped with the error.
    if (!ParseStopWait(option, waitSeconds, why)) return false;
    used += option.size();
  }
  rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

// Takes its own copy of the parameters, since it removes the options from them and wipes them
// after the hand-over. It returns 0 for a service seen RUNNING; STOPPED or a time-out gives 1.
int Start(const std::string& name, std::vector<std::string> args) {
  std::uint32_t waitSeconds = 0;
  bool wait = true;
  std::string why;
  if (!ParseStartOptions(args, waitSeconds, wait, why)) return BadUsage(why);
  // Only a lone "-" means standard input. In "start NAME - A" both words are passed on as ordinary
  // parameters.
  if (args.size() == 1 && args[0] == "-") {
    args.clear();
    std::string line;
    while (std::getline(std::cin, line)) {
      // Drops the carriage return of input with Windows line ends. Empty lines are kept as empty
      // parameters, so the later ones hold their positions.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      args.push_back(line);
    }
    volatile char* p = line.data();
    for (std::size_t i = 0; i < line.size(); ++i) p[i] = 0;
  }
  // Taken before the start, so that a reason file written by this start cannot carry an earlier
  // time. Taken afterwards, a quick failure would look like an old one.
  const std::int64_t startedAt = NowNs();
  int ok = svc::StartService(name, args);
  Wipe(args);
  if (!ok) return Failed("StartService");
  if (!wait) return Query(name);
  // Until the service reports running or has stopped again.
  svc::Status s;
  std::uint32_t pid = 0;
  const std::uint32_t waitMs = waitSeconds * 1000;
  std::uint32_t waited = 0;
  for (;;) {
    // The order is query, test, time-out, sleep, so the state is read once more after the last
    // sleep before giving up.
    if (!svc::QueryStatusProcess(name, s, pid)) return Failed("QueryServiceStatus");
    if (s.currentState == svc::kRunning || s.currentState == svc::kStopped) break;
    if (waited >= waitMs) {
      PrintStatus(name, s, pid);
      std::fprintf(stderr, "[SC] %s did not reach RUNNING within %u seconds.\n", name.c_str(), waitSeconds);
      return 1;
    }
    platform::Sleep(kStopPollMs);  // the service's state lives in a file: poll it
    // Counts the time slept, not the time spent in queries, so the real wait can be somewhat
    // longer than asked.
    waited += kStopPollMs;
  }
  PrintStatus(name, s, pid);
  if (s.currentState == svc::kRunning) return 0;
  std::fprintf(stderr, "[SC] %s stopped while starting (exit code %u, service exit code %u).\n", name.c_str(),
               s.win32ExitCode, s.serviceSpecificExitCode);
  PrintStartReason(startedAt);
  return 1;
}

// "wait= SECONDS" or "wait=SECONDS" after the name of stop: how long to wait for stopped.
bool ParseStopWait(const std::vector<std::string>& rest, std::uint32_t& seconds, std::string& why) {
  seconds = kDefaultStopWaitSeconds;
  if (rest.empty()) return true;
  std::string value;
  if (rest.size() == 2 && EqualsIgnoreCase(rest[0], "wait=")) {
    value = rest[1];
  } else if (rest.size() == 1 && rest[0].size() > 5 && EqualsIgnoreCase(rest[0].substr(0, 5), "wait=")) {
    value = rest[0].substr(5);
  } else {
    why = "stop takes only wait= SECONDS after the name";
    return false;
  }
  std::uint32_t n = 0;
  for (char c : value) {
    // The test on n comes before the multiplication, so n is at most 3600 there and the next value
    // at most 36009, far from overflow. For "99999", n is 9999 at the fifth digit and the loop
    // ends. A non-digit takes the same way out: 3601 marks the value as refused.
    if (c < '0' || c > '9' || n > kMaxStopWaitSeconds) {
      n = kMaxStopWaitSeconds + 1;
      break;
    }
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value.empty() || n > kMaxStopWaitSeconds) {
    why = "wait= takes 0 to " + std::to_string(kMaxStopWaitSeconds) + " seconds, not " + value;
    return false;
  }
  seconds = n;
  return true;
}

int Stop(const std::string& name, const std::vector<std::string>& rest) {
  std::uint32_t waitSeconds = 0;
  std::string why;
  if (!ParseStopWait(rest, waitSeconds, why)) return BadUsage(why);
  svc::Status s;
  // Fills s with a status as well, so a service already reported stopped skips the loop below.
  if (!svc::ControlService(name, svc::kControlStop, s)) return Failed("ControlService");
  std::uint32_t pid = 0;
  const std::uint32_t waitMs = waitSeconds * 1000;
  std::uint32_t waited = 0;
  while (s.currentState != svc::kStopped) {
    if (waited >= waitMs) {
      PrintStatus(name, s, pid);
      if (waitSeconds == 0) return 0;  // asked not to wait: the stop control was taken
      std::fprintf(stderr, "[SC] %s did not stop within %u seconds.\n", name.c_str(), waitSeconds);
      return 1;
    }
    // Twenty polls of 10 ms cover the first 200 ms, so a service that stops quickly is noticed
    // quickly; after that each step is 100 ms.
    const std::uint32_t step = waited < 2 * kStopPollMs ? kFirstPollMs : kStopPollMs;
    platform::Sleep(step);  // the service's state lives in a file: poll it
    waited += step;
    if (!svc::QueryStatusProcess(name, s, pid)) return Failed("QueryServiceStatus");
  }
  PrintStatus(name, s, 0);
  return 0;
}

// Help and version come first because they need no service name. Those words must match exactly,
// while the service commands ignore case.
int Run(int argc, char** argv) {
  if (argc < 2) return BadUsage("no command given");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "/?" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("tevosc %s\n", TEVO_VERSION);
    return 0;
  }
  if (argc < 3) return BadUsage(command + " needs a service name");
  std::string name = argv[2];
  std::vector<std::string> rest(argv + 3, argv + argc);
  if (EqualsIgnoreCase(command, "create")) return Create(name, rest);
  if (EqualsIgnoreCase(command, "stop")) return Stop(name, rest);
  // Only create, stop and start take further words. Refusing them here, before the dispatch, means
  // that "delete a b" deletes nothing.
  if (!rest.empty() && !EqualsIgnoreCase(command, "start")) return BadUsage("too many arguments for " + command);
  if (EqualsIgnoreCase(command, "delete")) return Delete(name);
  if (EqualsIgnoreCase(command, "start")) return Start(name, std::move(rest));
  if (EqualsIgnoreCase(command, "query")) return Query(name);
  if (EqualsIgnoreCase(command, "qc")) return QueryConfig(name);
  return BadUsage("unknown command " + command);
}

}  // namespace
}  // namespace tevo::tools::sc

int main(int argc, char** argv) {
  // Has to come before Run: a C++ program starts in the "C" locale, whatever the environment says.
  // Only the character type category changes, so number formatting stays the same.
  std::setlocale(LC_CTYPE, "");  // reasons shown in the terminal's character set
  return tevo::tools::sc::Run(argc, argv);
}
