#pragma once
// The gateway's small fixed-record database: a data file "<name>.zdb" holding a 16-byte
// header (magic 2000, field count, record size, key field; 32-bit little-endian), one
// 68-byte descriptor per field (width, offset, 60-byte NUL-filled name) and then records
// of record size + 4 bytes appended in time order; and an index file "<name>.zid" keyed
// on the key field. Names are Windows-form paths (mapped with platform::NativePath).
//
// On failure the thread's last error (platform::GetLastError, as int) holds a ZdbError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/fileutil.h"
#include "protocol/log_files.h"

namespace tevo::gateway::store {

inline constexpr std::int32_t kZdbMagic = protocol::zdb::kMagic;
inline constexpr std::size_t kZdbHeaderLen = protocol::zdb::kHeaderLen;
inline constexpr std::size_t kZdbFieldLen = protocol::zdb::kFieldLen;
inline constexpr std::size_t kZdbFieldNameLen = protocol::zdb::kFieldNameLen;
inline constexpr std::size_t kZdbRecordTrailerLen = protocol::zdb::kRecordTrailerLen;  // spaces after each record
inline constexpr std::size_t kZdbMaxNameLen = 250;
inline constexpr std::size_t kZdbMaxFileNameLen = 256;

enum ZdbError : int {
  kZdbErrExists = -1001,       // create: a file of that name exists already
  kZdbErrNameTooLong = -1002,  // the name is longer than 250 characters
  kZdbErrNoMemory = -1003,     // allocating the handle failed
  kZdbErrFile = -1004,         // any other failure to create, find or open a file
};

// A field as given to create: its name and width in bytes.
using ZdbFieldSpec = protocol::zdb::FieldSpec;

// A field descriptor as stored.
struct ZdbField {
  std::int32_t width = 0;
  std::int32_t offset = 0;
  std::string name;  // up to 60 bytes, without the NUL fill
};

// An open database: the header values and counts read at open, and its two files.
class ZdbHandle {
 public:
  std::int32_t fieldCount() const { return fieldCount_; }
  std::int32_t recordSize() const { return recordSize_; }
  std::int32_t keyField() const { return keyField_; }
  // Records and index entries present when the database was opened.
  std::int64_t recordCount() const { return recordCount_; }
  std::int64_t indexCount() const { return indexCount_; }
  std::int64_t dataStart() const { return dataStart_; }
  const std::string& dataFileName() const { return dataName_; }
  const std::string& indexFileName() const { return indexName_; }

 private:
  friend std::unique_ptr<ZdbHandle> ZdbCreate(std::string_view, std::span<const ZdbFieldSpec>, int);
  friend std::unique_ptr<ZdbHandle> ZdbOpen(std::string_view);
  friend int ZdbAppend(ZdbHandle&, const void*, std::size_t);
  friend int ZdbReadField(const ZdbHandle&, int, ZdbField&);
  friend int ZdbReadRecord(const ZdbHandle&, std::int64_t, std::string&);
  friend int ZdbCutTornTail(ZdbHandle&);

  std::int32_t magic_ = kZdbMagic;
  std::int32_t fieldCount_ = 0;
  std::int32_t recordSize_ = 0;
  std::int32_t keyField_ = 0;
  std::int64_t recordCount_ = 0;
  std::int64_t indexCount_ = 0;
  std::int64_t dataStart_ = 0;
  std::int32_t keyWidth_ = 1;
  platform::fileutil::UniqueFd data_;   // opened for appending
  platform::fileutil::UniqueFd index_;
  std::string dataName_;   // Windows-form names, at most 256 characters
  std::string indexName_;
};

using ZdbPtr = std::unique_ptr<ZdbHandle>;

// Creates both files exclusively and writes the header and descriptors (offsets are the
// running sum of the widths). Null with the last error set on failure; no file is left
// behind by a create that failed.
ZdbPtr ZdbCreate(std::string_view name, std::span<const ZdbFieldSpec> fields, int keyField);

// Opens an existing database; null (last error set) when a file is missing or the header
// is not one of ours.
ZdbPtr ZdbOpen(std::string_view name);

// For the one writer of a database, before its first append (start-up): a crash in the
// middle of an append leaves part of a record at the end, which would put every later record
// off the record grid; it is cut away with a log line saying how many bytes were dropped, and
// so is a partial index entry. 1 bytes dropped, 0 nothing to cut, -1 failure (last error set).
int ZdbCutTornTail(ZdbHandle& db);

// Appends the bytes at the end of the data file in one write; 1, or -1 when the write failed.
int ZdbAppend(ZdbHandle& db, const void* record, std::size_t length);

// Closes both files and releases the handle; 1.
int ZdbClose(ZdbPtr db);

// Reads descriptor number index; the index, or -1 when it is beyond the field count or
// cannot be read.
int ZdbReadField(const ZdbHandle& db, int index, ZdbField& out);

// Reads record number n (record size + 4 bytes) as now on disk; 1, 0 past the end, -1 on
// a read error.
int ZdbReadRecord(const ZdbHandle& db, std::int64_t n, std::string& out);

}  // namespace tevo::gateway::store
