#pragma once
// The transaction log: one database per day, "<GatePath>Log\<yyyymmdd>AppLog.zdb/.zid",
// with one 202-byte record per signed request and per verified reply. The manager's log
// viewer reads the files while the gateway appends to them.

#include <ctime>
#include <functional>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "gateway/store/zdb.h"
#include "platform/mutex.h"
#include "protocol/link_records.h"
#include "protocol/log_files.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::store {

inline constexpr int kTransLogFieldCount = protocol::translog::kFieldCount;
inline constexpr std::size_t kTransLogRecordLen = protocol::translog::kRecordLen;  // the fields
inline constexpr std::size_t kTransLogDiskRecordLen =
    kTransLogRecordLen + protocol::zdb::kRecordTrailerLen;  // with the trailing spaces
inline constexpr std::size_t kMsgHeadLen = protocol::kHeadLen;  // request or reply head on the wire

// The 14 fields of the transaction log, "TransId" (16) to "Note1" (52).
std::span<const ZdbFieldSpec> TransLogFields();

// "%sLog\%sAppLog" with GatePath (ending in a backslash) and the day as yyyymmdd.
std::string TransLogName(std::string_view gatePath, const std::tm& localDay);

// Creates the database with the transaction log's fields and closes it again; 1, or 0
// when creating failed (for example because it exists).
int CreateTransLog(std::string_view name);

// The 202-byte records of a request (from its 126-byte head as on the wire) and of a
// reply (from its reply head and the session's user code), stamped with now.
std::string MakeRequestRecord(std::span<const char, kMsgHeadLen> requestHead, std::string_view msgType,
                              std::time_t now);
std::string MakeReplyRecord(std::span<const char, kMsgHeadLen> replyHead, std::string_view msgType,
                            std::string_view operatorCode, std::time_t now);

// Packs an unpacked head (NUL-terminated fields) into its 126 wire bytes.
std::string PackRequestHead(const protocol::tagHalvikApplicationRequest& head);
std::string PackReplyHead(const protocol::tagHalvikApplicationReply& head);

// The process-wide transaction log with its lock. Appends and the roll-over to a new day
// are serialised by the lock.
class TransLog {
 public:
  using Clock = std::function<std::time_t()>;

  // gatePath is GatePath as configured ("c:\Tevo2000\"); clock gives the time (tests).
  explicit TransLog(std::string gatePath, Clock clock = [] { return std::time(nullptr); });
  TransLog(const TransLog&) = delete;
  TransLog& operator=(const TransLog&) = delete;

  // Start-up: creates today's database (an existing one is kept) and opens it. 1, or 0
  // after logging "LogOpen error!"; the gateway then runs without a log until the next
  // day's first record opens one.
  int Start() EXCLUDES(mutex_);

  // Logs a request / a reply. 1 when the record was appended, 0 when it was dropped
  // (no database open), -1 when the write failed.
  int LogRequest(std::span<const char, kMsgHeadLen> requestHead, std::string_view msgType);
  int LogReply(std::span<const char, kMsgHeadLen> replyHead, std::string_view msgType,
               std::string_view operatorCode);
  int LogRequest(const protocol::tagHalvikApplicationRequest& head, std::string_view msgType);
  int LogReply(const protocol::tagHalvikApplicationReply& head, std::string_view msgType,
               std::string_view operatorCode);

  // Shutdown: closes the database.
  void Close() EXCLUDES(mutex_);

  // Name of the open database ("" when none).
  std::string CurrentName() const EXCLUDES(mutex_);

 private:
  int Append(const std::string& record, std::time_t now) EXCLUDES(mutex_);
  std::string NameOf(std::time_t now) const;

  // Constant after construction.
  const std::string gatePath_;
  const Clock clock_;

  // The transaction-log lock and what it guards.
  mutable platform::Mutex mutex_;
  ZdbPtr db_ GUARDED_BY(mutex_);
  std::string name_ GUARDED_BY(mutex_);

  // The day's file name and its native path (mapped again when asked), under their own
  // short lock so the file check stays out of the log's lock.
  std::filesystem::path MappedZdb(const std::string& name, bool again) EXCLUDES(mapMutex_);
  platform::Mutex mapMutex_;
  std::string mappedName_ GUARDED_BY(mapMutex_);  // the name whose native path is mappedZdb_
  std::filesystem::path mappedZdb_ GUARDED_BY(mapMutex_);
};

}  // namespace tevo::gateway::store
