/*
 * Holds the help text and turns the numbers of the service database into the words tevosc prints.
 * The three lookups keep no state and have an answer for every number, so callers need no check
 * for a missing text. Their views refer to string literals or to the text that
 * platform::SystemMessageText returns; nothing is allocated here.
 */
#include "tools/tevosc/texts.h"

#include "platform/service.h"
#include "platform/syserr.h"

namespace tevo::tools::sc {

namespace svc = platform::service;

// The declaration in texts.h gives this constant external linkage; without it a const at namespace
// scope would be local to this file. The times 120, 30 and 3600 repeat constants of main.cpp and
// must be changed together with them.
const char* const kUsage =
    "Usage: tevosc COMMAND NAME [ARGS...]\n"
    "Controls the services of the machine in $TEVO_PREFIX (services/).\n"
    "\n"
    "Commands:\n"
    "  create NAME binPath= PATH [DisplayName= TEXT] [start= demand|auto|disabled]\n"
    "              [obj= ACCOUNT]\n"
    "  create NAME PATH [options as above]\n"
    "      Adds the service. PATH is the program (a relative native path is taken against\n"
    "      the current folder; a Windows path such as c:\\tevo\\TevoGate maps into the\n"
    "      prefix). An option and its value may also be written as one word: start=auto.\n"
    "      obj= LocalSystem (the default) runs the service as the user who starts it;\n"
    "      another account is refused at start. The service runs in the root of C:.\n"
    "  delete NAME         Removes a stopped service.\n"
    "  start NAME [--no-wait] [wait= SECONDS] [ARGS]\n"
    "                      Starts the service and hands it ARGS as its start parameters\n"
    "                      through a private pipe, then waits until it reports RUNNING or\n"
    "                      has STOPPED again: 120 seconds unless wait= says otherwise.\n"
    "                      A start that ends in STOPPED prints the reason the gateway left\n"
    "                      in c:\\tevogate.err (or that the file is from an earlier start)\n"
    "                      and exits 1; so does a time-out. --no-wait returns at once.\n"
    "  start NAME -        (after the options above, if any)\n"
    "                      Reads the start parameters from standard input, one per line,\n"
    "                      so that secrets (passwords, PIN) never show on a command line.\n"
    "  stop NAME [wait= SECONDS]\n"
    "                      Sends the stop control and waits until the service reports\n"
    "                      stopped: 30 seconds unless wait= says otherwise (0 to 3600;\n"
    "                      0 does not wait). Not stopped in time: exit status 1.\n"
    "  query NAME          Shows the state, check point, wait hint and exit codes.\n"
    "  qc NAME             Shows the service's record.\n"
    "\n"
    "  --version           Shows the program's version.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure (with a message on standard error).\n";

// An unlisted number becomes UNKNOWN; PrintStatus prints the number beside the name, so it is not
// lost.
std::string_view StateName(std::uint32_t state) {
  switch (state) {
    case svc::kStopped: return "STOPPED";
    case svc::kStartPending: return "START_PENDING";
    case svc::kStopPending: return "STOP_PENDING";
    case svc::kRunning: return "RUNNING";
    // These three are written as plain numbers, following the Windows numbering of service states.
    case 5: return "CONTINUE_PENDING";
    case 6: return "PAUSE_PENDING";
    case 7: return "PAUSED";
    default: return "UNKNOWN";
  }
}

std::string_view StartTypeName(std::uint32_t startType) {
  switch (startType) {
    case svc::kAutoStart: return "AUTO_START";
    case svc::kDemandStart: return "DEMAND_START";
    case 4: return "DISABLED";
    default: return "UNKNOWN";
  }
}

std::string_view ErrorText(std::uint32_t code) {
  const char* text = platform::SystemMessageText(code);
  // The null test has to come first, as building a string_view from a null pointer is undefined.
  // Failed prints the code too, so the general sentence still comes with its number.
  return text != nullptr ? text : "The service control operation failed.";
}

}  // namespace tevo::tools::sc
