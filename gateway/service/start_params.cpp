#include "gateway/service/start_params.h"

#include <cstring>

namespace tevo::gateway {
namespace {

// One line of the input without its line end; false at the end of the input.
bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

std::vector<std::string> TakeStartParameters(int argc, char** argv, std::istream& in) {
  std::vector<std::string> args(argv, argv + argc);
  for (int i = 2; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
  if (args.size() == 4 && args[3] == kParamsFromInput) {
    args.pop_back();
    std::string line;
    for (int i = 0; i < 3 && ReadLine(in, line); ++i) args.push_back(line);
    std::fill(line.begin(), line.end(), '\0');
  }
  return args;
}

}  // namespace tevo::gateway
