#include "gateway/store/translog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gateway/store/translog_texts.h"
#include "platform/gbk.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/comfmt_layout.h"
#include "protocol/log_files.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::store {
namespace {

namespace tlog = protocol::translog;
constexpr const auto& kFields = tlog::kFields;

// Offsets within a record.
constexpr std::size_t kUserIdAt = tlog::FieldAt(tlog::kUserId);
constexpr std::size_t kOperatorIdAt = tlog::FieldAt(tlog::kOperatorId);
constexpr std::size_t kDataSizeAt = tlog::FieldAt(tlog::kDataSize);
constexpr std::size_t kSigFlagAt = tlog::FieldAt(tlog::kSigFlag);
constexpr std::size_t kDateTimeAt = tlog::FieldAt(tlog::kDateTime);
constexpr std::size_t kMsgTypeAt = tlog::FieldAt(tlog::kMsgType);
constexpr std::size_t kRetCodeAt = tlog::FieldAt(tlog::kRetCode);
constexpr std::size_t kNote1At = tlog::FieldAt(tlog::kNote1);
using tlog::FieldWidth;

// Offsets within a reply head, from its table.
constexpr auto kReplyHead = protocol::comfmt_RpyHeadIn;
constexpr std::size_t kReplyRetCodeAt = protocol::layout::WireOffset(kReplyHead, 5);
constexpr std::size_t kReplyDataSizeAt = protocol::layout::WireOffset(kReplyHead, 6);
constexpr std::size_t kReplySigFlagAt = protocol::layout::WireOffset(kReplyHead, 7);
constexpr std::size_t kReplyNoteAt = protocol::layout::WireOffset(kReplyHead, 8);

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// "%04d%02d%02d%02d%02d%02d" in local time.
std::string TimeStamp(std::time_t now) {
  const std::tm tm = LocalTime(now);
  char buf[32];
  // The remainders hold each part to its printed width, so the stamp fills the 14 bytes of
  // DateTime.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
  return buf;
}

// Writes text left-aligned into a field of width, space-padded, cut when longer.
void PutText(std::string& rec, std::size_t at, std::size_t width, std::string_view text) {
  // Replacing n bytes by n bytes keeps the record's length and later offsets unchanged. The
  // padding is what was there before, so callers start from a string of spaces: "OP1" in a field
  // of 8 leaves five of them.
  const std::size_t n = std::min(width, text.size());
  rec.replace(at, n, text.substr(0, n));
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
  // With GatePath "c:\Tevo2000\" and 5 March 2024 the name is "c:\Tevo2000\Log\20240305AppLog"; it
  // has no extension, and Append adds ".zdb" for its file check.
  std::string name(gatePath);
  name += "Log\\";
  name += day;
  name += "AppLog";
  return name;
}

namespace {

// Renames the day's two files to "<file>.damaged<N>" (the first free N); false when there
// was nothing to move or a rename failed.
bool SetDamagedAside(const std::string& name) {
  bool moved = false;
  for (const char* ext : {".zdb", ".zid"}) {
    const std::filesystem::path file = platform::NativePath(name + ext);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    for (int n = 1; n < 1000; ++n) {
      std::filesystem::path aside = file;
      aside += ".damaged" + std::to_string(n);
      if (std::filesystem::exists(aside, ec)) continue;
      std::filesystem::rename(file, aside, ec);
      if (ec) return false;
      platform::LogText(text::kLogDamagedAside, (name + ext).c_str(), aside.filename().c_str());
      moved = true;
      break;
    }
  }
  return moved;
}

}  // namespace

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
  PutText(rec, kDateTimeAt, FieldWidth(tlog::kDateTime), TimeStamp(now));
  PutText(rec, kMsgTypeAt, FieldWidth(tlog::kMsgType), msgType);
  return rec;
}

std::string MakeReplyRecord(std::span<const char, kMsgHeadLen> replyHead, std::string_view msgType,
                            std::string_view operatorCode, std::time_t now) {
  std::string rec(kTransLogDiskRecordLen, ' ');
  const std::string_view head(replyHead.data(), kMsgHeadLen);
  rec.replace(0, kUserIdAt, head.substr(0, kUserIdAt));  // TransId .. ServiceType
  PutText(rec, kOperatorIdAt, FieldWidth(tlog::kOperatorId), operatorCode);
  rec.replace(kDataSizeAt, FieldWidth(tlog::kDataSize), head.substr(kReplyDataSizeAt, FieldWidth(tlog::kDataSize)));
  rec[kSigFlagAt] = head[kReplySigFlagAt];
  PutText(rec, kDateTimeAt, FieldWidth(tlog::kDateTime), TimeStamp(now));
  PutText(rec, kMsgTypeAt, FieldWidth(tlog::kMsgType), msgType);
  rec.replace(kRetCodeAt, FieldWidth(tlog::kRetCode), head.substr(kReplyRetCodeAt, FieldWidth(tlog::kRetCode)));
  rec.replace(kNote1At, FieldWidth(tlog::kNote1), head.substr(kReplyNoteAt, FieldWidth(tlog::kNote1)));
  return rec;
}

// The heads as the protocol packs them, an unset SigFlag written as a blank.
std::string PackRequestHead(const protocol::tagHalvikApplicationRequest& h) {
  protocol::tagHalvikApplicationRequest head = h;
  if (head.SigFlag == '\0') head.SigFlag = ' ';
  std::string out(kMsgHeadLen, ' ');
  protocol::PackRequestHead(head, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string PackReplyHead(const protocol::tagHalvikApplicationReply& h) {
  protocol::tagHalvikApplicationReply head = h;
  if (head.SigFlag == '\0') head.SigFlag = ' ';
  std::string out(kMsgHeadLen, ' ');
  protocol::PackReplyHead(head, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

TransLog::TransLog(std::string gatePath, Clock clock) : gatePath_(std::move(gatePath)), clock_(std::move(clock)) {}

std::string TransLog::NameOf(std::time_t now) const { return TransLogName(gatePath_, LocalTime(now)); }

int TransLog::Start() {
  const std::string name = NameOf(clock_());
  platform::MutexLock lock(mutex_);
  CreateTransLog(name);  // an existing database is kept
  db_ = ZdbOpen(name);
  if (!db_ && SetDamagedAside(name)) {
    // A database that cannot be opened (a crash between its create and its header, say) is
    // kept aside for inspection and the day's log starts anew, so no record is lost silently.
    CreateTransLog(name);
    db_ = ZdbOpen(name);
  }
  if (db_ && ZdbCutTornTail(*db_) < 0) db_.reset();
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
  // The span argument selects the raw-head overload, and packed outlives the call that reads
  // through it.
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
