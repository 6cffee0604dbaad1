// The dBASE III file object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "client/dbf/dbf_format.h"
#include "platform/path.h"
#include "tobrin/dbf.h"

namespace tevo::client {

dbase::dbase(const char* path, int mode) : mode_(mode) {
  if (Open(path)) {
    valid_ = 1;
    error_ = 0;
  } else {
    // Open may fail halfway, so descriptor, fields and header are dropped here and later calls see
    // neither records nor fields. error_ keeps the code from Fail.
    valid_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fields_.clear();
    head_ = {};
  }
}

// Only a valid read-write file is finished off: date, count and sizes go into the header and the
// end mark behind the last record. Both need fd_ open, so closing comes last.
dbase::~dbase() {
  if (fd_ < 0) return;
  if (valid_ && mode_ == kDbfReadWrite) {
    unsigned char head[12];
    head[dbf::kOffVersion] = dbf::kVersion;
    dbf::TodayBytes(head_.date);
    std::memcpy(&head[dbf::kOffDate], head_.date, 3);
    dbf::PutU32(&head[dbf::kOffRecNum], static_cast<std::uint32_t>(head_.recNum));
    dbf::PutU16(&head[dbf::kOffHeadLength], head_.headLength);
    dbf::PutU16(&head[dbf::kOffRecLength], head_.recLength);
    // The version byte stays as the file has it (3 or 0x30): only date and sizes change.
    dbf::WriteAt(fd_, head + dbf::kOffDate, sizeof head - dbf::kOffDate, dbf::kOffDate);
    const unsigned char eof = dbf::kEndOfFile;
    // With a 97-byte head and ten records of 20 bytes, the mark goes to offset 297.
    dbf::WriteAt(fd_, &eof, 1,
                 static_cast<long long>(head_.headLength) + static_cast<long long>(head_.recLength) * head_.recNum);
  }
  ::close(fd_);
}

// The reading and writing methods do not clear the code on success, so it tells about the latest
// failure, not the latest call.
void dbase::Fail(int code) { error_ = code; }

bool dbase::Open(const char* path) {
  if (path == nullptr || !isDBF(path)) {
    Fail(kDbfErrNotDbf);
    return false;
  }
  int flags;
  if (mode_ == kDbfReadOnly) {
    flags = O_RDONLY;
  } else if (mode_ == kDbfReadWrite) {
    flags = O_RDWR;
  } else {
    Fail(kDbfErrMode);
    return false;
  }
  fd_ = ::open(platform::NativePathString(path).c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) {
    Fail(kDbfErrOpen);
    return false;
  }
  unsigned char head[dbf::kHeaderSize];
  if (!dbf::ReadAt(fd_, head, sizeof head, 0)) {
    Fail(kDbfErrShortRead);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail(kDbfErrSeek);
    return false;
  }
  std::memcpy(head_.date, &head[dbf::kOffDate], 3);
  head_.headLength = dbf::GetU16(&head[dbf::kOffHeadLength]);
  head_.recLength = dbf::GetU16(&head[dbf::kOffRecLength]);
  const int h = head_.headLength;
  const int r = head_.recLength;
  // A record length of 0 cannot hold the deletion byte and would divide by zero.
  if (h <= 0 || h > dbf::kMaxHeadLength || r <= 0) {
    Fail(kDbfErrNotDbf);
    return false;
  }
  // The count comes from the size, whatever the header says.
  const long long count = (static_cast<long long>(st.st_size) - h) / r;
  // Both divisions round down: with 298 bytes, a 97-byte head and 20-byte records, 201 / 20 gives
  // 10 and the end mark drops out. dBASE descriptors are 32 bytes, so the same head has 97 / 32 -
  // 1 = 2 slots, the 1 being the fixed header.
  const int fieldSlots = h / static_cast<int>(dbf::kDescriptorSize) - 1;
  if (count < 0 || count > dbf::kMaxRecords || fieldSlots < 0 || fieldSlots > dbf::kMaxFields) {
    Fail(kDbfErrNotDbf);
    return false;
  }
  head_.recNum = static_cast<std::int32_t>(count);

  std::vector<unsigned char> desc(static_cast<std::size_t>(fieldSlots) * dbf::kDescriptorSize);
  if (!desc.empty() && !dbf::ReadAt(fd_, desc.data(), desc.size(), dbf::kHeaderSize)) {
    Fail(kDbfErrShortRead);
    return false;
  }
  try {
    // Reserving all slots here puts the allocation under the handler; the push_back calls below
    // then stay within the capacity.
    fields_.reserve(static_cast<std::size_t>(fieldSlots));
  } catch (const std::bad_alloc&) {
    Fail(kDbfErrMemory);
    return false;
  }
  // Byte 0 of a record is the deletion mark. Fields of 8 and 10 bytes sit at offsets 1 and 9 and
  // leave 19, the shortest record that can hold them.
  int offset = 1;
  for (int i = 0; i < fieldSlots; ++i) {
    const unsigned char* d = &desc[static_cast<std::size_t>(i) * dbf::kDescriptorSize];
    if (d[0] == dbf::kDescriptorEnd) break;
    FieldsList f {};
    std::memcpy(f.name, d + dbf::kDescName, dbf::kDescNameLength);
    f.type = static_cast<char>(d[dbf::kDescType]);
    f.length = d[dbf::kDescLength];
    f.decimals = d[dbf::kDescDecimals];
    f.offset = offset;
    offset += f.length;
    fields_.push_back(f);
  }
  // Fields that run past the record would be read from beyond the caller's record buffer.
  if (offset > r) {
    Fail(kDbfErrNotDbf);
    return false;
  }
  head_.fieldNum = static_cast<int>(fields_.size());
  // This pointer goes into the storage of fields_, so it is taken after the last push_back and
  // holds as long as the vector is not changed.
  head_.fields = fields_.data();
  if (::lseek(fd_, h, SEEK_SET) < 0) {
    Fail(kDbfErrSeek);
    return false;
  }
  return true;
}

bool dbase::WriteCount() {
  unsigned char count[4];
  dbf::PutU32(count, static_cast<std::uint32_t>(head_.recNum));
  if (!dbf::WriteAt(fd_, count, sizeof count, dbf::kOffRecNum)) {
    Fail(kDbfErrShortRead);
    return false;
  }
  return true;
}

// buffer needs recLength bytes and gets the raw record, deletion byte first and no terminator.
int dbase::GetRec(long index, char* buffer) {
  if (!valid_ || buffer == nullptr) {
    Fail(kDbfErrMode);
    return -1;
  }
  if (index < 0 || index >= head_.recNum) {
    Fail(kDbfErrRange);
    return -1;
  }
  const long long at = head_.headLength + static_cast<long long>(head_.recLength) * index;
  if (!dbf::ReadAt(fd_, buffer, head_.recLength, at)) {
    Fail(kDbfErrShortRead);
    return -1;
  }
  return 0;
}

int dbase::GetRecs(long first, char* buffer, int count) {
  if (!valid_ || buffer == nullptr || count < 0) {
    Fail(kDbfErrMode);
    return -1;
  }
  if (first < 0 || first > head_.recNum) {
    Fail(kDbfErrRange);
    return -1;
  }
  // With 10 records, a start at 8 and a count of 5 read 2; a start at 10 is allowed and reads
  // none.
  const long n = std::min<long>(count, head_.recNum - first);
  if (n == 0) return 0;
  const long long at = head_.headLength + static_cast<long long>(head_.recLength) * first;
  if (!dbf::ReadAt(fd_, buffer, static_cast<std::size_t>(n) * head_.recLength, at)) {
    Fail(kDbfErrShortRead);
    return -1;
  }
  return static_cast<int>(n);
}

int dbase::AppendRec(char* record) { return AppendRecs(record, 1) == 1 ? 1 : -1; }

int dbase::AppendRecs(char* records, int count) {
  if (!valid_ || mode_ != kDbfReadWrite) {
    Fail(kDbfErrMode);
    return -1;
  }
  if (records == nullptr || count < 0 || head_.recNum + static_cast<long long>(count) > dbf::kMaxRecords) {
    Fail(kDbfErrRange);
    return -1;
  }
  return SaveRecs(head_.recNum, records, count);
}

// Overwrites existing records and extends the file where the run passes the end: with 10 records,
// 3 saved from index 9 replace one, add two and make the count 12. Returns count, or -1.
int dbase::SaveRecs(long first, char* records, int count) {
  if (!valid_ || mode_ != kDbfReadWrite) {
    Fail(kDbfErrMode);
    return -1;
  }
  // A start beyond the last record would leave a hole of zero bytes in the file.
  if (records == nullptr || count < 0 || first < 0 || first > head_.recNum ||
      first + static_cast<long long>(count) > dbf::kMaxRecords) {
    Fail(kDbfErrRange);
    return -1;
  }
  const long long at = head_.headLength + static_cast<long long>(head_.recLength) * first;
  if (!dbf::WriteAt(fd_, records, static_cast<std::size_t>(count) * head_.recLength, at)) {
    Fail(kDbfErrShortRead);
    return -1;
  }
  // The count follows the data, so the header does not announce records whose write failed.
  // head_.recNum is already raised if WriteCount then fails.
  if (first + count > head_.recNum) {
    head_.recNum = static_cast<std::int32_t>(first + count);
    if (!WriteCount()) return -1;
  }
  return count;
}

// Upper-cases only the name asked for and compares stored names as they stand; the first of equal
// names wins. strnlen covers a stored name that fills its array without a terminator.
int dbase::GetFieldHandle(const char* name) const {
  if (name == nullptr) return -1;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (std::string(fields_[i].name, strnlen(fields_[i].name, sizeof fields_[i].name)) == upper) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// out needs one byte more than the field width. Padding blanks are kept.
int dbase::GetFieldData(int field, char* out, const char* record) const {
  if (field < 0 || field >= head_.fieldNum || out == nullptr || record == nullptr) return 0;
  const FieldsList& f = fields_[static_cast<std::size_t>(field)];
  std::memcpy(out, record + f.offset, f.length);
  out[f.length] = '\0';
  return 1;
}

int dbase::PutFieldData(int field, const char* value, char* record) const {
  if (field < 0 || field >= head_.fieldNum || record == nullptr) return 0;
  const FieldsList& f = fields_[static_cast<std::size_t>(field)];
  // A longer value is cut to the width and a shorter one is left-aligned: "42" in a field of 5
  // becomes "42" and three blanks. Null blanks the field. No terminator is written, since it would
  // land in the byte after the field.
  const std::size_t n = value == nullptr ? 0 : strnlen(value, f.length);
  std::memset(record + f.offset, ' ', f.length);
  if (n > 0) std::memcpy(record + f.offset, value, n);
  return 1;
}

int dbase::FieldWidth(int field) const {
  if (field < 0 || field >= head_.fieldNum) return 0;
  return fields_[static_cast<std::size_t>(field)].length;
}

int dbase::FieldDispLength(int field) const {
  if (field < 0 || field >= head_.fieldNum) return 0;
  const FieldsList& f = fields_[static_cast<std::size_t>(field)];
  // A column is wide enough for its heading: AMOUNT with a length of 4 takes 6.
  return std::max<int>(f.length, static_cast<int>(strnlen(f.name, sizeof f.name)));
}

int dbase::DispLength() const {
  int total = 0;
  // Counts the blank FormatLine puts after each cell, so a buffer of DispLength() + 1 holds the
  // whole line from field 0.
  for (int i = 0; i < head_.fieldNum; ++i) total += FieldDispLength(i) + 1;
  return total;
}

namespace {

// Lays out cells (each padded to its width and followed by a blank) into out: size - 1
// characters, blank-filled, and the terminator.
template <typename CellFn>
void FormatLine(const dbase& file, char* out, int first, int size, CellFn cell) {
  if (out == nullptr || size <= 0) return;
  const std::size_t cap = static_cast<std::size_t>(size) - 1;
  std::string line;
  // Stops once the line is full; the resize to cap then cuts the last cell or fills up with
  // blanks. A negative first starts at field 0.
  for (int i = std::max(first, 0); i < file.FieldsNum() && line.size() < cap; ++i) {
    const std::size_t width = static_cast<std::size_t>(file.FieldDispLength(i));
    std::string text = cell(i);
    text.resize(width, ' ');
    line += text;
    line += ' ';
  }
  line.resize(cap, ' ');
  std::memcpy(out, line.data(), cap);
  out[cap] = '\0';
}

}  // namespace

void dbase::FormatFields(char* out, int first, int size) const {
  FormatLine(*this, out, first, size, [this](int i) {
    const FieldsList& f = fields_[static_cast<std::size_t>(i)];
    return std::string(f.name, strnlen(f.name, sizeof f.name));
  });
}

void dbase::FormatRecords(char* out, const char* record, int first, int size) const {
  FormatLine(*this, out, first, size, [this, record](int i) {
    // Without a record each column is filled with dashes, which gives a rule as wide as the
    // headings.
    if (record == nullptr) return std::string(static_cast<std::size_t>(FieldDispLength(i)), '-');
    const FieldsList& f = fields_[static_cast<std::size_t>(i)];
    return std::string(record + f.offset, f.length);
  });
}

namespace {

int RangeLock(int fd, short type, long long start, long long length) {
  // Zeroing matters: open-file-description locks require l_pid to be 0. F_OFD_SETLK does not wait,
  // so a conflicting lock gives 0 at once.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  // Open-file-description locks belong to this open file, as a Windows range lock belongs
  // to its handle: a second dbase on the same file, even in this process, is refused.
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
}

}  // namespace

int dbase::LockRecord(int index) {
  if (!valid_ || index < 0) return 0;
  const long long at = head_.headLength + static_cast<long long>(head_.recLength) * index;
  // A write lock needs a descriptor open for writing, so read-only files take a shared lock, which
  // several readers can hold together. The index is not compared with the record count.
  return RangeLock(fd_, mode_ == kDbfReadWrite ? F_WRLCK : F_RDLCK, at, head_.recLength);
}

int dbase::UnlockRecord(int index) {
  if (!valid_ || index < 0) return 0;
  const long long at = head_.headLength + static_cast<long long>(head_.recLength) * index;
  return RangeLock(fd_, F_UNLCK, at, head_.recLength);
}

}  // namespace tevo::client
