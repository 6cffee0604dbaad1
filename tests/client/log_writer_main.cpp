// Writes log lines through the library from its own process, for the log tests:
//   tobrin_log_writer LOGNAME COUNT TAG [PAYLOAD]
// Each line is "TAG NNNNN PAYLOAD"; the exit status is 0 when every line was written.
#include <cstdio>
#include <cstdlib>

#include "tobrin/session_services.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LOGNAME COUNT TAG [PAYLOAD]\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const char* payload = argc > 4 ? argv[4] : "";
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    if (tevo::client::SessionServices::WriteLog(argv[1], "%s %05d %s", argv[3], i, payload) != 0) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
