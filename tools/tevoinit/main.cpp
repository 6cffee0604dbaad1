// tevoinit: installs a TEVO Gate site into a machine prefix in one command.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tevoinit/installer.h"
#include "tools/tevoinit/options.h"

int main(int argc, char** argv) {
  using namespace tevo::tools::init;
  std::vector<std::string> args(argv, argv + argc);
  if (argc == 2 && args[1] == "--version") {
    std::printf("tevoinit %s\n", TEVO_VERSION);
    return 0;
  }
  Options opts;
  std::string error;
  int r = ParseOptions(args, opts, error);
  if (r == 0) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (r < 0) {
    std::fprintf(stderr, "tevoinit: %s\n(see tevoinit --help)\n", error.c_str());
    return 1;
  }
  // A prefix this run makes is removed again when the install fails: nothing is left.
  std::error_code ec;
  const bool freshPrefix = !opts.prefix.empty() && !std::filesystem::exists(opts.prefix, ec);
  std::string report;
  int rc = InstallSite(opts, args[0], report, error);
  if (rc != 0 && freshPrefix) std::filesystem::remove_all(opts.prefix, ec);
  // Generated passwords are shown only for a site that was installed.
  if (rc == 0) std::fputs(report.c_str(), stdout);
  else std::fprintf(stderr, "tevoinit: %s\n", error.c_str());
  return rc;
}
