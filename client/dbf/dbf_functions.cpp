// isDBF, CreateDB and StructureCompare.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "client/dbf/dbf_format.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "tobrin/dbf.h"

namespace tevo::client {

using platform::fileutil::UniqueFd;

// Zero also covers a null path, a file that cannot be opened and one shorter than 32 bytes, since
// ReadAt fails on a short read.
int isDBF(const char* path) {
  if (path == nullptr) return 0;
  UniqueFd fd(::open(platform::NativePathString(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  unsigned char head[dbf::kHeaderSize];
  if (!dbf::ReadAt(fd.get(), head, sizeof head, 0)) return 0;
  if (head[dbf::kOffVersion] != dbf::kVersion && head[dbf::kOffVersion] != dbf::kVersionAlt) return 0;
  for (std::size_t i = 0; i < dbf::kReservedZeroLength; ++i) {
    if (head[dbf::kOffReservedZero + i] != 0) return 0;
  }
  return 1;
}

int CreateDB(const char* path, HeadInfo* head) {
  if (path == nullptr || head == nullptr || head->fieldNum < 0 ||
      (head->fieldNum > 0 && head->fields == nullptr)) {
    return 0;
  }
  // Arguments are checked and the whole header is built before the open, because O_TRUNC empties
  // an existing file at once.
  const std::size_t fields = static_cast<std::size_t>(head->fieldNum);
  // The zero fill supplies every byte not set below, including bytes 12 to 27, which isDBF
  // requires to be zero. Two fields give 32 + 2 * 32 = 96 bytes, matching the stored header length
  // (2 + 1) * 32.
  std::vector<unsigned char> bytes(dbf::kHeaderSize + dbf::kDescriptorSize * fields, 0);
  bytes[dbf::kOffVersion] = dbf::kVersion;
  std::memcpy(&bytes[dbf::kOffDate], head->date, 3);
  dbf::PutU32(&bytes[dbf::kOffRecNum], static_cast<std::uint32_t>(head->recNum));
  dbf::PutU16(&bytes[dbf::kOffHeadLength], static_cast<std::uint16_t>((fields + 1) * dbf::kHeaderSize));
  dbf::PutU16(&bytes[dbf::kOffRecLength], head->recLength);
  for (std::size_t i = 0; i < fields; ++i) {
    unsigned char* d = &bytes[dbf::kHeaderSize + i * dbf::kDescriptorSize];
    const FieldsList& f = head->fields[i];
    // A name of 11 characters has no terminator, so strnlen bounds the copy; a shorter one keeps
    // the zeros after it.
    std::memcpy(d + dbf::kDescName, f.name, strnlen(f.name, dbf::kDescNameLength));
    d[dbf::kDescType] = static_cast<unsigned char>(f.type);
    dbf::PutU16(d + dbf::kDescOffset, static_cast<std::uint16_t>(f.offset & 0xFFFF));
    d[dbf::kDescLength] = f.length;
    d[dbf::kDescDecimals] = f.decimals;
  }
  UniqueFd fd(::open(platform::NativePathString(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return 0;
  if (!dbf::WriteAt(fd.get(), bytes.data(), bytes.size(), 0)) return 0;
  // A write error may surface only at close, so its result decides success. Releasing the
  // descriptor first keeps UniqueFd from closing it a second time.
  return ::close(fd.release()) == 0 ? 1 : 0;
}

int StructureCompare(const char* file1, const char* file2) {
  dbase a(file1, kDbfReadOnly);
  dbase b(file2, kDbfReadOnly);
  // Equal field counts make each index of the loop below valid in both lists.
  if (!a.valid() || !b.valid() || a.FieldsNum() != b.FieldsNum()) return 0;
  const FieldsList* fa = a.FieldInfo();
  const FieldsList* fb = b.FieldInfo();
  for (int i = 0; i < a.FieldsNum(); ++i) {
    // The bounded comparison handles names that fill their 11 bytes without a terminator. Field
    // offsets are not compared.
    if (std::strncmp(fa[i].name, fb[i].name, sizeof fa[i].name) != 0 || fa[i].type != fb[i].type ||
        fa[i].length != fb[i].length || fa[i].decimals != fb[i].decimals) {
      return 0;
    }
  }
  return 1;
}

}  // namespace tevo::client
