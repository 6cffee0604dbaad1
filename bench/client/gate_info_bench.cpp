// Latency of the gate-information request ("E6" OPERATOR_MANAGER "18") through ShareClass:
// one logged-in session, a warm-up, then N round trips timed one by one; prints the median,
// the 99th percentile and the largest.
//
//   bench_client [--rounds N] [--port P --user U]   (password in TEVO_PASSWORD)
//
// Without --port it installs a site of its own in a temporary machine prefix (halvik-sim,
// tevoinit, TevoGate -debug from the build's bin folder), logs in as the administrator on
// the administration port and stops everything at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/site_fixture.h"
#include "tobrin/share_class.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace gw = tevo::gateway::testing;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int Measure(tevo::client::ShareClass& s, int rounds) {
  tevo::client::tagGateInfoReply info{};
  char code[5];
  for (int i = 0; i < 200; ++i) {
    if (s.DoGetGateInfo(&info, code) != 1) {
      std::fprintf(stderr, "gate information failed: %s\n", s.m_strResultCode.c_str());
      return 1;
    }
  }
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    const int ok = s.DoGetGateInfo(&info, code);
    us.push_back(Micros(Clock::now() - t0));
    if (ok != 1) {
      std::fprintf(stderr, "gate information failed at round %d: %s\n", i, s.m_strResultCode.c_str());
      return 1;
    }
  }
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))]; };
  std::printf("gate information round trips: %d\n", rounds);
  std::printf("median %.1f us, p99 %.1f us, max %.1f us\n", at(0.5), at(0.99), us.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10000;
  int port = 0;
  std::string user;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--port") port = std::atoi(argv[i + 1]);
    else if (a == "--user") user = argv[i + 1];
  }

  std::unique_ptr<gw::TestPrefix> prefix;
  std::unique_ptr<gw::Site> site;
  std::unique_ptr<gw::Program> gate;
  std::string password;
  if (port == 0) {
    prefix = std::make_unique<gw::TestPrefix>();
    site = std::make_unique<gw::Site>(*prefix);
    if (!site->ok()) {
      std::fprintf(stderr, "no site: %s\n", site->error().c_str());
      return 1;
    }
    gate = std::make_unique<gw::Program>(gw::kTevoGateBin, site->DebugArgs(), site->OutDir("gate"));
    if (!gw::WaitFor([&] { return gw::GateLogs(*prefix).find("Service is started!") != std::string::npos; },
                     std::chrono::seconds(60))) {
      std::fprintf(stderr, "TevoGate did not start\n");
      return 1;
    }
    port = site->adminPort() - 1;
    user = site->options().site;
    password = site->options().adminPassword;
  } else if (const char* env = std::getenv("TEVO_PASSWORD")) {
    password = env;
  }

  int rc = 0;
  {
    tevo::client::ShareClass s;
    s.m_bShowMsg = 0;
    s.m_strIpAddress = "127.0.0.1";
    s.m_nPort = site ? port + 1 : port;
    if (s.DoLogin(user.c_str(), password.c_str()) != 1) {
      std::fprintf(stderr, "login failed: %s\n", s.m_strResultCode.c_str());
      rc = 1;
    } else {
      rc = Measure(s, rounds);
    }
  }
  if (gate) {
    gate->Signal(SIGINT);
    if (!gate->Wait(std::chrono::seconds(60))) gate->Signal(SIGKILL);
    gate->Wait(std::chrono::seconds(5));
  }
  return rc;
}
