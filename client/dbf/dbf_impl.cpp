// CDbfImpl over dbase.
#include "tobrin/dbf_impl.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "platform/gbk.h"

namespace tevo::client {

CDbfImpl::CDbfImpl() = default;
CDbfImpl::~CDbfImpl() = default;

// Closing first lets the old dbase finish its header update before the same path may be opened
// again. The new object reaches file_ only when valid, so the other methods need only test file_
// for null.
long CDbfImpl::Open(std::string path, long mode) {
  Close();
  auto file = std::make_unique<dbase>(path.c_str(), static_cast<int>(mode));
  if (!file->valid()) return -1;
  file_ = std::move(file);
  return 1;
}

void CDbfImpl::Close() { file_.reset(); }

long CDbfImpl::RecNums() const { return file_ ? file_->RecNum() : 0; }
long CDbfImpl::FieldNums() const { return file_ ? file_->FieldsNum() : 0; }

// The entry is returned by value, so it stays usable after Close.
FieldsList CDbfImpl::GetFieldInfo(int field) const {
  if (!file_ || field < 0 || field >= file_->FieldsNum()) return FieldsList {};
  return file_->FieldInfo()[field];
}

long CDbfImpl::GetField(long record, long field, std::string& out) {
  out.clear();
  // Indexes start at 0: with 5 records, 0 to 4 pass and 5 is refused.
  if (!file_ || record < 0 || record >= file_->RecNum() || field < 0 || field >= file_->FieldsNum()) return 0;
  std::vector<char> rec(static_cast<std::size_t>(file_->RecLength()));
  if (file_->GetRec(record, rec.data()) != 0) return 0;
  // GetFieldData adds a terminator, so a field of width 8 needs 9 bytes; the assign below drops
  // the last one and keeps the padding blanks.
  std::vector<char> text(static_cast<std::size_t>(file_->FieldWidth(static_cast<int>(field))) + 1);
  file_->GetFieldData(static_cast<int>(field), text.data(), rec.data());
  out.assign(text.data(), text.size() - 1);
  return 1;
}

long CDbfImpl::get_field(long record, long field, std::u16string& out) {
  out.clear();
  std::string text;
  if (!GetField(record, field, text)) return 0;
  // Text that was read but cannot be converted also gives 0.
  return platform::GbkToUtf16(text, out) ? 1 : 0;
}

long CDbfImpl::SetField(long record, long field, std::string value) {
  if (!file_ || record < 0 || record >= file_->RecNum() || field < 0 || field >= file_->FieldsNum()) return 0;
  std::vector<char> rec(static_cast<std::size_t>(file_->RecLength()));
  // The whole record is read first so that rewriting it keeps the other fields and the deletion
  // byte. LockRecord is not called here; callers sharing the file with other writers take it
  // around the call.
  if (file_->GetRec(record, rec.data()) != 0) return 0;
  file_->PutFieldData(static_cast<int>(field), value.c_str(), rec.data());
  return file_->SaveRecs(record, rec.data(), 1) == 1 ? 1 : 0;
}

long CDbfImpl::FieldByName(const std::string& name) const {
  if (!file_) return -1;
  const FieldsList* fields = file_->FieldInfo();
  for (int i = 0; i < file_->FieldsNum(); ++i) {
    // Stored names may lack a terminator, hence the bounded length. With duplicate names the first
    // field wins.
    const std::string stored(fields[i].name, strnlen(fields[i].name, sizeof fields[i].name));
    if (platform::EqualNoCaseGbk(stored, name)) return i;
  }
  return -1;
}

long CDbfImpl::GetFieldValue(long record, std::string name, std::string& out) {
  // Cleared here because an unknown name returns without reaching GetField.
  out.clear();
  const long field = FieldByName(name);
  return field < 0 ? 0 : GetField(record, field, out);
}

long CDbfImpl::SetFieldValue(long record, std::string name, std::string value) {
  const long field = FieldByName(name);
  return field < 0 ? 0 : SetField(record, field, std::move(value));
}

long CDbfImpl::AppendBlank() {
  if (!file_) return -1;
  // The blank in the leading deletion byte marks the record as not deleted.
  std::vector<char> rec(static_cast<std::size_t>(file_->RecLength()), ' ');
  if (file_->AppendRec(rec.data()) != 1) return -1;
  // The count already includes the new record: going from 7 to 8 records returns index 7.
  return file_->RecNum() - 1;
}

int CDbfImpl::LockRecord(int index) { return file_ ? file_->LockRecord(index) : 0; }
int CDbfImpl::UnlockRecord(int index) { return file_ ? file_->UnlockRecord(index) : 0; }

}  // namespace tevo::client
