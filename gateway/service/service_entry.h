#pragma once
// The program's entry as a service: the command-line switches, installation and removal,
// the service main routine and control handler with their status reports, the console
// control handler of the debug mode, event-log reports and the one stop routine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tevo::gateway {

// Program entry: "-install", "-remove", "-debug <params>" (also with '/'), "--help",
// "--version"; anything else prints the usage and hands over to the service dispatcher.
// The exit code: 0, or 1 when the switch failed, start-up failed (console or service) or
// the dispatcher failed (the program was not started by the service manager).
int ProgramEntry(int argc, char** argv);

// Both true when done.
bool InstallService();
bool RemoveService();
// Runs the start-up routine in the console with the program's own arguments; false when
// start-up failed.
bool RunDebug(const std::vector<std::string>& args);

// Called by the dispatcher with the start parameters.
void ServiceMain(const std::vector<std::string>& args);
// Stop: reports stop pending and stops; any other control reports the current state.
void ServiceCtrl(std::uint32_t control);

// Console control events (the Windows numbers) and their handler: Ctrl+C and Ctrl+Break
// stop the gateway (true); others are not handled (false).
inline constexpr int kCtrlCEvent = 0;
inline constexpr int kCtrlBreakEvent = 1;
inline constexpr int kCtrlCloseEvent = 2;
bool ConsoleCtrlHandler(int event);

// Reports the status to the service manager (nothing in debug mode); true on success.
bool ReportStatusToSCMgr(std::uint32_t currentState, std::uint32_t exitCode, std::uint32_t waitHint);
// Adds an error event with the text (nothing in debug mode); saves the last error.
void AddToMessageLog(const char* text);
// The one routine every stop path calls: logs, sets the stop event, sets the run state.
void ServiceStop();

// "%s (0x%x)" of the last system error: its message text and its number.
const char* GetLastErrorText(char* buf, std::size_t cap);

}  // namespace tevo::gateway
