#pragma once
// The start parameters of the console mode, taken so that no other local user can read a
// secret in the process list: the parameters are copied and the process's own argument
// text is overwritten at once, and "-debug SITE -" takes the password, the PIN and the
// optional device password from standard input, one a line.

#include <istream>
#include <string>
#include <vector>

namespace tevo::gateway {

// The argument that asks for the secrets on standard input.
inline constexpr const char* kParamsFromInput = "-";

// Copies argv into a list and blanks every argument after the switch in place (what
// /proc/PID/cmdline shows). With {program, switch, SITE, "-"} the secrets are read from
// `in` and take the place of "-"; a third line, when present, is the device password.
// An input that ends before the PIN leaves the list short, which start-up reports.
std::vector<std::string> TakeStartParameters(int argc, char** argv, std::istream& in);

}  // namespace tevo::gateway
