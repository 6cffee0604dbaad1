// bench_transfer: a 64 MiB file downloaded and uploaded through TevoGate with the client
// library's whole-file calls (block loop, adaptive block sizes, digest check), against the
// limit of the path measured in the same run.
//
// A block crosses the session cipher twice: the gateway enciphers a download block and the
// client deciphers it; the client enciphers an upload block and the gateway deciphers it.
// limit time = body / raw encipher rate + body / raw decipher rate (EVP des-ede-cbc, one
// call over 16 MiB, on one core, as bench_relay counts it); ratio = limit time / measured.
//
//     bench_transfer [--mib N] [--rounds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/gateway/crypto_limits.h"
#include "tests/integration/session_site.h"
#include "tobrin/share_class.h"

namespace {

using tevo::bench::Clock;
using tevo::bench::Seconds;

constexpr std::size_t kMiB = 1024 * 1024;

struct Figures {
  double seconds = 0;
  int block = 0;
  bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 64;
  int rounds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const std::size_t body = mib * kMiB;
  tevo::gateway::testing::SessionSite site;
  if (!site.ok()) {
    std::fprintf(stderr, "bench_transfer: site: %s\n", site.error().c_str());
    return 1;
  }
  const auto area = site.site().simDir() / "sites" / "SITE0001" / "files" / "FTP_A_QS" / "00000001";
  std::filesystem::create_directories(area);
  const auto work = site.site().OutDir("bench");
  {
    std::mt19937_64 gen(42);
    std::ofstream out(area / "bench.bin", std::ios::binary);
    std::string chunk(kMiB, '\0');
    for (std::size_t m = 0; m < mib; ++m) {
      for (std::size_t i = 0; i < kMiB; i += 8) {
        const auto v = gen();
        std::memcpy(chunk.data() + i, &v, 8);
      }
      out << chunk;
    }
  }

  tevo::client::ShareClass s;
  s.m_bShowMsg = 0;
  s.m_strIpAddress = "127.0.0.1";
  s.m_nPort = site.site().gatePort();
  s.m_strProductId = "BENCHPRG";
  s.m_TransIdList.m_nBatchSize = 1000;
  if (s.DoLogin("OPER01", site.operatorPassword().c_str()) != 1) {
    std::fprintf(stderr, "bench_transfer: login: %s\n", s.m_strErrMsg.c_str());
    return 1;
  }

  const double enc = tevo::bench::RawDesRate(true, 16 * kMiB);
  const double dec = tevo::bench::RawDesRate(false, 16 * kMiB);
  const double limit = static_cast<double>(body) / enc + static_cast<double>(body) / dec;
  std::printf("raw des-ede-cbc on one core: encipher %.2f MB/s, decipher %.2f MB/s\n", enc / 1e6, dec / 1e6);
  std::printf("limit for %zu MiB (one encipher + one decipher pass): %.2f s\n", mib, limit);

  // The fixed cost of one transfer request: listings of one small directory.
  {
    constexpr int kLists = 200;
    const auto t0 = Clock::now();
    int ok = 0;
    for (int i = 0; i < kLists; ++i) ok += s.DoDir("00000001", 0) != 0 ? 1 : 0;
    std::printf("one listing request (no data): %.2f ms per round trip (%d of %d answered)\n",
                Seconds(Clock::now() - t0) * 1000.0 / kLists, ok, kLists);
  }

  const auto local = work / "copy.bin";
  for (int r = 0; r < rounds; ++r) {
    Figures down, up;
    std::filesystem::remove(local);
    std::filesystem::remove(local.string() + ".part");
    auto t0 = Clock::now();
    down.ok = s.DownloadFile(local.c_str(), "00000001\\bench.bin", 0) == 1;
    down.seconds = Seconds(Clock::now() - t0);
    down.block = s.m_nRecvBlock;
    if (!down.ok) std::fprintf(stderr, "download failed: %s\n", s.m_strErrMsg.c_str());
    t0 = Clock::now();
    up.ok = s.UploadFile(local.c_str(), "00000001\\bench-up.bin", 0) == 1;
    up.seconds = Seconds(Clock::now() - t0);
    up.block = s.m_nSendBlock;
    if (!up.ok) std::fprintf(stderr, "upload failed: %s\n", s.m_strErrMsg.c_str());
    std::printf("round %d: download %.2f s (%.2f MB/s, ratio %.2f, block settled at %d K)%s\n", r + 1, down.seconds,
                static_cast<double>(body) / down.seconds / 1e6, limit / down.seconds, down.block / 1024,
                down.ok ? "" : " FAILED");
    std::printf("round %d: upload   %.2f s (%.2f MB/s, ratio %.2f, block settled at %d K)%s\n", r + 1, up.seconds,
                static_cast<double>(body) / up.seconds / 1e6, limit / up.seconds, up.block / 1024,
                up.ok ? "" : " FAILED");
  }
  s.DoLogoff();
  return 0;
}
