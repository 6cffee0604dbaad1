#include "gateway/store/translog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gateway/store/translog_texts.h"
#include "platform/gbk.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::store {
namespace {

constexpr ZdbFieldSpec kFields[kTransLogFieldCount] = {
    {"TransId", 16},    {"ClientTransId", 10}, {"ServiceDomain", 16}, {"ServiceName", 16}, {"ServiceType", 2},
    {"UserId", 8},      {"OperatorId", 8},     {"DataSize", 9},       {"SigFlag", 1},      {"Note", 40},
    {"DateTime", 14},   {"MSGTYPE", 2},        {"RETCODE", 4},        {"Note1", 52},
};

// Offsets within a record.
constexpr std::size_t kUserIdAt = 60;
constexpr std::size_t kOperatorIdAt = 68;
constexpr std::size_t kDataSizeAt = 76;
constexpr std::size_t kSigFlagAt = 85;
constexpr std::size_t kDateTimeAt = 126;
constexpr std::size_t kMsgTypeAt = 140;
constexpr std::size_t kRetCodeAt = 142;
constexpr std::size_t kNote1At = 146;

// Offsets within a reply head.
constexpr std::size_t kReplyRetCodeAt = 60;
constexpr std::size_t kReplyDataSizeAt = 64;
constexpr std::size_t kReplySigFlagAt = 73;
constexpr std::size_t kReplyNoteAt = 74;

constexpr bool SumsTo(std::size_t want) {
  std::size_t sum = 0;
  for (const ZdbFieldSpec& f : kFields) sum += static_cast<std::size_t>(f.width);
  return sum == want;
}
static_assert(SumsTo(kTransLogRecordLen));

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// "%04d%02d%02d%02d%02d%02d" in local time.
std::string TimeStamp(std::time_t now) {
  const std::tm tm = LocalTime(now);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
  return buf;
}

// Writes text left-aligned into a field of width, space-padded, cut when longer.
void PutText(std::string& rec, std::size_t at, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  rec.replace(at, n, text.substr(0, n));
}

// A NUL-terminated field of an unpacked head, at most width bytes of it, put at `at`.
template <std::size_t N>
void PutField(std::string& out, std::size_t at, const char (&field)[N], std::size_t width) {
  PutText(out, at, width, std::string_view(field, strnlen(field, std::min(N, width))));
}

// TransId .. ServiceType: the leading fields a request head and a reply head share.
template <typename Head>
void PutLeadingFields(std::string& out, const Head& h) {
  PutField(out, 0, h.TransId, 16);
  PutField(out, 16, h.ClientTransId, 10);
  PutField(out, 26, h.ServiceDomain, 16);
  PutField(out, 42, h.ServiceName, 16);
  PutField(out, 58, h.ServiceType, 2);
}

// The console line before (in) or after (out) the roll-over to the database name.
void ConsoleRollOver(bool in, const std::string& name) {
  char buf[512];
  if (in) {
    std::snprintf(buf, sizeof buf, text::kConRollOverIn, name.c_str());
  } else {
    std::snprintf(buf, sizeof buf, text::kConRollOverOut, name.c_str());
  }
  std::fputs(platform::GbkToConsole(buf).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::span<const ZdbFieldSpec> TransLogFields() { return kFields; }

std::string TransLogName(std::string_view gatePath, const std::tm& localDay) {
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", (localDay.tm_year + 1900) % 10000, (localDay.tm_mon + 1) % 100,
                localDay.tm_mday % 100);
  std::string name(gatePath);
  name += "Log\\";
  name += day;
  name += "AppLog";
  return name;
}

int CreateTransLog(std::string_view name) {
  ZdbPtr db = ZdbCreate(name, kFields, 0);
  if (!db) return 0;
  ZdbClose(std::move(db));
  return 1;
}

std::string MakeRequestRecord(std::span<const char, kMsgHeadLen> requestHead, std::string_view msgType,
                              std::time_t now) {
  std::string rec(kTransLogDiskRecordLen, ' ');
  rec.replace(0, kMsgHeadLen, requestHead.data(), kMsgHeadLen);
  PutText(rec, kDateTimeAt, 14, TimeStamp(now));
  PutText(rec, kMsgTypeAt, 2, msgType);
  return rec;
}

std::string MakeReplyRecord(std::span<const char, kMsgHeadLen> replyHead, std::string_view msgType,
                            std::string_view operatorCode, std::time_t now) {
  std::string rec(kTransLogDiskRecordLen, ' ');
  const std::string_view head(replyHead.data(), kMsgHeadLen);
  rec.replace(0, kUserIdAt, head.substr(0, kUserIdAt));  // TransId .. ServiceType
  PutText(rec, kOperatorIdAt, 8, operatorCode);
  rec.replace(kDataSizeAt, 9, head.substr(kReplyDataSizeAt, 9));
  rec[kSigFlagAt] = head[kReplySigFlagAt];
  PutText(rec, kDateTimeAt, 14, TimeStamp(now));
  PutText(rec, kMsgTypeAt, 2, msgType);
  rec.replace(kRetCodeAt, 4, head.substr(kReplyRetCodeAt, 4));
  rec.replace(kNote1At, 52, head.substr(kReplyNoteAt, 52));
  return rec;
}

std::string PackRequestHead(const protocol::tagHalvikApplicationRequest& h) {
  std::string out(kMsgHeadLen, ' ');
  PutLeadingFields(out, h);
  PutField(out, 60, h.UserId, 8);
  PutField(out, 68, h.OperatorId, 8);
  PutField(out, 76, h.DataSize, 9);
  out[85] = h.SigFlag != '\0' ? h.SigFlag : ' ';
  PutField(out, 86, h.Note, 40);
  return out;
}

std::string PackReplyHead(const protocol::tagHalvikApplicationReply& h) {
  std::string out(kMsgHeadLen, ' ');
  PutLeadingFields(out, h);
  PutField(out, 60, h.RETCODE, 4);
  PutField(out, 64, h.DataSize, 9);
  out[73] = h.SigFlag != '\0' ? h.SigFlag : ' ';
  PutField(out, 74, h.Note, 52);
  return out;
}

TransLog::TransLog(std::string gatePath, Clock clock) : gatePath_(std::move(gatePath)), clock_(std::move(clock)) {}

std::string TransLog::NameOf(std::time_t now) const { return TransLogName(gatePath_, LocalTime(now)); }

int TransLog::Start() {
  const std::string name = NameOf(clock_());
  platform::MutexLock lock(mutex_);
  CreateTransLog(name);  // an existing database is kept
  db_ = ZdbOpen(name);
  if (!db_) {
    name_.clear();
    platform::LogText("%s", text::kLogOpenErrorStartUp);
    return 0;
  }
  name_ = name;
  return 1;
}

std::filesystem::path TransLog::MappedZdb(const std::string& name, bool again) {
  platform::MutexLock lock(mapMutex_);
  if (again || name != mappedName_) {
    mappedName_ = name;
    mappedZdb_ = platform::NativePath(name + ".zdb");
  }
  return mappedZdb_;
}

int TransLog::Append(const std::string& record, std::time_t now) {
  const std::string name = NameOf(now);
  // The day's file is mapped to its native path once, not for every record, and checked
  // before the log's lock; a file that looks missing is mapped again, and checked once
  // more under the lock before the log rolls over (another record may have created it).
  std::error_code ec;
  std::filesystem::path zdb = MappedZdb(name, false);
  bool missing = !std::filesystem::exists(zdb, ec);
  if (missing) {
    zdb = MappedZdb(name, true);
    missing = !std::filesystem::exists(zdb, ec);
  }
  platform::MutexLock lock(mutex_);
  if (missing) missing = !std::filesystem::exists(zdb, ec);
  // A new day's first record (its file is missing) opens that day's database; so does a
  // record whose day differs from the open database's, so no record lands in another day.
  if (missing || (db_ && name_ != name)) {
    ConsoleRollOver(true, name);
    if (db_) ZdbClose(std::move(db_));
    name_.clear();
    if (missing) CreateTransLog(name);
    db_ = ZdbOpen(name);
    ConsoleRollOver(false, name);
    if (!db_) {
      platform::LogText("%s", text::kLogOpenErrorRollOver);
      return 0;
    }
    name_ = name;
  }
  if (!db_) return 0;  // no database open: the record is dropped
  return ZdbAppend(*db_, record.data(), record.size());
}

int TransLog::LogRequest(std::span<const char, kMsgHeadLen> requestHead, std::string_view msgType) {
  const std::time_t now = clock_();
  return Append(MakeRequestRecord(requestHead, msgType, now), now);
}

int TransLog::LogReply(std::span<const char, kMsgHeadLen> replyHead, std::string_view msgType,
                       std::string_view operatorCode) {
  const std::time_t now = clock_();
  return Append(MakeReplyRecord(replyHead, msgType, operatorCode, now), now);
}

int TransLog::LogRequest(const protocol::tagHalvikApplicationRequest& head, std::string_view msgType) {
  const std::string packed = PackRequestHead(head);
  return LogRequest(std::span<const char, kMsgHeadLen>(packed.data(), kMsgHeadLen), msgType);
}

int TransLog::LogReply(const protocol::tagHalvikApplicationReply& head, std::string_view msgType,
                       std::string_view operatorCode) {
  const std::string packed = PackReplyHead(head);
  return LogReply(std::span<const char, kMsgHeadLen>(packed.data(), kMsgHeadLen), msgType, operatorCode);
}

void TransLog::Close() {
  platform::MutexLock lock(mutex_);
  if (db_) ZdbClose(std::move(db_));
  name_.clear();
}

std::string TransLog::CurrentName() const {
  platform::MutexLock lock(mutex_);
  return name_;
}

}  // namespace tevo::gateway::store
