#include "gateway/central/sig_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "gateway/central/sign_texts.h"
#include "platform/fileutil.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/msg_head.h"
#include "protocol/scratch_area.h"
#include "protocol/texts.h"

namespace tevo::gateway {
namespace {

using platform::LogText;
using platform::fileutil::UniqueFd;

constexpr int kDayLen = 8;

// "%04d%02d%02d%02d%02d%02d" of t in local time.
std::string TimeStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // The remainders bound each field to its width, so the stamp stays at the 14 characters the
  // index record reserves.
  std::snprintf(buf, sizeof buf, sign_text::kTimeStampFormat, (tm.tm_year + 1900) % 10000,
                (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100,
                tm.tm_sec % 100);
  return buf;
}

// A day's file name: "%sLog\%s<name>" with GatePath and the day.
template <const char* kFormat>
std::string FormatName(std::string_view gatePath, std::string_view day) {
  // A string_view need not end in a null character, which %s requires, hence the copies.
  const std::string path(gatePath);
  const std::string d(day);
  char buf[1024];
  std::snprintf(buf, sizeof buf, kFormat, path.c_str(), d.c_str());
  return buf;
}

// Opens a log file (native path) for appending in binary mode; invalid when it cannot be
// opened.
UniqueFd OpenForAppend(const std::string& native) {
  // With O_APPEND each write lands at the current end of the file, also after a failed entry has
  // been cut off.
  return UniqueFd(::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

bool WriteBytes(int fd, const unsigned char* data, std::size_t n) {
  return platform::fileutil::WriteAll(fd, std::string_view(reinterpret_cast<const char*>(data), n));
}

// Size of an open file, or -1.
long long SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The open file of a day's log, opened again when it is not open or its name no longer
// leads to it (deleted or moved away while open: the records would go with it). *size is
// the file's size then, or -1.
bool KeepOpen(UniqueFd& fd, const std::string& native, long long* size) {
  struct stat open {};
  if (fd.valid()) {
    struct stat named {};
    if (::fstat(fd.get(), &open) == 0 && ::stat(native.c_str(), &named) == 0 &&
        open.st_ino == named.st_ino && open.st_dev == named.st_dev) {
      *size = static_cast<long long>(open.st_size);
      return true;
    }
    fd.reset();
  }
  fd = OpenForAppend(native);
  if (!fd.valid()) return false;
  *size = SizeOf(fd.get());
  return true;
}

// Writes a and then b, in one call where the file takes them whole.
bool WriteBoth(int fd, const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb) {
  iovec iov[2] = {{const_cast<unsigned char*>(a), na}, {const_cast<unsigned char*>(b), nb}};
  int first = 0;
  while (first < 2) {
    const ssize_t n = ::writev(fd, iov + first, 2 - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    while (first < 2 && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (first < 2) {
      iov[first].iov_base = static_cast<unsigned char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  return true;
}

// Writes the message bytes of entry, then its signature.
bool WriteEntry(int fd, const SigLogEntry& e) {
  if (e.len > 0) {
    if (const unsigned char* mem = e.message->GetData()) {
      if (e.pos < 0 || e.pos > e.message->GetSize() - e.len) return false;
      return WriteBoth(fd, mem + e.pos, static_cast<std::size_t>(e.len), e.signature, protocol::SIG_LEN);
    } else {
      protocol::ScratchArea area = protocol::AllocScratch();
      if (!area) {
        LogText("%s", protocol::text::kLogNoMemory);
        return false;
      }
      for (int done = 0; done < e.len;) {
        const int piece = std::min(e.len - done, protocol::kScratchSize);
        if (e.message->DiriToMemcpy(area.get(), e.pos + done, piece) != piece) return false;
        if (!WriteBytes(fd, area.get(), static_cast<std::size_t>(piece))) return false;
        done += piece;
      }
    }
  }
  return WriteBytes(fd, e.signature, protocol::SIG_LEN);
}

// Takes a failed append back to the size the file had before it.
void TakeBack(int fd, long long size) {
  // A negative size means the earlier length is unknown, so nothing is cut.
  if (size >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // A device or a file that cannot be cut keeps its bytes; no index points at them.
  }
}

// A data file opened anew of size `size` may end in an entry that a crash cut short: no
// index record names it, and the next entry would not follow the last one named. Such a
// tail is cut off (logged). Without an index record the data is kept: it cannot be told
// from a log whose index went away. The data file's size afterwards.
long long CutUnindexedTail(int data, long long size, const std::string& nativeIndex, const std::string& dataName) {
  const UniqueFd index(::open(nativeIndex.c_str(), O_RDONLY | O_CLOEXEC));
  const long long indexSize = index.valid() ? SizeOf(index.get()) : -1;
  const long long whole = indexSize - indexSize % kSigIndexRecordLen;
  char raw[kSigIndexRecordLen];
  SigIndexRecord last;
  if (whole <= 0 || ::pread(index.get(), raw, sizeof raw, static_cast<off_t>(whole - kSigIndexRecordLen)) !=
                        static_cast<ssize_t>(sizeof raw) ||
      !ParseSigIndexRecord(std::string_view(raw, sizeof raw), last))
    return size;
  const long long end = last.offset + last.length;
  if (end >= size || ::ftruncate(data, static_cast<off_t>(end)) != 0) return size;
  LogText(sign_text::kSigDataTailCut, dataName.c_str(), size - end);
  return end;
}

}  // namespace

bool FormatSigIndexRecord(const SigIndexRecord& r, char (&out)[kSigIndexRecordLen]) {
  if (r.offset < 0 || r.offset > kSigIndexNumberMax || r.length < 0 ||
      r.length > kSigIndexNumberMax)
    return false;
  // Spaces fill the record first, so a short time or transId is padded and no null characters
  // reach the file.
  std::memset(out, ' ', sizeof out);
  std::memcpy(out, r.time.data(), std::min<std::size_t>(r.time.size(), kSigIndexTimeLen));
  std::memcpy(out + kSigIndexTimeLen, r.transId.data(),
              std::min<std::size_t>(r.transId.size(), kSigIndexTransIdLen));
  char num[3][16];
  // A failure here leaves out partly filled; its content counts only when the result is true.
  if (r.certIndex < 0 || r.certIndex > kSigIndexNumberMax) return false;
  std::snprintf(num[0], sizeof num[0], sign_text::kIndexNumberFormat,
                static_cast<int>(r.certIndex));
  std::snprintf(num[1], sizeof num[1], sign_text::kIndexNumberFormat, static_cast<int>(r.offset));
  std::snprintf(num[2], sizeof num[2], sign_text::kIndexNumberFormat, static_cast<int>(r.length));
  constexpr int at = kSigIndexTimeLen + kSigIndexTransIdLen;
  // The numbers start at 14 + 16 = 30, then 39 and 48, and end at 57. Copying nine bytes leaves
  // out each terminating null.
  for (int i = 0; i < 3; ++i)
    std::memcpy(out + at + i * kSigIndexNumberLen, num[i], kSigIndexNumberLen);
  return true;
}

bool ParseSigIndexRecord(std::string_view raw, SigIndexRecord& r) {
  // Longer input is accepted, but only its first 57 bytes are read.
  if (raw.size() < static_cast<std::size_t>(kSigIndexRecordLen)) return false;
  constexpr std::size_t at = kSigIndexTimeLen + kSigIndexTransIdLen;
  long long value[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < kSigIndexNumberLen; ++k) {
      const char c = raw[at + i * kSigIndexNumberLen + k];
      if (c < '0' || c > '9') return false;
      // Nine digits give at most 999999999, so the sum cannot overflow; "000000428" becomes 428.
      value[i] = value[i] * 10 + (c - '0');
    }
  }
  // r is changed only after all three numbers have parsed, so a refused record leaves it as it
  // was.
  r.time.assign(raw.substr(0, kSigIndexTimeLen));
  r.transId.assign(raw.substr(kSigIndexTimeLen, kSigIndexTransIdLen));
  r.certIndex = value[0];
  r.offset = value[1];
  r.length = value[2];
  return true;
}

std::string SigDataName(std::string_view gatePath, std::string_view day) {
  return FormatName<sign_text::kSigDataFormat>(gatePath, day);
}

std::string SigIndexName(std::string_view gatePath, std::string_view day) {
  return FormatName<sign_text::kSigIndexFormat>(gatePath, day);
}

SigLog::SigLog(std::string gatePath, Clock clock)
    : clock_(std::move(clock)), gatePath_(std::move(gatePath)) {}

void SigLog::SetGatePath(std::string gatePath) {
  platform::MutexLock hold(lock_);
  gatePath_ = std::move(gatePath);
  mappedData_.clear();
  dataFd_.reset();
  indexFd_.reset();
}

std::string SigLog::GatePath() const {
  platform::MutexLock hold(lock_);
  return gatePath_;
}

int SigLog::Append(const SigLogEntry& e) {
  platform::MutexLock hold(lock_);
  return AppendLocked(e);
}

int SigLog::AppendLocked(const SigLogEntry& e) {
  if (e.message == nullptr || e.signature == nullptr || e.len < 0) return 0;
  // One time for both files, so the entry and its record land in the same day.
  const std::string stamp = TimeStamp(clock_());
  const std::string_view day = std::string_view(stamp).substr(0, kDayLen);
  const std::string dataName = SigDataName(gatePath_, day);
  const std::string indexName = SigIndexName(gatePath_, day);
  // The day's two files are mapped to native paths once, not for every entry.
  if (dataName != mappedData_) {
    mappedData_ = dataName;
    nativeData_ = platform::NativePathString(dataName);
    nativeIndex_ = platform::NativePathString(indexName);
    dataFd_.reset();
    indexFd_.reset();
  }

  // The day's files stay open from one entry to the next.
  long long offset = -1;
  const bool wasOpen = dataFd_.valid();
  if (!KeepOpen(dataFd_, nativeData_, &offset)) return 0;  // skipped silently, without its index record
  const UniqueFd& data = dataFd_;
  if (!wasOpen && offset > 0) offset = CutUnindexedTail(data.get(), offset, nativeIndex_, dataName);
  const long long length = static_cast<long long>(e.len) + protocol::SIG_LEN;
  if (offset < 0 || offset > kSigIndexNumberMax || length > kSigIndexNumberMax) {
    LogText(sign_text::kSigLogTooLarge, dataName.c_str(), offset, length);
    return 0;
  }
  if (!WriteEntry(data.get(), e)) {
    const int err = errno;
    TakeBack(data.get(), offset);
    LogText(sign_text::kSigLogWriteFailed, dataName.c_str(), err);
    return 0;
  }

  SigIndexRecord record;
  record.time = stamp;
  record.transId.assign(e.transId.substr(0, kSigIndexTransIdLen));
  record.transId.resize(kSigIndexTransIdLen, ' ');
  record.certIndex = e.certIndex % (kSigIndexNumberMax + 1);
  record.offset = offset;
  record.length = length;
  char raw[kSigIndexRecordLen];
  FormatSigIndexRecord(record, raw);  // every number was checked above

  long long indexSize = -1;
  if (!KeepOpen(indexFd_, nativeIndex_, &indexSize)) {  // skipped silently; the entry without its record goes too
    TakeBack(data.get(), offset);
    return 0;
  }
  const UniqueFd& index = indexFd_;
  if (indexSize > 0 && indexSize % kSigIndexRecordLen != 0) {
    // A record cut short by an interrupted write would shift every later one.
    const long long whole = indexSize - indexSize % kSigIndexRecordLen;
    if (::ftruncate(index.get(), static_cast<off_t>(whole)) == 0) {
      LogText(sign_text::kSigIndexTailCut, indexName.c_str(), indexSize - whole);
      indexSize = whole;
    }
  }
  if (!WriteBytes(index.get(), reinterpret_cast<const unsigned char*>(raw), sizeof raw)) {
    const int err = errno;
    TakeBack(index.get(), indexSize);
    TakeBack(data.get(), offset);
    LogText(sign_text::kSigLogWriteFailed, indexName.c_str(), err);
    return 0;
  }
  return 1;
}

int SigLog::VerifyAndAppend(const SigLogEntry& entry, const std::function<int()>& verify,
                            bool* logged) {
  // The verification needs none of the log's state, so it runs before the lock: only the
  // offset and the two appends are serialised.
  const int valid = verify ? verify() : 0;
  const bool wrote = valid == 1 && Append(entry) == 1;
  if (logged != nullptr) *logged = wrote;
  return valid;
}

SigLog& GateSigLog() {
  // The static is built on first use, once even with several threads calling, and has an empty
  // path until SetGatePath is called.
  static SigLog log;
  return log;
}

}  // namespace tevo::gateway
