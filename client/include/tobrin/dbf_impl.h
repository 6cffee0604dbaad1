#pragma once
// CDbfImpl: by-name and by-index field access over one open dBASE file.

#include <memory>
#include <string>

#include "tobrin/dbf.h"
#include "tobrin/export.h"

namespace tevo::client {

class TOBRIN_API CDbfImpl {
 public:
  CDbfImpl();
  virtual ~CDbfImpl();
  CDbfImpl(const CDbfImpl&) = delete;
  CDbfImpl& operator=(const CDbfImpl&) = delete;

  // Closes any open file and opens path (mode kDbfReadOnly or kDbfReadWrite).
  // 1 when the file is valid, -1 otherwise (nothing is open then).
  long Open(std::string path, long mode);
  void Close();

  // 0 when nothing is open.
  long RecNums() const;
  long FieldNums() const;
  // The field's entry; all zero for a bad index or when nothing is open.
  FieldsList GetFieldInfo(int field) const;

  // The field's raw text (untrimmed) into out; out is empty for a record or field out of
  // range or no open file. 1 read, 0 not.
  long GetField(long record, long field, std::string& out);
  // The same as UTF-16 text (the system string of the original interface).
  long get_field(long record, long field, std::u16string& out);
  // Replaces the field with value cut to the field's width, blank-padded, and rewrites the
  // record. 1 done, 0 not (out of range, read-only file, write error).
  long SetField(long record, long field, std::string value);
  // By field name, without regard to case; an unknown name gives an empty value or
  // changes nothing (result 0).
  long GetFieldValue(long record, std::string name, std::string& out);
  long SetFieldValue(long record, std::string name, std::string value);
  // Appends a record of blanks; its index, or -1 when it cannot be appended.
  long AppendBlank();

  int LockRecord(int index);
  int UnlockRecord(int index);

 private:
  long FieldByName(const std::string& name) const;

  std::unique_ptr<dbase> file_;
};

}  // namespace tevo::client
