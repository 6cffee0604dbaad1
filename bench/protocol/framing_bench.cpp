// Packets per second of framing plus enciphering (a clear packet put in its spill buffer
// with its header, then enciphered chunk by chunk into a new one) for 64 KiB, 1 MiB and
// 16 MiB bodies, beside the raw rate of two-key triple DES (EVP des-ede-cbc, one call over
// the same bytes) measured in the same run. Prints the ratio of the two byte rates.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "protocol/diri_buf.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"

namespace {

using tevo::protocol::DiriBuf;
using tevo::protocol::SessionKey;
using tevo::protocol::TXB_LEN;

const SessionKey kKey = {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16};

std::vector<unsigned char> Body(std::size_t n) {
  std::vector<unsigned char> body(n);
  for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<unsigned char>(i * 131 + 7);
  return body;
}

void FramingAndEncipher(benchmark::State& state) {
  const auto bodyLen = static_cast<std::size_t>(state.range(0));
  const auto body = Body(bodyLen);
  unsigned char head[TXB_LEN];
  tevo::protocol::EncodePacketHeader(tevo::protocol::ClearHeader(static_cast<std::uint32_t>(bodyLen)), head);
  const int total = static_cast<int>(TXB_LEN + bodyLen);
  for (auto _ : state) {
    DiriBuf slot;
    if (slot.SetSize(total) != total || slot.MemcpyToDiri(0, head, TXB_LEN) != TXB_LEN ||
        slot.MemcpyToDiri(TXB_LEN, body.data(), static_cast<int>(bodyLen)) != static_cast<int>(bodyLen) ||
        tevo::protocol::EncipherPacket(slot, kKey) != 1) {
      state.SkipWithError("framing or enciphering failed");
      break;
    }
    benchmark::DoNotOptimize(slot.GetSize());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodyLen));
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void RawDesEdeCbc(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto body = Body(n);
  std::vector<unsigned char> out(n + 8);
  const unsigned char iv[8] = {};
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0, fin = 0;
    if (!cipher || !ctx || EVP_EncryptInit_ex2(ctx, cipher, kKey.data(), iv, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &len, body.data(), static_cast<int>(n)) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + len, &fin) != 1) {
      state.SkipWithError("des-ede-cbc failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

constexpr std::int64_t kSizes[] = {64 << 10, 1 << 20, 16 << 20};

// Keeps each run's byte rate so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-12s %14s %14s %8s\n", "body", "framed MB/s", "raw 3DES MB/s", "ratio");
    for (std::int64_t size : kSizes) {
      char framedName[64], rawName[64];
      std::snprintf(framedName, sizeof framedName, "FramingAndEncipher/%lld", static_cast<long long>(size));
      std::snprintf(rawName, sizeof rawName, "RawDesEdeCbc/%lld", static_cast<long long>(size));
      const auto framed = rates_.find(framedName);
      const auto raw = rates_.find(rawName);
      if (framed == rates_.end() || raw == rates_.end()) continue;
      std::printf("%-12lld %14.2f %14.2f %8.3f\n", static_cast<long long>(size),
                  framed->second / 1e6, raw->second / 1e6, framed->second / raw->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(RawDesEdeCbc)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(FramingAndEncipher)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Spill files go to a private temporary folder, the current directory of the run.
  std::string dir = (std::filesystem::temp_directory_path() / "tevo-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  setenv("TEVO_PREFIX", dir.c_str(), 1);
  std::filesystem::current_path(dir);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
