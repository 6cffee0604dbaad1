/*
 * Reads a day's transaction log by position, taking its layout from the file's own header. Open
 * checks the header, keeps the place of the known fields and fixes the record count; Read then
 * seeks to one record and cuts it into trimmed strings. QueryTransLog drives both, filtering
 * record by record in file order until it has enough rows. A log object has a single stream whose
 * position Read moves.
 */
#include "manager/logread/trans_log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "manager/logread/gate_dir.h"
#include "manager/logread/logread_texts.h"
#include "platform/path.h"
#include "protocol/log_files.h"

namespace tevo::manager::logread {
namespace {

namespace zdb = protocol::zdb;
// These lengths are 64-bit so that the file positions computed from them are 64-bit as well.
constexpr std::int64_t kHeaderLen = zdb::kHeaderLen;
constexpr std::int64_t kDescriptorLen = zdb::kFieldLen;
constexpr std::int64_t kTrailerLen = zdb::kRecordTrailerLen;
constexpr std::int32_t kMaxFields = 4096;  // far above any real log; bounds a damaged header

std::int32_t Le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  // A field of blanks only becomes the empty string.
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The first 14 characters (or fewer) of a time text, as the viewer compares times.
std::string_view Cut14(std::string_view s) { return s.substr(0, std::min<std::size_t>(s.size(), 14)); }

}  // namespace

const std::array<const char*, kTransFieldCount>& TransFieldNames() {
  // Built at the first call and shared afterwards. The pointers are used as C strings, so the
  // names in kFields must end in a NUL.
  static const std::array<const char*, kTransFieldCount> names = [] {
    std::array<const char*, kTransFieldCount> n{};
    for (int i = 0; i < kTransFieldCount; ++i) n[static_cast<std::size_t>(i)] = protocol::translog::kFields[i].name.data();
    return n;
  }();
  return names;
}

std::string TransLogName(std::string_view gatePath, std::string_view day) {
  return WithBackslash(gatePath) + "log\\" + std::string(day) + "AppLog";
}

std::unique_ptr<TransLogFile> TransLogFile::Open(std::string_view gatePath, std::string_view day) {
  const std::filesystem::path path = platform::NativePath(TransLogName(gatePath, day) + ".zdb");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  auto log = std::unique_ptr<TransLogFile>(new TransLogFile());
  log->in_.open(path, std::ios::binary);
  if (!log->in_) return nullptr;
  unsigned char head[kHeaderLen];
  if (!log->in_.read(reinterpret_cast<char*>(head), kHeaderLen)) return nullptr;
  const std::int32_t fieldCount = Le32(head + zdb::kFieldCountAt);
  log->recordSize_ = Le32(head + zdb::kRecordSizeAt);
  // More fields than the known ones are accepted, fewer are not, since the loop below needs a
  // descriptor for every known field.
  if (Le32(head + zdb::kMagicAt) != zdb::kMagic || fieldCount < kTransFieldCount || fieldCount > kMaxFields || log->recordSize_ <= 0)
    return nullptr;
  for (int i = 0; i < kTransFieldCount; ++i) {
    unsigned char d[kDescriptorLen];
    if (!log->in_.read(reinterpret_cast<char*>(d), kDescriptorLen)) return nullptr;
    // The offset is compared with the record size less the width, because offset plus width could
    // overflow 32 bits in a damaged file. In a record of 100 bytes a field 20 wide may start at 80
    // at the latest.
    Field f{Le32(d + zdb::kFieldWidthAt), Le32(d + zdb::kFieldOffsetAt)};
    // A descriptor reaching outside the record would read a neighbour's bytes.
    if (f.width <= 0 || f.offset < 0 || f.offset > log->recordSize_ - f.width) return nullptr;
    log->fields_[static_cast<std::size_t>(i)] = f;
  }
  // Uses the file's own field count, so descriptors beyond the known fields are skipped too.
  log->dataStart_ = kHeaderLen + kDescriptorLen * fieldCount;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  if (ec || size < log->dataStart_) return nullptr;
  // The division drops a record still being appended: with 200 bytes per record and trailer, 450
  // bytes of data count as 2 records. Records added later are not seen by this object.
  log->count_ = (size - log->dataStart_) / (log->recordSize_ + kTrailerLen);
  return log;
}

std::optional<TransRecord> TransLogFile::Read(std::int64_t i) {
  if (i < 0 || i >= count_) return std::nullopt;
  std::string raw(static_cast<std::size_t>(recordSize_), ' ');
  // An earlier failed read leaves the stream in a failed state in which the seek would do nothing,
  // so the state is cleared first.
  in_.clear();
  in_.seekg(dataStart_ + i * (recordSize_ + kTrailerLen));
  if (!in_.read(raw.data(), recordSize_)) return std::nullopt;
  TransRecord r;
  for (std::size_t f = 0; f < r.size(); ++f)
    r[f] = Trim(std::string_view(raw).substr(static_cast<std::size_t>(fields_[f].offset),
                                             static_cast<std::size_t>(fields_[f].width)));
  return r;
}

TransQueryResult QueryTransLog(std::string_view gatePath, const TransQuery& q) {
  TransQueryResult result;
  // Text order equals time order only for digits of equal length. A shorter bound sorts before
  // every longer time that begins with it, so an end holding just the day excludes that day's
  // records.
  if (Cut14(q.start) > Cut14(q.end)) {
    result.error = text::kStartAfterEnd;
    return result;
  }
  if (q.operFrom > q.operTo) {
    result.error = text::kOperFromAfterTo;
    return result;
  }
  // Only the file of the start's day is opened; an end on a later day adds no records from other
  // files.
  std::unique_ptr<TransLogFile> log = TransLogFile::Open(gatePath, q.start.substr(0, std::min<std::size_t>(q.start.size(), 8)));
  if (!log) {
    result.error = text::kNoTransLog;
    return result;
  }
  // -1 lists everything, 0 lists nothing, and 5000 is cut to 2000.
  const std::int64_t limit = q.maxRows < 0 ? log->recordCount() : std::min(q.maxRows, kMaxViewerRows);
  for (std::int64_t i = 0; i < log->recordCount() && static_cast<std::int64_t>(result.rows.size()) < limit; ++i) {
    std::optional<TransRecord> r = log->Read(i);
    // An unreadable record ends the listing; the rows found so far are returned without an error.
    if (!r) break;
    // oper and when refer to strings inside r, so r may be moved into the result only after the
    // last test.
    const std::string& oper = (*r)[kOperatorId];
    const std::string_view when = Cut14((*r)[kDateTime]);
    // Operators are compared as text, so "9" sorts after "10"; both bounds are included.
    if (oper < q.operFrom || oper > q.operTo) continue;
    if (when < Cut14(q.start) || when > Cut14(q.end)) continue;
    if (!q.serviceName.empty() && (*r)[kServiceName] != q.serviceName) continue;
    result.rows.push_back(std::move(*r));
  }
  return result;
}

}  // namespace tevo::manager::logread
