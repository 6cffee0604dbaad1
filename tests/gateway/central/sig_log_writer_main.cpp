// The signature log's writer for its kill test: logs the numbered entries FIRST, FIRST+1,
// ... through SigLog's VerifyAndAppend, as a session's signed path does, until it is
// killed. After each entry is logged the count of whole entries goes into the 8-byte
// ACKFILE (a shared mapping, so it survives the kill); READYFD gets one byte after the
// first entry.
//   tevo_test_sig_log_writer GATEPATH FIRST ACKFILE READYFD
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/central/sig_log.h"
#include "tests/gateway/central/sig_log_messages.h"
#include "tests/support/ack_counter.h"

int main(int argc, char** argv) {
  using namespace tevo::gateway;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s GATEPATH FIRST ACKFILE READYFD\n", argv[0]);
    return 2;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const long long first = std::atoll(argv[2]);
  long long* acked = tevo::testing::MapAckCounter(argv[3]);
  if (acked == nullptr) return 2;
  const int readyFd = std::atoi(argv[4]);

  SigLog log(argv[1], [] { return sig_entries::kNumberedTime; });
  for (long long n = first;; ++n) {
    const sig_entries::Message m(sig_entries::TransIdOf(static_cast<int>(n)), sig_entries::NumberedDataLen(n));
    bool logged = false;
    if (log.VerifyAndAppend(m.Entry(static_cast<std::uint32_t>(n)), [] { return 1; }, &logged) != 1 || !logged) {
      std::fprintf(stderr, "entry %lld was not logged\n", n);
      return 1;
    }
    __atomic_store_n(acked, n + 1, __ATOMIC_SEQ_CST);
    if (n == first && ::write(readyFd, "r", 1) != 1) return 1;
  }
}
