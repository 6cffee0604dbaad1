// The relay path of TevoGate measured on the real programs: a site installed by tevoinit
// into a temporary machine prefix, halvik-sim as the central side and TevoGate -debug, on
// loopback. Each figure is printed beside the machine limit it is held against, measured
// in the same run:
//   - relay throughput of one session ("40" out, "41" back, the data echoed) for 1 MiB and
//     16 MiB against raw two-key triple DES;
//   - signed small requests per second over 1 and 16 sessions against the sign rate;
//   - resident memory per idle logged-in session and the CPU of 1000 idle sessions;
//   - the peak resident memory of TevoGate while it relays a 100 MiB message.
//
//   bench_relay [--only relay|signed|idle|peak] [--sessions N] [--rounds N]
#include <sys/resource.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/gateway/crypto_limits.h"
#include "bench/gateway/proc_stats.h"
#include "gateway/security/pin_file.h"
#include "tests/integration/session_site.h"

namespace {

namespace gw = tevo::gateway::testing;
using tevo::bench::Clock;
using tevo::bench::Seconds;
using namespace std::chrono_literals;

constexpr const char* kOperator = "OPER01";
constexpr std::size_t kMiB = 1u << 20;
const std::string kZeroId(16, '0');

struct Options {
  std::string only;     // empty: every figure
  int sessions = 1000;  // idle sessions
  int rounds = 0;       // 0: a default per size
};

// Data of n bytes: incompressible (a xorshift stream) or text records that compress as
// settlement files do.
std::string Data(std::size_t n, bool text) {
  std::string s;
  s.reserve(n + 64);
  if (text) {
    char line[64];
    for (unsigned i = 0; s.size() < n; ++i) {
      std::snprintf(line, sizeof line, "%08u,SITE0001,%06u,%12.2f,%c,20261218\r\n", i, 600000 + i % 977,
                    static_cast<double>((i * 7919u) % 1000000u) / 100.0, "BS"[i % 2]);
      s += line;
    }
  } else {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    while (s.size() < n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
  }
  s.resize(n);
  return s;
}

// The signing key of the site as the gateway holds it: "ssl\soft\signkey.der" deciphered
// under the PIN.
tevo::crypto::PrivateKey SiteKey(gw::SessionSite& site) {
  const auto file = site.prefix().driveC() / "Tevo2000" / "ssl" / "soft" / "signkey.der";
  const std::string enc = gw::ReadAll(file);
  std::vector<unsigned char> der(enc.size());
  int len = static_cast<int>(der.size());
  const std::string pin = tevo::gateway::security::MakeRunningPin(site.site().options().pin);
  if (enc.empty() ||
      tevo::crypto::ASIP_PasswordDecrypt(pin.c_str(), reinterpret_cast<const unsigned char*>(enc.data()),
                                         static_cast<int>(enc.size()), der.data(), &len) != 1)
    return {};
  tevo::crypto::PrivateKey key = tevo::crypto::PrivateKey::FromPkcs8Der(der.data(), static_cast<std::size_t>(len));
  std::fill(der.begin(), der.end(), 0);
  return key;
}

class Bench {
 public:
  Bench(gw::SessionSite& site, pid_t gate, Options options)
      : site_(site),
        gate_(gate),
        options_(std::move(options)),
        siteCode_(site.site().options().site),
        startThreads_(tevo::bench::StatusValue(gate, "Threads")) {}

  std::string Request(const std::string& service, const std::string& data, char sigFlag) const {
    return gw::RequestBody("40", kZeroId, "HALVIK", service, "01", siteCode_, kOperator, data, sigFlag);
  }

  std::unique_ptr<gw::TestClient> Login() { return site_.Login(kOperator, site_.operatorPassword()); }

  // One "40" round trip; true when a "0000" "41" came back carrying `expect` as its data.
  // A server connection whose login was still at work is answered "E999" (send it again):
  // the request then goes once more, as a client does.
  static bool RoundTrip(gw::TestClient& c, const std::string& body, const std::string* expect,
                        std::chrono::milliseconds timeout) {
    if (!c.Send(body)) return false;
    auto reply = c.Receive(timeout);
    if (reply && reply->retCode() == "E999") {
      if (!c.Send(body)) return false;
      reply = c.Receive(timeout);
    }
    if (!reply || reply->type() != "41" || reply->retCode() != "0000") {
      if (reply) std::fprintf(stderr, "  reply %s %s %s\n", reply->type().c_str(), reply->retCode().c_str(), reply->note().c_str());
      return false;
    }
    if (expect != nullptr && (reply->body.size() < 128 + expect->size() ||
                              reply->body.compare(128, expect->size(), *expect) != 0))
      return false;
    return true;
  }

  int Throughput() {
    std::printf("\n== Relay throughput of one session (\"40\" -> \"41\", data echoed by halvik-sim)\n");
    const double enc = tevo::bench::RawDesRate(true, 16 * kMiB);
    const double dec = tevo::bench::RawDesRate(false, 16 * kMiB);
    std::printf("raw des-ede-cbc on one core: encipher %.2f MB/s, decipher %.2f MB/s\n", enc / 1e6, dec / 1e6);
    if (enc <= 0 || dec <= 0) return 1;
    auto c = Login();
    if (!c) return Fail("operator login failed");
    std::printf("%-8s %-6s %7s %11s %12s %12s %7s\n", "size", "data", "rounds", "round ms", "payload MB/s",
                "per pass MB/s", "ratio");
    for (std::size_t size : {kMiB, 16 * kMiB}) {
      for (bool text : {false, true}) {
        const std::string data = Data(size, text);
        const std::string body = Request("BENCHSVC", data, '0');
        if (!RoundTrip(*c, body, &data, 300s)) return Fail("relay of " + std::to_string(size) + " bytes failed");
        const int rounds = options_.rounds > 0 ? options_.rounds : (size == kMiB ? 20 : 4);
        const auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
          if (!RoundTrip(*c, body, nullptr, 300s)) return Fail("relay round failed");
        const double t = Seconds(Clock::now() - t0) / rounds;
        // Four passes of the session cipher over the body per round trip, one after the
        // other: the client enciphers, the gateway deciphers, the gateway enciphers the
        // reply, the client deciphers it. The limit is their time at the raw rate.
        const double bytes = static_cast<double>(body.size());
        const double limit = 2 * bytes / enc + 2 * bytes / dec;
        std::printf("%-8s %-6s %7d %11.1f %12.2f %12.2f %7.3f\n", size == kMiB ? "1 MiB" : "16 MiB",
                    text ? "text" : "random", rounds, t * 1e3, bytes / t / 1e6, 4 * bytes / t / 1e6, limit / t);
      }
    }
    std::printf("ratio = (2 x body/encipher rate + 2 x body/decipher rate) / measured round trip,\n"
                "        i.e. the per-pass rate 4 x body / round trip against the raw rate; target >= 0.8\n");
    return 0;
  }

  int Signed() {
    std::printf("\n== Signed small requests (64 data bytes, SigFlag '1'; signed reply verified by the gateway)\n");
    const tevo::crypto::PrivateKey key = SiteKey(site_);
    if (!key.valid()) return Fail("cannot read the site's signing key");
    const int signedLen = 128 + 64;
    const double sign = tevo::bench::SignRate(key, signedLen);
    const double verify = tevo::bench::VerifyRate(key, signedLen);
    std::printf("site key on one core: sign %.0f/s, verify %.0f/s, sign+verify %.0f/s\n", sign, verify,
                1 / (1 / sign + 1 / verify));
    if (sign <= 0 || verify <= 0) return 1;
    std::printf("%-9s %-9s %10s %12s %12s %14s\n", "sessions", "SigFlag", "requests", "requests/s", "/ sign rate",
                "/ sign+verify");
    // The unsigned row shows what the same path carries without signing and verifying.
    const std::pair<int, char> runs[] = {{1, '1'}, {16, '1'}, {1, '0'}, {16, '0'}};
    for (const auto& [sessions, sigFlag] : runs) {
      std::vector<std::unique_ptr<gw::TestClient>> clients;
      for (int i = 0; i < sessions; ++i) {
        clients.push_back(Login());
        if (!clients.back()) return Fail("operator login failed");
      }
      const std::string body = Request("BENCHSIG", Data(64, true), sigFlag);
      for (auto& c : clients)
        if (!RoundTrip(*c, body, nullptr, 30s)) return Fail("signed request failed");
      const double seconds = 5;
      std::atomic<long> done{0};
      std::atomic<bool> failed{false};
      std::vector<std::thread> threads;
      const auto t0 = Clock::now();
      const auto until = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      for (auto& c : clients) {
        threads.emplace_back([&, client = c.get()] {
          while (Clock::now() < until && !failed) {
            if (!RoundTrip(*client, body, nullptr, 30s)) failed = true;
            else ++done;
          }
        });
      }
      for (auto& t : threads) t.join();
      const double elapsed = Seconds(Clock::now() - t0);
      if (failed) return Fail("signed request failed under load");
      const double rate = static_cast<double>(done) / elapsed;
      std::printf("%-9d %-9c %10ld %12.0f %12.3f %14.3f\n", sessions, sigFlag, done.load(), rate, rate / sign,
                  rate * (1 / sign + 1 / verify));
    }
    const double serial = 1 / (2 / sign + 2 / verify);
    std::printf("target: requests/s >= 0.5 x sign rate (one core). Each request is signed and its reply verified\n"
                "by the gateway, and verified and its reply signed by halvik-sim, one after the other: one session\n"
                "can reach at most %.0f/s (%.3f of the sign rate) at these rates\n",
                serial, serial / sign);
    return 0;
  }

  int Idle() {
    const int n = options_.sessions;
    std::printf("\n== %d logged-in idle sessions\n", n);
    // Sessions of earlier figures end first, so that the baseline holds none of them.
    gw::WaitFor([&] { return tevo::bench::StatusValue(gate_, "Threads") <= startThreads_; }, 30s);
    const long rss0 = tevo::bench::StatusValue(gate_, "VmRSS");
    const long threads0 = tevo::bench::StatusValue(gate_, "Threads");
    std::vector<std::unique_ptr<gw::TestClient>> clients(static_cast<std::size_t>(n));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    const auto t0 = Clock::now();
    for (int w = 0; w < 16; ++w) {
      workers.emplace_back([&] {
        for (int i = next++; i < n; i = next++) {
          clients[static_cast<std::size_t>(i)] = Login();
          if (!clients[static_cast<std::size_t>(i)]) ++failed;
        }
      });
    }
    for (auto& t : workers) t.join();
    const double loginSeconds = Seconds(Clock::now() - t0);
    if (failed > 0) return Fail(std::to_string(failed.load()) + " of the logins failed");
    std::printf("%d logins in %.1f s (16 at a time)\n", n, loginSeconds);
    // Let the login threads end and the sessions settle into their wait.
    gw::WaitFor([&] { return tevo::bench::StatusValue(gate_, "Threads") <= threads0 + n; }, 30s);
    std::this_thread::sleep_for(2s);
    const long rss1 = tevo::bench::StatusValue(gate_, "VmRSS");
    const long threads1 = tevo::bench::StatusValue(gate_, "Threads");
    std::printf("TevoGate VmRSS %ld KiB before, %ld KiB after; threads %ld -> %ld\n", rss0, rss1, threads0, threads1);
    std::printf("resident memory per session: %.1f KiB (target < 200 KiB)\n",
                static_cast<double>(rss1 - rss0) / n);

    const long hz = ::sysconf(_SC_CLK_TCK);
    const long cpu0 = tevo::bench::CpuTicks(gate_);
    const long sw0 = tevo::bench::ContextSwitches(gate_);
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const long cpu1 = tevo::bench::CpuTicks(gate_);
    const long sw1 = tevo::bench::ContextSwitches(gate_);
    const double wall = Seconds(Clock::now() - w0);
    const double cpu = static_cast<double>(cpu1 - cpu0) / static_cast<double>(hz);
    std::printf("CPU while idle: %.2f s of CPU in %.1f s (%.2f%% of one core); %ld wake-ups, %.1f per session per 10 s\n",
                cpu, wall, 100 * cpu / wall, sw1 - sw0, static_cast<double>(sw1 - sw0) / n * 10 / wall);
    std::printf("(each session waits in one poll of 5 s: 2 wake-ups per session per 10 s without busy waiting)\n");
    return 0;
  }

  int Peak() {
    std::printf("\n== Peak resident memory of TevoGate relaying one 100 MiB message\n");
    auto c = Login();
    if (!c) return Fail("operator login failed");
    const std::string data = Data(100 * kMiB, false);
    const std::string body = Request("BENCHBIG", data, '0');
    const long rss0 = tevo::bench::StatusValue(gate_, "VmRSS");
    if (!tevo::bench::ResetPeak(gate_)) return Fail("cannot reset VmHWM of TevoGate");
    const long hwm0 = tevo::bench::StatusValue(gate_, "VmHWM");
    const auto t0 = Clock::now();
    if (!RoundTrip(*c, body, &data, 600s)) return Fail("relay of 100 MiB failed");
    const double t = Seconds(Clock::now() - t0);
    const long hwm1 = tevo::bench::StatusValue(gate_, "VmHWM");
    std::printf("round trip %.1f s; VmRSS before %ld KiB; VmHWM after reset %ld KiB, during the relay %ld KiB "
                "(%.1f MiB; must stay under 64 MiB)\n",
                t, rss0, hwm0, hwm1, static_cast<double>(hwm1) / 1024);
    return 0;
  }

  bool Wants(const char* part) const { return options_.only.empty() || options_.only == part; }

 private:
  static int Fail(const std::string& what) {
    std::fprintf(stderr, "bench_relay: %s\n", what.c_str());
    return 1;
  }

  gw::SessionSite& site_;
  pid_t gate_;
  Options options_;
  std::string siteCode_;
  long startThreads_;  // threads of the gateway before any session
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--only") options.only = argv[i + 1];
    else if (a == "--sessions") options.sessions = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  // Every idle session holds a client socket and one TLS connection per central server;
  // the children take the raised limit with them.
  rlimit nofile{};
  if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
    nofile.rlim_cur = nofile.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &nofile);
  }
  std::printf("bench_relay: %u CPUs, open-file limit %llu\n", std::thread::hardware_concurrency(),
              static_cast<unsigned long long>(nofile.rlim_cur));

  gw::SessionSite site;
  if (!site.ok()) {
    std::fprintf(stderr, "bench_relay: no site: %s\n", site.error().c_str());
    return 1;
  }
  const pid_t gate = tevo::bench::FindChild("TevoGate");
  if (gate <= 0) {
    std::fprintf(stderr, "bench_relay: TevoGate process not found\n");
    return 1;
  }
  std::printf("TevoGate pid %d, halvik-sim and the site in %s\n", static_cast<int>(gate), site.prefix().dir().c_str());

  Bench bench(site, gate, options);
  int rc = 0;
  // The peak first, while the gateway has seen nothing else.
  if (bench.Wants("peak")) rc |= bench.Peak();
  if (bench.Wants("relay")) rc |= bench.Throughput();
  if (bench.Wants("signed")) rc |= bench.Signed();
  if (bench.Wants("idle")) rc |= bench.Idle();
  std::fflush(stdout);
  return rc;
}
