#pragma once
// The signature log: two files per day under "<GatePath>Log\", "<yyyymmdd>SigData.dat"
// holding each verified message (type, head and data) followed by its 128-byte signature,
// and "<yyyymmdd>SigIndex.dat" with one 57-byte text record per message saying where its
// entry lies in the data file. The manager reads both while the gateway appends.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fileutil.h"
#include "platform/mutex.h"
#include "protocol/diri_buf.h"
#include "protocol/log_files.h"

namespace tevo::gateway {

inline constexpr int kSigIndexRecordLen = static_cast<int>(protocol::sigindex::kRecordLen);
inline constexpr int kSigIndexTimeLen = static_cast<int>(protocol::sigindex::kTimeLen);
inline constexpr int kSigIndexTransIdLen = static_cast<int>(protocol::sigindex::kTransIdLen);
inline constexpr int kSigIndexNumberLen = static_cast<int>(protocol::sigindex::kNumberLen);
inline constexpr long long kSigIndexNumberMax = 999999999;  // what "%09d" holds in 9 digits

// One message to be logged: its first `len` bytes (MSGHEAD_LEN + DataSize) at `pos` of a
// spill buffer, and its signature.
struct SigLogEntry {
  const protocol::DiriBuf* message = nullptr;
  int pos = 0;
  int len = 0;
  const unsigned char* signature = nullptr;  // SIG_LEN bytes
  std::string_view transId;                  // the head's TransId, cut or padded to 16
  std::uint32_t certIndex = 0;               // signer certificate's serialIndex (< 10^9)
};

// One index record, parsed.
struct SigIndexRecord {
  std::string time;         // "%04d%02d%02d%02d%02d%02d"
  std::string transId;      // 16 characters
  long long certIndex = 0;  // 9 digits
  long long offset = 0;     // of the entry in the day's SigData.dat
  long long length = 0;     // of the entry: MSGHEAD_LEN + DataSize + SIG_LEN
};

// The 57 bytes of a record; false when a number does not fit its nine digits.
bool FormatSigIndexRecord(const SigIndexRecord& record, char (&out)[kSigIndexRecordLen]);
// Parses 57 bytes; false when a number field is not nine digits.
bool ParseSigIndexRecord(std::string_view raw, SigIndexRecord& record);

// "%sLog\%sSigData.dat" and "%sLog\%sSigIndex.dat" with GatePath and the day (yyyymmdd).
std::string SigDataName(std::string_view gatePath, std::string_view day);
std::string SigIndexName(std::string_view gatePath, std::string_view day);

// A day's log file kept open, with the identity (device, inode) it had when opened: a
// path that still leads to that identity is still the open file.
struct SigLogFile {
  platform::fileutil::UniqueFd fd;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  void reset() {
    fd.reset();
    dev = ino = 0;
  }
};

class SigLog {
 public:
  using Clock = std::function<std::time_t()>;

  // gatePath is GatePath as configured ("c:\Tevo2000\"); clock gives the time (tests).
  explicit SigLog(
      std::string gatePath = {}, Clock clock = [] { return std::time(nullptr); });
  SigLog(const SigLog&) = delete;
  SigLog& operator=(const SigLog&) = delete;

  void SetGatePath(std::string gatePath) EXCLUDES(lock_);
  std::string GatePath() const EXCLUDES(lock_);

  // Under SigLogLock, takes the time once and appends the entry to the day's data file,
  // then its index record to the day's index file (data first, so an index record never
  // points at bytes that were not written). 1 both written; 0 not logged: a file that cannot be opened is skipped silently,
  // a failed or oversized write is logged; either way what was written of the entry is
  // taken back, so no index record is written without its data nor points past it.
  int Append(const SigLogEntry& entry) EXCLUDES(lock_);

  // verify() (1 = valid signature; run before SigLogLock is taken), then, only for a valid
  // signature, Append. Returns verify()'s result; *logged (optional) tells whether Append
  // wrote.
  int VerifyAndAppend(const SigLogEntry& entry, const std::function<int()>& verify,
                      bool* logged = nullptr) EXCLUDES(lock_);

 private:
  int AppendLocked(const SigLogEntry& entry) REQUIRES(lock_);

  const Clock clock_;
  // SigLogLock: one lock for both files of all days.
  mutable platform::Mutex lock_;
  std::string gatePath_ GUARDED_BY(lock_);
  std::string mappedData_ GUARDED_BY(lock_);   // the day's data file name mapped below
  std::string nativeData_ GUARDED_BY(lock_);   // its native path
  std::string nativeIndex_ GUARDED_BY(lock_);  // the index file's native path
  SigLogFile dataFd_ GUARDED_BY(lock_);   // the day's data file, kept open
  SigLogFile indexFd_ GUARDED_BY(lock_);  // the day's index file, kept open
};

// The gateway's one signature log, process-wide. Start-up sets its GatePath
// (GateSigLog().SetGatePath(config.GatePath)) before any session runs.
SigLog& GateSigLog();

}  // namespace tevo::gateway
