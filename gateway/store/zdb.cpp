/*
 * Keeps fixed-width records in a data file with a companion index file, finding record n at data
 * start plus n times the slot length. ZdbCreate writes the header and field descriptors; ZdbOpen
 * checks them and takes the layout and key width into the handle. ZdbCutTornTail relies on that
 * key width, so it runs on an opened handle, before the first append. Appends go to the data file
 * alone. No lock is taken here: TransLog serialises its calls under its own mutex.
 */
#include "gateway/store/zdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "gateway/store/translog_texts.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "platform/sync.h"

namespace tevo::gateway::store {
namespace {

using platform::fileutil::UniqueFd;

// Descriptors beyond this many cannot come from this gateway: a header claiming more is
// damaged.
constexpr std::int32_t kMaxFields = 4096;

// The negative code is stored as its 32-bit pattern, so -1004 becomes 4294966292 and a reader gets
// it back by converting to int.
void SetError(int code) { platform::SetLastError(static_cast<std::uint32_t>(code)); }

void PutLe32(char* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Shifting fixes the byte order whatever the host uses: 2000 (0x7D0) is stored as D0 07 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetLe32(const char* p) {
  std::uint32_t u = 0;
  // The step through unsigned char matters where char is signed: a byte such as 0xD0 would
  // otherwise extend its sign into the higher bytes.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

bool ReadAt(int fd, char* buf, std::size_t len, off_t at) {
  while (len > 0) {
    // pread may return fewer bytes than asked, hence the loop. A return of 0 is the end of the
    // file and counts as failure, so true means that the whole range was read.
    const ssize_t n = ::pread(fd, buf, len, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    len -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// The handle, or null with -1003 when memory runs out.
ZdbPtr Allocate() {
  try {
    return std::make_unique<ZdbHandle>();
  } catch (const std::bad_alloc&) {
    SetError(kZdbErrNoMemory);
    return nullptr;
  }
}

}  // namespace

ZdbPtr ZdbCreate(std::string_view name, std::span<const ZdbFieldSpec> fields, int keyField) {
  if (name.size() > kZdbMaxNameLen) {
    SetError(kZdbErrNameTooLong);
    return nullptr;
  }
  // Widths are checked before any file exists, so a bad layout leaves nothing on disk.
  std::int64_t recordSize = 0;
  for (const ZdbFieldSpec& f : fields) {
    if (f.width <= 0) return nullptr;
    // Summed in 64 bits so that large widths cannot wrap before the limit below is tested.
    recordSize += f.width;
  }
  // Bounding the total keeps each offset, a running sum of widths, within the 32-bit slot it is
  // stored in.
  if (fields.empty() || fields.size() > static_cast<std::size_t>(kMaxFields) ||
      recordSize > std::numeric_limits<std::int32_t>::max() / 2 || keyField < 0 ||
      static_cast<std::size_t>(keyField) >= fields.size()) {
    return nullptr;
  }
  ZdbPtr db = Allocate();
  if (!db) return nullptr;
  db->dataName_ = std::string(name) + ".zdb";
  db->indexName_ = std::string(name) + ".zid";
  const std::string dataPath = platform::NativePathString(db->dataName_);
  const std::string indexPath = platform::NativePathString(db->indexName_);

  // O_EXCL makes an existing file an error instead of reopening it, which is how TransLog::Start
  // can call create first and still keep the day's records.
  db->data_.reset(::open(dataPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
  if (!db->data_.valid()) {
    SetError(errno == EEXIST ? kZdbErrExists : kZdbErrFile);
    return nullptr;
  }
  db->index_.reset(::open(indexPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!db->index_.valid()) {
    SetError(errno == EEXIST ? kZdbErrExists : kZdbErrFile);
    // The data file was ours and is still empty: without its index it could never be
    // opened, and it would block every later create of this name.
    db->data_.reset();
    ::unlink(dataPath.c_str());
    return nullptr;
  }

  db->fieldCount_ = static_cast<std::int32_t>(fields.size());
  db->recordSize_ = static_cast<std::int32_t>(recordSize);
  db->keyField_ = keyField;
  // Records begin right after the descriptors: with the transaction log's 14 fields, 16 + 14 * 68
  // = 968.
  db->dataStart_ = static_cast<std::int64_t>(kZdbHeaderLen + kZdbFieldLen * fields.size());
  // The zero fill also supplies the NUL padding behind each field name.
  std::string head(static_cast<std::size_t>(db->dataStart_), '\0');
  PutLe32(&head[protocol::zdb::kMagicAt], kZdbMagic);
  PutLe32(&head[protocol::zdb::kFieldCountAt], db->fieldCount_);
  PutLe32(&head[protocol::zdb::kRecordSizeAt], db->recordSize_);
  PutLe32(&head[protocol::zdb::kKeyFieldAt], keyField);
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char* d = &head[kZdbHeaderLen + kZdbFieldLen * i];
    PutLe32(d + protocol::zdb::kFieldWidthAt, fields[i].width);
    PutLe32(d + protocol::zdb::kFieldOffsetAt, offset);
    // A name of 60 bytes or more fills its slot with no terminating NUL; ZdbReadField allows for
    // that.
    std::memcpy(d + protocol::zdb::kFieldNameAt, fields[i].name.data(), std::min(fields[i].name.size(), kZdbFieldNameLen));
    offset += fields[i].width;
  }
  if (!platform::fileutil::WriteAll(db->data_.get(), head)) {
    // Both files were created by this call, so both can be removed, and the name is free for
    // another try.
    SetError(kZdbErrFile);
    db->data_.reset();
    db->index_.reset();
    ::unlink(dataPath.c_str());
    ::unlink(indexPath.c_str());
    return nullptr;
  }
  return db;
}

ZdbPtr ZdbOpen(std::string_view name) {
  if (name.size() > kZdbMaxNameLen) {
    SetError(kZdbErrNameTooLong);
    return nullptr;
  }
  ZdbPtr db = Allocate();
  if (!db) return nullptr;
  db->dataName_ = std::string(name) + ".zdb";
  db->indexName_ = std::string(name) + ".zid";
  const std::string dataPath = platform::NativePathString(db->dataName_);
  const std::string indexPath = platform::NativePathString(db->indexName_);
  struct stat st {};
  if (::stat(dataPath.c_str(), &st) != 0 || ::stat(indexPath.c_str(), &st) != 0) {
    SetError(kZdbErrFile);
    return nullptr;
  }
  // Without O_CREAT, a file that vanishes after the stat above gives an error, not a new empty
  // file.
  db->data_.reset(::open(dataPath.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  db->index_.reset(::open(indexPath.c_str(), O_RDWR | O_CLOEXEC));
  if (!db->data_.valid() || !db->index_.valid()) {
    SetError(kZdbErrFile);
    return nullptr;
  }

  char head[kZdbHeaderLen];
  struct stat dataStat {};
  struct stat indexStat {};
  // A data file shorter than the header fails here, for example one left empty by a crash right
  // after its creation.
  bool good = ReadAt(db->data_.get(), head, sizeof head, 0) && ::fstat(db->data_.get(), &dataStat) == 0 &&
              ::fstat(db->index_.get(), &indexStat) == 0;
  if (good) {
    db->magic_ = GetLe32(head + protocol::zdb::kMagicAt);
    db->fieldCount_ = GetLe32(head + protocol::zdb::kFieldCountAt);
    db->recordSize_ = GetLe32(head + protocol::zdb::kRecordSizeAt);
    db->keyField_ = GetLe32(head + protocol::zdb::kKeyFieldAt);
    // The field count is bounded before the data start and the key descriptor's position are
    // worked out from it.
    good = db->magic_ == kZdbMagic && db->fieldCount_ > 0 && db->fieldCount_ <= kMaxFields &&
           db->recordSize_ > 0 && db->keyField_ >= 0 && db->keyField_ < db->fieldCount_;
  }
  ZdbField key;
  if (good) {
    db->dataStart_ = static_cast<std::int64_t>(kZdbHeaderLen) +
                     static_cast<std::int64_t>(kZdbFieldLen) * db->fieldCount_;
    // ZdbReadField checks the index against fieldCount_, so the header values must already be in
    // the handle. The key width must be positive because the index size is divided by it below.
    good = dataStat.st_size >= db->dataStart_ && ZdbReadField(*db, db->keyField_, key) == db->keyField_ &&
           key.width > 0;
  }
  if (!good) {
    platform::LogText(text::kLogBadHeader, db->dataName_.c_str());
    SetError(kZdbErrFile);
    return nullptr;
  }
  // Integer division leaves a partial record at the end out of the count; the file itself is not
  // changed here.
  db->recordCount_ = (dataStat.st_size - db->dataStart_) /
                     (static_cast<std::int64_t>(db->recordSize_) + static_cast<std::int64_t>(kZdbRecordTrailerLen));
  db->indexCount_ = indexStat.st_size / key.width;
  db->keyWidth_ = key.width;
  return db;
}

int ZdbCutTornTail(ZdbHandle& db) {
  const std::int64_t slot = static_cast<std::int64_t>(db.recordSize_) + static_cast<std::int64_t>(kZdbRecordTrailerLen);
  struct stat dataStat {};
  struct stat indexStat {};
  if (::fstat(db.data_.get(), &dataStat) != 0 || ::fstat(db.index_.get(), &indexStat) != 0) {
    SetError(kZdbErrFile);
    return -1;
  }
  // Counted afresh from the current size, since the cut position depends on it.
  db.recordCount_ = (dataStat.st_size - db.dataStart_) / slot;
  // With data start 968 and 202-byte slots, a file of 1300 bytes holds (1300 - 968) / 202 = 1
  // whole record, so it is cut to 1170 and 130 bytes are dropped.
  const std::int64_t whole = db.dataStart_ + db.recordCount_ * slot;
  std::int64_t dropped = 0;
  if (dataStat.st_size > whole) {
    if (::ftruncate(db.data_.get(), static_cast<off_t>(whole)) != 0) {
      SetError(kZdbErrFile);
      return -1;
    }
    dropped = dataStat.st_size - whole;
    platform::LogText(text::kLogTornTail, db.dataName_.c_str(), static_cast<long long>(dropped));
  }
  db.indexCount_ = indexStat.st_size / db.keyWidth_;
  if (indexStat.st_size % db.keyWidth_ != 0 &&
      ::ftruncate(db.index_.get(), static_cast<off_t>(db.indexCount_ * db.keyWidth_)) != 0) {
    SetError(kZdbErrFile);
    return -1;
  }
  // Only bytes cut from the data file count; trimming the index alone still returns 0.
  return dropped > 0 ? 1 : 0;
}

// The caller passes a full slot, the record plus its 4 trailing bytes, because readers compute
// positions from that length. The counts in the handle stay as they were.
int ZdbAppend(ZdbHandle& db, const void* record, std::size_t length) {
  // One write on a file opened for appending: a reader sees no record half-written by a
  // second writer, and every record lands at the end.
  if (!platform::fileutil::WriteAll(db.data_.get(), std::string_view(static_cast<const char*>(record), length))) {
    SetError(kZdbErrFile);
    return -1;
  }
  return 1;
}

int ZdbClose(ZdbPtr db) {
  // Destroying the handle releases both descriptors through their UniqueFd members; a null handle
  // is accepted and also gives 1.
  db.reset();
  return 1;
}

int ZdbReadField(const ZdbHandle& db, int index, ZdbField& out) {
  if (index < 0 || index >= db.fieldCount_) return -1;
  char d[kZdbFieldLen];
  if (!ReadAt(db.data_.get(), d, sizeof d, static_cast<off_t>(kZdbHeaderLen + kZdbFieldLen * static_cast<std::size_t>(index)))) {
    return -1;
  }
  out.width = GetLe32(d + protocol::zdb::kFieldWidthAt);
  out.offset = GetLe32(d + protocol::zdb::kFieldOffsetAt);
  const char* nameStart = d + protocol::zdb::kFieldNameAt;
  // strnlen stops at the slot's end when the name has no NUL.
  out.name.assign(nameStart, strnlen(nameStart, kZdbFieldNameLen));
  return index;
}

int ZdbReadRecord(const ZdbHandle& db, std::int64_t n, std::string& out) {
  if (n < 0) return 0;
  const std::int64_t len = static_cast<std::int64_t>(db.recordSize_) + static_cast<std::int64_t>(kZdbRecordTrailerLen);
  struct stat st {};
  // The size is taken anew on each call, so records appended since the open can be read.
  if (::fstat(db.data_.get(), &st) != 0) return -1;
  const std::int64_t at = db.dataStart_ + n * len;
  // A record that is not yet complete counts as past the end: in a 1300-byte log, record 1 would
  // need bytes 1170 to 1372, so the result is 0.
  if (at + len > st.st_size) return 0;
  out.assign(static_cast<std::size_t>(len), '\0');
  return ReadAt(db.data_.get(), out.data(), out.size(), static_cast<off_t>(at)) ? 1 : -1;
}

}  // namespace tevo::gateway::store
