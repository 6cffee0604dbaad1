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
//               [--zip LEVEL] [--chunk-threads N] [--sizes 64K,1M,16M]
//               [--signed-sessions 1,2,4,8,16] [--seconds S] [--json]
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
#include "bench/gateway/figures.h"
#include "bench/gateway/proc_stats.h"
#include "gateway/security/pin_file.h"
#include "protocol/chunk_pool.h"
#include "tests/integration/session_site.h"

namespace {

namespace gw = tevo::gateway::testing;
using tevo::bench::Clock;
using tevo::bench::Seconds;
using namespace std::chrono_literals;

// Login and Request both use this name, so the user a request body names is the one whose session
// carries it.
constexpr const char* kOperator = "OPER01";
constexpr std::size_t kMiB = 1u << 20;
const std::string kZeroId(16, '0');

using tevo::bench::Bound;

// The defaults describe a full run; main overwrites them from the switches and hands Bench a copy.
// Neither list may be empty, since Signed dereferences the smallest and largest element of
// signedSessions.
struct Options {
  std::string only;     // empty: every figure
  int sessions = 1000;  // idle sessions
  int rounds = 0;       // 0: a default per size
  int zipLevel = -1;    // -1: as installed; 0 no compression at either end; 1-9 zlib level
  int chunkThreads = 0; // threads per packet's cipher chunks, gateway and client (0: all)
  std::vector<std::size_t> sizes = {64 * 1024, kMiB, 16 * kMiB};
  std::vector<int> signedSessions = {1, 16};
  double seconds = 5;   // of each signed run
  bool json = false;    // figures as JSON on stdout, the text on stderr
};

// "64K", "1M", "100M" or a byte count; 0 when not a size.
std::size_t ParseSize(const std::string& text) {
  // strtoull leaves end at the first character it did not take: "64K" gives n = 64 and the unit
  // "K", hence 65536. When end has not moved there were no digits. The unit must be a single
  // letter, so "64KB" yields 0.
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  const std::string unit(end);
  if (unit.empty()) return n;
  if (unit == "K" || unit == "k") return n * 1024;
  if (unit == "M" || unit == "m") return n * kMiB;
  return 0;
}

// Splits text at its commas and keeps the items that parse to more than zero; the others are
// dropped silently, so a list of nothing but unreadable items comes back empty.
template <typename T, typename Parse>
std::vector<T> ParseList(const std::string& text, Parse parse) {
  std::vector<T> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    // The last item has no comma after it, so npos is cut back to the length. For "64K,1M" the
    // items start at 0 and 4, then at becomes 7, past the length of 6, and the loop ends.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const T v = parse(text.substr(at, comma - at));
    if (v > 0) out.push_back(v);
    at = comma + 1;
  }
  return out;
}

// Picks the largest unit that divides n exactly, so no name is rounded: 1572864 bytes is "1536
// KiB", not "1 MiB".
std::string SizeName(std::size_t n) {
  if (n >= kMiB && n % kMiB == 0) return std::to_string(n / kMiB) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n / 1024) + " KiB";
  return std::to_string(n) + " B";
}

// Data of n bytes: incompressible (a xorshift stream) or text records that compress as
// settlement files do.
std::string Data(std::size_t n, bool text) {
  std::string s;
  // Both loops run until they reach n and may pass it by part of a record or word; the spare 64
  // bytes hold that excess without a reallocation.
  s.reserve(n + 64);
  if (text) {
    char line[64];
    for (unsigned i = 0; s.size() < n; ++i) {
      // A record is 50 characters, so it fits line with its terminator. Number, code, amount and
      // letter all derive from i: record 1 has 600001, 79.19 and 'S'. The text is therefore the
      // same in each run.
      std::snprintf(line, sizeof line, "%08u,SITE0001,%06u,%12.2f,%c,20261218\r\n", i, 600000 + i % 977,
                    static_cast<double>((i * 7919u) % 1000000u) / 100.0, "BS"[i % 2]);
      s += line;
    }
  } else {
    // The state must not start at zero, because shifts and xors of zero give zero again. The fixed
    // start makes the bytes repeat from run to run.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    while (s.size() < n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
  }
  // Cuts the excess off: for n = 64 two text records make 100 bytes, of which 64 remain.
  s.resize(n);
  return s;
}

// The signing key of the site as the gateway holds it: "ssl\soft\signkey.der" deciphered
// under the PIN.
tevo::crypto::PrivateKey SiteKey(gw::SessionSite& site) {
  // An unreadable or undecipherable file gives an empty key, which the caller has to test with
  // valid().
  const auto file = site.prefix().driveC() / "Tevo2000" / "ssl" / "soft" / "signkey.der";
  const std::string enc = gw::ReadAll(file);
  std::vector<unsigned char> der(enc.size());
  // Goes in as the room in der and is afterwards taken as the number of deciphered bytes, which is
  // what the key is parsed from.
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

// Runs the figures against one site and one TevoGate process. Each part opens its own sessions as
// locals, so they end when it returns, gives 0 or 1, and adds its results to figures_. The return
// value tells whether the measurement could be made; a missed target does not change it.
class Bench {
 public:
  // Must run before the first login, because startThreads_ is the thread count that Idle later
  // waits to see again. out_ reads the member options_, as the parameter has already been moved
  // from.
  Bench(gw::SessionSite& site, pid_t gate, Options options)
      : site_(site),
        gate_(gate),
        options_(std::move(options)),
        out_(options_.json ? stderr : stdout),
        siteCode_(site.site().options().site),
        startThreads_(tevo::bench::StatusValue(gate, "Threads")) {}

  // The body is built once per measurement and sent again for each round, so building it stays out
  // of the timed part. A sigFlag of '1' asks for the signed path, '0' for the plain one.
  std::string Request(const std::string& service, const std::string& data, char sigFlag) const {
    return gw::RequestBody("40", kZeroId, "HALVIK", service, "01", siteCode_, kOperator, data, sigFlag);
  }

  // Gives a null pointer when the login fails. Idle calls it from 16 threads at once, so it must
  // not change any state of Bench.
  std::unique_ptr<gw::TestClient> Login() { return site_.Login(kOperator, site_.operatorPassword()); }

  // One "40" round trip; true when a "0000" "41" came back carrying `expect` as its data.
  // A server connection whose login was still at work is answered "E999" (send it again):
  // the request then goes once more, as a client does.
  static bool RoundTrip(gw::TestClient& c, const std::string& body, const std::string* expect,
                        std::chrono::milliseconds timeout) {
    // Being static, this shares nothing between the threads of Signed, each of which brings its
    // own client. The timeout applies to each Receive, so a trip that is sent twice can wait twice
    // as long.
    if (!c.Send(body)) return false;
    auto reply = c.Receive(timeout);
    // There is one resend only; a second "E999" fails the return-code check below.
    if (reply && reply->retCode() == "E999") {
      if (!c.Send(body)) return false;
      reply = c.Receive(timeout);
    }
    // No reply at all fails without a message, while a wrong one is printed with its type, code
    // and note.
    if (!reply || reply->type() != "41" || reply->retCode() != "0000") {
      if (reply) std::fprintf(stderr, "  reply %s %s %s\n", reply->type().c_str(), reply->retCode().c_str(), reply->note().c_str());
      return false;
    }
    // The data starts at offset 128. The length is tested first because compare throws when its
    // offset lies past the end: 64 expected bytes need a body of at least 192.
    if (expect != nullptr && (reply->body.size() < 128 + expect->size() ||
                              reply->body.compare(128, expect->size(), *expect) != 0))
      return false;
    return true;
  }

  int Throughput() {
    std::fprintf(out_, "\n== Relay throughput of one session (\"40\" -> \"41\", data echoed by halvik-sim)\n");
    // Measured before the login, so the cipher runs do not share the machine with a relay. Both
    // rates are bytes per second.
    const double enc = tevo::bench::RawDesRate(true, 16 * kMiB);
    const double dec = tevo::bench::RawDesRate(false, 16 * kMiB);
    std::fprintf(out_, "raw des-ede-cbc on one core: encipher %.2f MB/s, decipher %.2f MB/s\n", enc / 1e6, dec / 1e6);
    std::fprintf(out_, "compression %s, chunk threads %d (gateway and client)\n",
                 options_.zipLevel < 0 ? "as installed" : options_.zipLevel == 0 ? "off at both ends"
                                                         : ("level " + std::to_string(options_.zipLevel)).c_str(),
                 tevo::protocol::ChunkThreads());
    // RawDesRate gives 0 when the cipher fails, and the limit below divides by both rates.
    if (enc <= 0 || dec <= 0) return 1;
    auto c = Login();
    if (!c) return Fail("operator login failed");
    std::fprintf(out_, "%-8s %-6s %7s %11s %12s %12s %7s %7s\n", "size", "data", "rounds", "round ms", "payload MB/s",
                 "per pass MB/s", "ratio", "target");
    for (std::size_t size : options_.sizes) {
      // Each size is relayed with both kinds of data, since compression shortens the text records
      // but gains nothing on the random bytes.
      for (bool text : {false, true}) {
        const std::string data = Data(size, text);
        const std::string body = Request("BENCHSVC", data, '0');
        // The first trip is untimed: it checks the echoed data and takes any resend after the
        // login. The timed rounds pass nullptr, so the comparison does not count as relay time.
        if (!RoundTrip(*c, body, &data, 600s)) return Fail("relay of " + std::to_string(size) + " bytes failed");
        // Without --rounds the count falls as the size grows: 200 rounds for 64 KiB, 20 for 1 MiB,
        // 4 for 16 MiB and a single one above that.
        const int rounds = options_.rounds > 0 ? options_.rounds
                           : size <= 256 * 1024 ? 200
                           : size <= kMiB       ? 20
                           : size <= 16 * kMiB  ? 4
                                                : 1;
        const auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
          if (!RoundTrip(*c, body, nullptr, 600s)) return Fail("relay round failed");
        const double t = Seconds(Clock::now() - t0) / rounds;
        // Four passes of the session cipher over the body per round trip: the client
        // enciphers, the gateway deciphers, the gateway enciphers the reply, the client
        // deciphers it. The limit is their time one after the other on one core.
        const double bytes = static_cast<double>(body.size());
        // With both rates at 50 MB/s, a body of 1,000,000 bytes gives 0.04 + 0.04 = 0.08 s; a
        // measured round trip of 0.1 s is then a ratio of 0.8. The reply is counted as being as
        // long as the request.
        const double limit = 2 * bytes / enc + 2 * bytes / dec;
        // Several chunk threads can run the cipher in parallel and so reach the one-core limit,
        // which is why 1.0 is asked then and 0.9 with one thread. Up to 64 KiB the fixed cost of a
        // trip weighs more, and 0.6 is enough.
        const double target = size <= 64 * 1024 ? 0.6 : tevo::protocol::ChunkThreads() == 1 ? 0.9 : 1.0;
        std::fprintf(out_, "%-8s %-6s %7d %11.1f %12.2f %12.2f %7.3f %7.2f\n", SizeName(size).c_str(),
                     text ? "text" : "random", rounds, t * 1e3, bytes / t / 1e6, 4 * bytes / t / 1e6, limit / t,
                     target);
        // The ratio is limit over value here, so a higher one is better and the bound is a
        // minimum.
        figures_.Add("relay " + SizeName(size) + (text ? " text" : " random") + ", round trip ms", t * 1e3,
                     limit * 1e3, limit / t, Bound::kAtLeast, target);
      }
    }
    std::fprintf(out_, "ratio = (2 x body/encipher rate + 2 x body/decipher rate) / measured round trip: the four\n"
                       "        cipher passes one after the other on one core against the whole round trip\n");
    return 0;
  }

  int Signed() {
    std::fprintf(out_, "\n== Signed small requests (64 data bytes, SigFlag '1'; signed reply verified by the gateway)\n");
    const tevo::crypto::PrivateKey key = SiteKey(site_);
    if (!key.valid()) return Fail("cannot read the site's signing key");
    // The 128 bytes that precede the data, as in RoundTrip, plus the 64 data bytes sent below, so
    // the key is timed on a message of the same length.
    const int signedLen = 128 + 64;
    const double sign = tevo::bench::SignRate(key, signedLen);
    const double verify = tevo::bench::VerifyRate(key, signedLen);
    // At 1000 signatures and 20000 verifications per second this is 1000 + 50 = 1050 us.
    const double pairUs = 1e6 * (1 / sign + 1 / verify);
    std::fprintf(out_, "site key on one core: sign %.0f/s, verify %.0f/s, sign+verify %.1f us\n", sign, verify,
                 pairUs);
    if (sign <= 0 || verify <= 0) return 1;
    std::fprintf(out_, "%-9s %-8s %10s %12s %12s %16s %12s\n", "sessions", "SigFlag", "requests", "requests/s",
                 "/ sign rate", "gateway CPU us", "/ sign+verify");
    // The unsigned rows show what the same path carries without signing and verifying.
    std::vector<std::pair<int, char>> runs;
    // The signed runs come first, in the order given, then unsigned ones for the fewest and the
    // most sessions. The default list gives 1 and 16 signed, then 1 and 16 unsigned; a list with
    // one count gets one unsigned run.
    for (int n : options_.signedSessions) runs.emplace_back(n, '1');
    const int fewest = *std::min_element(options_.signedSessions.begin(), options_.signedSessions.end());
    const int most = *std::max_element(options_.signedSessions.begin(), options_.signedSessions.end());
    runs.emplace_back(fewest, '0');
    if (most != fewest) runs.emplace_back(most, '0');
    double fewestRate = 0;
    double mostRate = 0;
    const long hz = ::sysconf(_SC_CLK_TCK);
    for (const auto& [sessions, sigFlag] : runs) {
      std::vector<std::unique_ptr<gw::TestClient>> clients;
      for (int i = 0; i < sessions; ++i) {
        clients.push_back(Login());
        if (!clients.back()) return Fail("operator login failed");
      }
      const std::string body = Request("BENCHSIG", Data(64, true), sigFlag);
      // One untimed trip per session, so that a resend after the login falls before the clock and
      // the CPU count start.
      for (auto& c : clients)
        if (!RoundTrip(*c, body, nullptr, 30s)) return Fail("signed request failed");
      std::atomic<long> done{0};
      std::atomic<bool> failed{false};
      std::vector<std::thread> threads;
      const long cpu0 = tevo::bench::CpuTicks(gate_);
      const auto t0 = Clock::now();
      const auto until =
          t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.seconds));
      for (auto& c : clients) {
        // The client pointer is captured by value because c is gone when the loop moves on, while
        // the thread still runs. Everything else taken by reference outlives the join.
        threads.emplace_back([&, client = c.get()] {
          // The deadline is looked at only between trips, so a trip begun in time is finished and
          // counted. That is why the rate divides by the elapsed time taken after the join and not
          // by options_.seconds. One failure stops every thread.
          while (Clock::now() < until && !failed) {
            if (!RoundTrip(*client, body, nullptr, 30s)) failed = true;
            else ++done;
          }
        });
      }
      for (auto& t : threads) t.join();
      const double elapsed = Seconds(Clock::now() - t0);
      const long cpu1 = tevo::bench::CpuTicks(gate_);
      if (failed) return Fail("signed request failed under load");
      const double rate = static_cast<double>(done) / elapsed;
      // Ticks become microseconds per request: 500 ticks at 100 per second over 2500 requests are
      // 2000 us. A run without a finished request gives 0 instead of dividing by zero.
      const double cpuUs = done > 0 ? 1e6 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(hz) /
                                          static_cast<double>(done)
                                    : 0;
      std::fprintf(out_, "%-9d %-8c %10ld %12.0f %12.3f %16.1f %12.2f\n", sessions, sigFlag, done.load(), rate,
                   rate / sign, cpuUs, cpuUs / pairUs);
      const std::string what = std::to_string(sessions) + (sessions == 1 ? " session" : " sessions");
      if (sigFlag == '1') {
        // The sign rate is that of one core, so with several sessions this ratio may pass 1; it
        // carries no target. The CPU figure does, at most twice the cost of one signature and one
        // verification.
        figures_.Add("signed requests/s, " + what, rate, sign, rate / sign);
        figures_.Add("gateway CPU us per signed request, " + what, cpuUs, pairUs, cpuUs / pairUs, Bound::kAtMost, 2.0);
        if (sessions == fewest) fewestRate = rate;
        if (sessions == most) mostRate = rate;
      } else {
        figures_.Add("unsigned requests/s, " + what, rate, sign, rate / sign);
        figures_.Add("gateway CPU us per unsigned request, " + what, cpuUs, pairUs, cpuUs / pairUs);
      }
    }
    if (most != fewest && fewestRate > 0) {
      std::fprintf(out_, "signed rate over %d sessions / over %d: %.2f (target >= %.0f x for 16 / 1)\n", most, fewest,
                   mostRate / fewestRate, 8.0);
      // The limit column holds the rate of the fewest sessions: 300/s for one and 2700/s for 16
      // give 9.0 against the 8.0 asked. Other pairs of counts are listed without a target, as the
      // factor of 8 is meant for 16 against 1.
      figures_.Add("signed requests/s, " + std::to_string(most) + " / " + std::to_string(fewest) + " sessions",
                   mostRate, fewestRate, mostRate / fewestRate,
                   most >= 16 && fewest == 1 ? Bound::kAtLeast : Bound::kNone, 8.0);
    }
    // Two signatures and two verifications in a row: at 1000/s and 20000/s they take 2.1 ms, so
    // about 476 requests per second.
    const double serial = 1 / (2 / sign + 2 / verify);
    std::fprintf(out_, "Each request is signed and its reply verified by the gateway, and verified and its reply signed\n"
                       "by halvik-sim, one after the other: one session can reach at most %.0f/s at these rates.\n"
                       "target: gateway CPU per signed request at most 2 x (sign + verify) of the same key\n",
                 serial);
    return 0;
  }

  int Idle() {
    const int n = options_.sessions;
    std::fprintf(out_, "\n== %d logged-in idle sessions\n", n);
    // Sessions of earlier figures end first, so that the baseline holds none of them.
    gw::WaitFor([&] { return tevo::bench::StatusValue(gate_, "Threads") <= startThreads_; }, 30s);
    // The wait above gives up after 30 s, and the baseline is then taken as it stands.
    const long rss0 = tevo::bench::StatusValue(gate_, "VmRSS");
    const long threads0 = tevo::bench::StatusValue(gate_, "Threads");
    // Sized in full beforehand, so that each worker writes a slot of its own and the vector never
    // moves under the others. The sessions stay open until the function returns, through the idle
    // measurement too.
    std::vector<std::unique_ptr<gw::TestClient>> clients(static_cast<std::size_t>(n));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    const auto t0 = Clock::now();
    for (int w = 0; w < 16; ++w) {
      workers.emplace_back([&] {
        // The atomic increment hands out each index once, without a lock; a worker ends when it
        // draws one of n or more.
        for (int i = next++; i < n; i = next++) {
          clients[static_cast<std::size_t>(i)] = Login();
          if (!clients[static_cast<std::size_t>(i)]) ++failed;
        }
      });
    }
    for (auto& t : workers) t.join();
    const double loginSeconds = Seconds(Clock::now() - t0);
    if (failed > 0) return Fail(std::to_string(failed.load()) + " of the logins failed");
    std::fprintf(out_, "%d logins in %.1f s (16 at a time)\n", n, loginSeconds);
    // Let the login threads end and the sessions settle into their wait.
    gw::WaitFor([&] { return tevo::bench::StatusValue(gate_, "Threads") <= threads0 + n; }, 30s);
    std::this_thread::sleep_for(2s);
    const long rss1 = tevo::bench::StatusValue(gate_, "VmRSS");
    const long threads1 = tevo::bench::StatusValue(gate_, "Threads");
    std::fprintf(out_, "TevoGate VmRSS %ld KiB before, %ld KiB after; threads %ld -> %ld\n", rss0, rss1, threads0, threads1);
    // A growth from 20000 to 170000 KiB over 1000 sessions is 150 KiB each, a ratio of 0.75 to the
    // limit of 200. n is at least 1, as main sees to.
    const double perSession = static_cast<double>(rss1 - rss0) / n;
    std::fprintf(out_, "resident memory per session: %.1f KiB (target < 200 KiB)\n", perSession);
    figures_.Add("resident KiB per idle session", perSession, 200, perSession / 200, Bound::kAtMost, 1.0);

    const long hz = ::sysconf(_SC_CLK_TCK);
    const long cpu0 = tevo::bench::CpuTicks(gate_);
    const long sw0 = tevo::bench::ContextSwitches(gate_);
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const long cpu1 = tevo::bench::CpuTicks(gate_);
    const long sw1 = tevo::bench::ContextSwitches(gate_);
    // Measured instead of taken as 10 s, because ContextSwitches opens a status file for every
    // thread and that takes time of its own.
    const double wall = Seconds(Clock::now() - w0);
    const double cpu = static_cast<double>(cpu1 - cpu0) / static_cast<double>(hz);
    std::fprintf(out_, "CPU while idle: %.2f s of CPU in %.1f s (%.2f%% of one core); %ld wake-ups, %.1f per session per 10 s\n",
                cpu, wall, 100 * cpu / wall, sw1 - sw0, static_cast<double>(sw1 - sw0) / n * 10 / wall);
    std::fprintf(out_, "(each session waits in one poll of 5 s: 2 wake-ups per session per 10 s without busy waiting)\n");
    // Scaled to one session and 10 s: 2100 switches of 1000 sessions in 10.5 s are 2.0. The target
    // of 1.5 times the limit allows up to 3.
    const double wakeUps = static_cast<double>(sw1 - sw0) / n * 10 / wall;
    figures_.Add("wake-ups per idle session per 10 s", wakeUps, 2, wakeUps / 2, Bound::kAtMost, 1.5);
    figures_.Add("CPU % of one core, idle sessions", 100 * cpu / wall, 100, cpu / wall);
    return 0;
  }

  int Peak() {
    std::fprintf(out_, "\n== Peak resident memory of TevoGate relaying one 100 MiB message\n");
    auto c = Login();
    if (!c) return Fail("operator login failed");
    // Random bytes, so that compression cannot shrink the message and flatter the peak.
    const std::string data = Data(100 * kMiB, false);
    const std::string body = Request("BENCHBIG", data, '0');
    const long rss0 = tevo::bench::StatusValue(gate_, "VmRSS");
    // Reset after the login and before the request, so that hwm1 covers the relay alone; an
    // earlier, higher peak would otherwise stand.
    if (!tevo::bench::ResetPeak(gate_)) return Fail("cannot reset VmHWM of TevoGate");
    const long hwm0 = tevo::bench::StatusValue(gate_, "VmHWM");
    const auto t0 = Clock::now();
    // The echo is compared in this process, so the copies held here do not count towards the
    // gateway's memory.
    if (!RoundTrip(*c, body, &data, 600s)) return Fail("relay of 100 MiB failed");
    const double t = Seconds(Clock::now() - t0);
    const long hwm1 = tevo::bench::StatusValue(gate_, "VmHWM");
    std::fprintf(out_, "round trip %.1f s; VmRSS before %ld KiB; VmHWM after reset %ld KiB, during the relay %ld KiB "
                "(%.1f MiB; must stay under 64 MiB)\n",
                t, rss0, hwm0, hwm1, static_cast<double>(hwm1) / 1024);
    const double peakMiB = static_cast<double>(hwm1) / 1024;
    figures_.Add("peak VmHWM MiB relaying 100 MiB", peakMiB, 64, peakMiB / 64, Bound::kAtMost, 1.0);
    return 0;
  }

  bool Wants(const char* part) const { return options_.only.empty() || options_.only == part; }
  const tevo::bench::Figures& figures() const { return figures_; }

 private:
  // Returns 1 so that a part can report and leave in one statement. It writes to stderr in either
  // output mode, which keeps stdout free for the JSON.
  static int Fail(const std::string& what) {
    std::fprintf(stderr, "bench_relay: %s\n", what.c_str());
    return 1;
  }

  // Only a reference, so the site must outlive the bench; main declares it first.
  gw::SessionSite& site_;
  pid_t gate_;
  Options options_;
  std::FILE* out_;  // the text of the figures
  std::string siteCode_;
  long startThreads_;  // threads of the gateway before any session
  tevo::bench::Figures figures_;
};

}  // namespace

// Exits with 2 for a bad command line, 1 when the site or a measurement fails, and 0 otherwise.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string v = hasValue ? argv[i + 1] : "";
    if (a == "--json") {
      options.json = true;
      continue;
    }
    if (!hasValue) {
      std::fprintf(stderr, "bench_relay: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    // atoi gives 0 for text that is no number, and the clamps turn that into the lowest allowed
    // value: "--sessions x" means 1. They also keep the defaults 0 for rounds and -1 for zipLevel
    // apart from anything a switch can set.
    if (a == "--only") options.only = v;
    else if (a == "--sessions") options.sessions = std::max(1, std::atoi(v.c_str()));
    else if (a == "--rounds") options.rounds = std::max(1, std::atoi(v.c_str()));
    else if (a == "--zip") options.zipLevel = std::clamp(std::atoi(v.c_str()), 0, 9);
    else if (a == "--chunk-threads") options.chunkThreads = std::max(0, std::atoi(v.c_str()));
    else if (a == "--seconds") options.seconds = std::max(0.5, std::atof(v.c_str()));
    else if (a == "--sizes") options.sizes = ParseList<std::size_t>(v, ParseSize);
    else if (a == "--signed-sessions")
      options.signedSessions = ParseList<int>(v, [](const std::string& t) { return std::atoi(t.c_str()); });
    else {
      std::fprintf(stderr, "bench_relay: unknown switch %s\n", a.c_str());
      return 2;
    }
  }
  if (options.sizes.empty() || options.signedSessions.empty()) {
    std::fprintf(stderr, "bench_relay: --sizes and --signed-sessions need at least one value\n");
    return 2;
  }
  std::FILE* out = options.json ? stderr : stdout;
  // Every idle session holds a client socket and one TLS connection per central server;
  // the children take the raised limit with them.
  rlimit nofile{};
  // Has to come before the site is built, because a child process inherits the limit in force when
  // it is started.
  if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
    nofile.rlim_cur = nofile.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &nofile);
  }
  std::fprintf(out, "bench_relay: %u CPUs, open-file limit %llu\n", std::thread::hardware_concurrency(),
               static_cast<unsigned long long>(nofile.rlim_cur));

  // The client's chunk threads here, the gateway's and its compression in its registry
  // before it starts.
  tevo::protocol::SetChunkThreads(options.chunkThreads);
  gw::SessionSite site([&](gw::SessionSite& s) {
    std::string error;
    // With the defaults nothing is written and the installed values stay in force. The second
    // value is set only if the first gave no error.
    if (options.chunkThreads > 0) error = s.SetRegistryDword("ChunkThreads", options.chunkThreads);
    if (error.empty() && options.zipLevel >= 0) error = s.SetRegistryDword("ZipLevel", options.zipLevel);
    return error;
  });
  if (!site.ok()) {
    std::fprintf(stderr, "bench_relay: no site: %s\n", site.error().c_str());
    return 1;
  }
  if (options.zipLevel >= 0) {
    // The central side gets the level over its control channel, so that both ends agree; an answer
    // that does not begin with "ok" ends the run before anything is measured.
    const std::string answer = site.Control("zip " + std::to_string(options.zipLevel));
    if (answer.rfind("ok", 0) != 0) {
      std::fprintf(stderr, "bench_relay: halvik-sim zip level: %s\n", answer.c_str());
      return 1;
    }
  }
  const pid_t gate = tevo::bench::FindChild("TevoGate");
  if (gate <= 0) {
    std::fprintf(stderr, "bench_relay: TevoGate process not found\n");
    return 1;
  }
  std::fprintf(out, "TevoGate pid %d, halvik-sim and the site in %s\n", static_cast<int>(gate),
               site.prefix().dir().c_str());

  Bench bench(site, gate, options);
  int rc = 0;
  // The peak first, while the gateway has seen nothing else.
  if (bench.Wants("peak")) rc |= bench.Peak();
  // The results are joined with |=, so a part that fails does not keep the later ones from running
  // but still makes the exit code 1.
  if (bench.Wants("relay")) rc |= bench.Throughput();
  if (bench.Wants("signed")) rc |= bench.Signed();
  if (bench.Wants("idle")) rc |= bench.Idle();
  // Figures that a part added before it failed are printed as well.
  if (options.json) bench.figures().PrintJson(stdout);
  std::fflush(stdout);
  return rc;
}
