// halvik-sim: init DIR | site DIR CODE | run DIR.

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/halvik-sim/setup.h"
#include "tools/halvik-sim/simulator.h"

namespace {

using namespace tevo::tools::halvik;

constexpr const char* kUsage =
    "usage: halvik-sim init DIR [--servers N] [--base-port P]\n"
    "       halvik-sim site DIR SITECODE [--password PW] [--org TEXT] [--version V20]\n"
    "       halvik-sim run DIR [--tls-max 1.2|1.3] [--no-tickets] [--any-port]\n"
    "                          [--fault \"SERVER KIND [key=value ...]\"]...\n";

// Exit status 2 marks a wrong command line; the commands return 1 when the work itself fails.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts a whole decimal number from 0 to 65535 and leaves out unchanged otherwise. "80x" fails
// because parsing stops before the end, and an overflowing number saturates in strtol and fails
// the range test.
bool IntArg(const char* s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*s == '\0' || *end != '\0' || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

int Init(int argc, char** argv) {
  if (argc < 3) return Usage();
  InitOptions opt;
  for (int i = 3; i < argc; ++i) {
    // An option given last, without its value, fails the i + 1 test and ends in the usage text.
    if (std::strcmp(argv[i], "--servers") == 0 && i + 1 < argc) {
      if (!IntArg(argv[++i], opt.servers)) return Usage();
    } else if (std::strcmp(argv[i], "--base-port") == 0 && i + 1 < argc) {
      if (!IntArg(argv[++i], opt.basePort)) return Usage();
    } else {
      return Usage();
    }
  }
  std::string why;
  if (!InitDirectory(argv[2], opt, why)) {
    std::fprintf(stderr, "halvik-sim init: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

int Site(int argc, char** argv) {
  if (argc < 4) return Usage();
  SiteOptions opt;
  opt.siteCode = argv[3];
  for (int i = 4; i < argc; ++i) {
    // Every option here takes a value, so one test covers them all before argv[++i] is read.
    if (i + 1 >= argc) return Usage();
    if (std::strcmp(argv[i], "--password") == 0) opt.password = argv[++i];
    else if (std::strcmp(argv[i], "--org") == 0) opt.organization = argv[++i];
    else if (std::strcmp(argv[i], "--version") == 0) opt.userInfoVersion = argv[++i];
    else return Usage();
  }
  std::string why;
  if (!AddSite(argv[2], opt, why)) {
    std::fprintf(stderr, "halvik-sim site: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::vector<std::string> faults;
  TlsOptions tls;
  bool anyPort = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fault") == 0 && i + 1 < argc) {
      faults.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--tls-max") == 0 && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v == "1.2") tls.maxVersion = TLS1_2_VERSION;
      else if (v == "1.3") tls.maxVersion = TLS1_3_VERSION;
      else return Usage();
    } else if (std::strcmp(argv[i], "--no-tickets") == 0) {
      tls.tickets = false;
    } else if (std::strcmp(argv[i], "--any-port") == 0) {
      anyPort = true;
    } else {
      return Usage();
    }
  }
  // Signals are taken by this thread only; the worker threads inherit the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Simulator sim;
  std::string why;
  if (!sim.Start(argv[2], faults, tls, anyPort, why)) {
    std::fprintf(stderr, "halvik-sim run: %s\n", why.c_str());
    sim.Stop();
    return 1;
  }
  std::printf("%s\n", sim.ReadyLine().c_str());
  std::fflush(stdout);
  timespec tick{0, 200'000'000};
  while (!sim.StopRequested()) {
    int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) break;
  }
  sim.Stop();
  std::printf("stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Frames of up to 16 MiB (fast-file blocks) reuse heap memory rather than taking fresh,
  // zero-filled pages from the system for every frame.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "--version") {
    std::printf("halvik-sim %s\n", TEVO_VERSION);
    return 0;
  }
  if (cmd == "--help" || cmd == "-h") {
    Usage();
    return 0;
  }
  if (cmd == "init") return Init(argc, argv);
  if (cmd == "site") return Site(argc, argv);
  if (cmd == "run") return Run(argc, argv);
  return Usage();
}
