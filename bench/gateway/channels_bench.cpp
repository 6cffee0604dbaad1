// bench_channels: the fast file-transfer port and the business-hall tunnel of the real
// TevoGate, each against the same bytes moved without the gateway, in one run:
//   fast:   `tevo-client fast-get` of N MiB through the fast port (halvik-sim's fast file
//           server behind it) against a direct loopback TCP copy of the same file, in
//           alternating rounds (medians);
//   tunnel: curl through `tevo-client tunnel` to nginx over TLS against curl straight to
//           nginx over TLS (with a client certificate of the same authority);
// and TevoGate's peak resident memory during each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/gateway/proc_stats.h"
#include "tests/integration/hall_server.h"
#include "tests/integration/session_site.h"
#include "tests/support/run_program.h"

namespace {
namespace fs = std::filesystem;
namespace gw = tevo::gateway::testing;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
double MiB(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void WriteRandom(const fs::path& file, std::size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t done = 0; done < bytes;) {
    for (auto& w : block) w = random();
    const std::size_t n = std::min(bytes - done, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// The file copied over a loopback TCP connection into `to`: read, sent, received, written.
double DirectCopy(const fs::path& from, const fs::path& to) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  const auto start = Clock::now();
  std::thread sender([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    std::ifstream in(from, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      for (std::streamsize off = 0; off < in.gcount();) {
        const ssize_t r = ::send(fd, buf.data() + off, static_cast<std::size_t>(in.gcount() - off), MSG_NOSIGNAL);
        if (r <= 0) break;
        off += r;
      }
    }
    ::close(fd);
  });
  const int conn = ::accept(listener, nullptr, nullptr);
  std::ofstream out(to, std::ios::binary);
  std::vector<char> buf(1 << 20);
  for (ssize_t r; (r = ::recv(conn, buf.data(), buf.size(), 0)) > 0;) out.write(buf.data(), r);
  out.close();
  // On disk before the clock stops, as `fast-get` has its file before it renames it.
  if (const int fd = ::open(to.c_str(), O_RDONLY); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  sender.join();
  const double s = Seconds(start);
  ::close(conn);
  ::close(listener);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

bool Same(const fs::path& a, const fs::path& b) {
  return tevo::testing::RunProgram("/usr/bin/cmp", {"-s", a.string(), b.string()}, "", std::chrono::seconds(300)).status == 0;
}

void Report(const char* what, std::size_t bytes, double direct, double gate, double target, long peakKiB) {
  const double ratio = direct / gate;
  std::printf("%s: %.0f MiB, direct %.2f s (%.0f MiB/s), through the gateway %.2f s (%.0f MiB/s), ratio %.2f (target %.1f: %s), "
              "TevoGate peak %.1f MiB (target < 64: %s)\n",
              what, MiB(bytes), direct, MiB(bytes) / direct, gate, MiB(bytes) / gate, ratio, target,
              ratio >= target ? "met" : "not met", static_cast<double>(peakKiB) / 1024.0, peakKiB < 64 * 1024 ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t fastMiB = 256, tunnelMiB = 100;
  int fastRounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fast-mib") == 0) fastMiB = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--fast-rounds") == 0) fastRounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--tunnel-mib") == 0) tunnelMiB = std::strtoul(argv[i + 1], nullptr, 10);
  }
  fs::path www, nginxDir;
  std::uint16_t hallPort = 0;
  std::unique_ptr<gw::Nginx> nginx;
  gw::SessionSite site([&](gw::SessionSite& s) {
    www = s.site().OutDir("www");
    nginxDir = s.site().OutDir("nginx");
    hallPort = gw::FreePorts(1);
    nginx = std::make_unique<gw::Nginx>(nginxDir, hallPort, www, s.site().simDir() / "ca" / "root.pem");
    return gw::MakeNginxTheBusinessHall(s, *nginx, hallPort);
  });
  if (!site.ok()) {
    std::fprintf(stderr, "bench_channels: no site: %s\n", site.error().c_str());
    return 1;
  }
  const pid_t gate = tevo::bench::FindChild("TevoGate");
  const pid_t simPid = tevo::bench::FindChild("halvik-sim");
  std::printf("bench_channels: %u CPUs, TevoGate pid %d\n", std::thread::hardware_concurrency(), static_cast<int>(gate));
  const std::string bin = gw::kBinDir + "/tevo-client";
  int rc = 0;

  // Fast channel: rounds of the direct copy and the download through the gateway in turn,
  // each output removed as soon as it is checked, so that both sides write their file into
  // memory freed by the other side's last file (a file written while the other's is still
  // held can take several times longer on a machine that hands out fresh pages slowly).
  {
    const fs::path dir = site.site().OutDir("fast");
    const fs::path file = dir / "fast.bin";
    const std::size_t bytes = fastMiB << 20;
    WriteRandom(file, bytes);
    site.Control("fastfile fast.bin " + file.string());
    std::vector<double> direct, through, starts;
    long gateTicks = 0, simTicks = 0, peak = 0;
    for (int round = 0; round < fastRounds && rc == 0; ++round) {
      direct.push_back(DirectCopy(file, dir / "direct.bin"));
      fs::remove(dir / "direct.bin");
      tevo::bench::ResetPeak(gate);
      const long gateCpu0 = tevo::bench::CpuTicks(gate), simCpu0 = tevo::bench::CpuTicks(simPid);
      const auto start = Clock::now();
      const auto r = tevo::testing::RunProgram(
          bin, {"--host", "127.0.0.1", "--fast-port", std::to_string(site.site().fastFtpPort()), "--user", "SITE0001",
                "--password-stdin", "--quiet", "fast-get", "fast.bin", (dir / "got.bin").string()},
          "PASSWORD\n", std::chrono::seconds(600));
      through.push_back(Seconds(start));
      peak = std::max(peak, tevo::bench::StatusValue(gate, "VmHWM"));
      gateTicks += tevo::bench::CpuTicks(gate) - gateCpu0;
      simTicks += tevo::bench::CpuTicks(simPid) - simCpu0;
      if (r.status != 0 || !Same(file, dir / "got.bin")) {
        std::printf("fast: download failed: %s%s\n", r.out.c_str(), r.err.c_str());
        rc = 1;
      }
      fs::remove(dir / "got.bin");
      std::printf("  fast round %d: direct %.3f s, through the gateway %.3f s, ratio %.2f\n", round + 1, direct.back(),
                  through.back(), direct.back() / through.back());
      // What the download pays and the direct copy does not: starting a program.
      const auto started = Clock::now();
      tevo::testing::RunProgram(bin, {"--version"}, "", std::chrono::seconds(60));
      starts.push_back(Seconds(started));
    }
    if (rc == 0) {
      Report("fast channel", bytes, Median(direct), Median(through), 0.8, peak);
      std::printf("  medians of %d rounds; direct %.3f-%.3f s, through the gateway %.3f-%.3f s\n", fastRounds,
                  *std::min_element(direct.begin(), direct.end()), *std::max_element(direct.begin(), direct.end()),
                  *std::min_element(through.begin(), through.end()), *std::max_element(through.begin(), through.end()));
      const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK)) * fastRounds;
      std::printf("  CPU per download: TevoGate %.2f s, halvik-sim (the fast file server) %.2f s\n",
                  static_cast<double>(gateTicks) / tick, static_cast<double>(simTicks) / tick);
      std::printf("  start and end of tevo-client alone (--version): median %.1f ms\n", Median(starts) * 1000.0);
    }
  }

  // Tunnel.
  {
    const fs::path dir = site.site().OutDir("tunnel");
    const std::size_t bytes = tunnelMiB << 20;
    WriteRandom(www / "big.bin", bytes);
    const fs::path sim = site.site().simDir();
    tevo::testing::RunProgram(gw::kBinDir + "/halvik-sim", {"site", sim.string(), "BENCH001"}, "", std::chrono::seconds(60));
    const fs::path certDir = sim / "sites" / "BENCH001";
    auto start = Clock::now();
    const auto d = tevo::testing::RunProgram(
        "/usr/bin/curl",
        {"-sS", "-k", "--cert", (certDir / "site.pem").string(), "--key", (certDir / "site.key").string(), "-o",
         (dir / "direct.bin").string(), "https://127.0.0.1:" + std::to_string(hallPort) + "/big.bin"},
        "", std::chrono::seconds(600));
    const double direct = Seconds(start);
    const std::uint16_t local = gw::FreePorts(1);
    gw::Program tunnel(bin,
                       {"--host", "127.0.0.1", "--port", std::to_string(site.site().gatePort()), "--user", "OPER01",
                        "--password-stdin", "tunnel", "--listen", std::to_string(local)},
                       site.site().OutDir("tunnel-client"), site.operatorPassword() + "\n");
    gw::WaitFor([&] { return tunnel.out().find("tunnel:") != std::string::npos; }, std::chrono::seconds(60));
    tevo::bench::ResetPeak(gate);
    start = Clock::now();
    const auto t = tevo::testing::RunProgram(
        "/usr/bin/curl", {"-sS", "-o", (dir / "got.bin").string(), "http://127.0.0.1:" + std::to_string(local) + "/big.bin"},
        "", std::chrono::seconds(600));
    const double through = Seconds(start);
    const long peak = tevo::bench::StatusValue(gate, "VmHWM");
    tunnel.Signal(SIGINT);
    tunnel.Wait(std::chrono::seconds(10));
    if (d.status != 0 || t.status != 0 || !Same(www / "big.bin", dir / "got.bin") || !Same(www / "big.bin", dir / "direct.bin")) {
      std::printf("tunnel: transfer failed: %s%s\n", d.err.c_str(), t.err.c_str());
      rc = 1;
    } else {
      Report("business-hall tunnel", bytes, direct, through, 0.7, peak);
    }
  }
  std::fflush(stdout);
  return rc;
}
