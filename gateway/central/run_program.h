#pragma once
// Runs a program directly (posix_spawn, no shell) and waits for it, for the route
// utility and the dial commands.

#include <string>
#include <vector>

namespace tevo::gateway {

// Runs argv[0] (an absolute path) with argv, standard output and error discarded, input
// from stdinText. Waits at most timeoutMs (then the program is killed). The exit status
// (0-255), or -1 when it could not be started, was killed or timed out.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdinText, int timeoutMs);

// The command line as one text, arguments joined by blanks (for the log).
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace tevo::gateway
