#pragma once
// dBASE III files: the reader and writer `dbase` and the free functions `CreateDB`,
// `isDBF` and `StructureCompare`. Paths are Windows-form GBK paths mapped by the
// platform's path layer (native absolute paths work as they are).

#include <cstdint>
#include <string>
#include <vector>

#include "tobrin/export.h"

namespace tevo::client {

// One field of a file, 20 bytes as the system lays it out.
struct FieldsList {
  char name[11];  // zero-terminated when shorter than 11
  char type;      // 'C', 'N', 'D', 'L', ...
  std::uint8_t length;
  std::uint8_t decimals;
  std::int32_t offset;  // byte offset of the field in the record (the first field is at 1)
};
static_assert(sizeof(FieldsList) == 20);

// The header values of a file: what dbase::HeadInfo() returns and CreateDB takes.
struct HeadInfo {
  std::uint8_t date[3];  // year - 1900 modulo 100, month, day
  std::int32_t recNum;
  std::uint16_t headLength;
  std::uint16_t recLength;  // including the leading deletion byte
  int fieldNum;
  FieldsList* fields;  // fieldNum entries, owned by whoever filled the record
};

// Open modes of dbase.
inline constexpr int kDbfReadOnly = 1;
inline constexpr int kDbfReadWrite = 2;

// Error codes of dbase::ErrorCode().
inline constexpr int kDbfErrNotDbf = 1;     // not a DBF file, or header out of range
inline constexpr int kDbfErrOpen = 2;       // the file could not be opened
inline constexpr int kDbfErrMode = 4;       // wrong open mode, or a write on a read-only file
inline constexpr int kDbfErrMemory = 8;     // no memory for the field list
inline constexpr int kDbfErrSeek = 16;      // seek failed
inline constexpr int kDbfErrShortRead = 17; // short read (also a failed or short write)
inline constexpr int kDbfErrRange = 20;     // record number out of range

// True (1) when the file's first 32 bytes look like a dBASE header: version 3 or 0x30 and
// bytes 12-27 zero; 0 otherwise.
TOBRIN_API int isDBF(const char* path);

// Creates (truncating) the file with the header and one descriptor per field of head;
// header length (fields + 1) * 32, no records, no end-of-file byte. 1 done, 0 not created.
TOBRIN_API int CreateDB(const char* path, HeadInfo* head);

// True (1) when both files are valid and have the same fields (name, type, length,
// decimals) in the same order; 0 otherwise.
TOBRIN_API int StructureCompare(const char* file1, const char* file2);

// An open dBASE file. Opened shared: several programs may read while one writes, and
// writers coordinate with LockRecord/UnlockRecord. Not copyable.
class TOBRIN_API dbase {
 public:
  // Opens path with mode kDbfReadOnly or kDbfReadWrite; valid() tells whether it worked and
  // ErrorCode() why not. The record count is taken from the file size, not the header.
  dbase(const char* path, int mode);
  // A file opened for writing gets today's date, its record count and the end-of-file byte.
  virtual ~dbase();
  dbase(const dbase&) = delete;
  dbase& operator=(const dbase&) = delete;

  int valid() const { return valid_; }
  int ErrorCode() const { return error_; }
  int Mode() const { return mode_; }
  int RecLength() const { return head_.recLength; }
  long RecNum() const { return head_.recNum; }
  int FieldsNum() const { return head_.fieldNum; }
  // The header values; fields points into this object.
  struct HeadInfo* HeadInfo() { return &head_; }
  FieldsList* FieldInfo() { return fields_.data(); }

  // Reads record index (RecLength() bytes) into buffer: 0, or -1 with code 20, 16 or 17.
  int GetRec(long index, char* buffer);
  // Reads up to count records from first (fewer at the end); the number read, -1 on error.
  int GetRecs(long first, char* buffer, int count);
  // Appends after the last record and rewrites the header count at once. Read/write files
  // only (code 4). 1 (or count) done, -1 failed.
  int AppendRec(char* record);
  int AppendRecs(char* records, int count);
  // Overwrites count records from first (first <= RecNum()); writing past the end raises
  // the count. count, or -1 failed.
  int SaveRecs(long first, char* records, int count);

  // Index of the field whose stored name equals the upper-cased name; -1 when none.
  int GetFieldHandle(const char* name) const;
  // Copies field's bytes from record into out (field width + 1 bytes) and terminates them.
  // 1 done, 0 bad index.
  int GetFieldData(int field, char* out, const char* record) const;
  // Writes value into the field of record, cut to the field's width, blank-padded.
  // 1 done, 0 bad index.
  int PutFieldData(int field, const char* value, char* record) const;
  int FieldWidth(int field) const;
  // The larger of the field's width and its name's length; 0 for a bad index.
  int FieldDispLength(int field) const;
  // Sum over the fields of FieldDispLength + 1.
  int DispLength() const;
  // A line of the field names from first on, each in its display length and a blank,
  // blank-filled; out holds size bytes: size - 1 characters and the terminator.
  void FormatFields(char* out, int first, int size) const;
  // The same for one record's values, or dashes when record is null.
  void FormatRecords(char* out, const char* record, int first, int size) const;

  // Byte-range lock of one record (offset H + index * R, length R), taken without waiting:
  // exclusive on a read/write file, shared on a read-only one. 1 done, 0 refused.
  int LockRecord(int index);
  int UnlockRecord(int index);

  void ShowFields() const {}
  void ShowHeadInfo() const {}
  void ShowRecord() const {}
  void ShowRecord(long) const {}

 private:
  bool Open(const char* path);
  bool WriteCount();
  void Fail(int code);

  int fd_ = -1;
  int mode_ = 0;
  int valid_ = 0;
  int error_ = 0;
  struct HeadInfo head_ {};
  std::vector<FieldsList> fields_;
};

}  // namespace tevo::client
