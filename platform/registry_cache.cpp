/*
 * Serves one registry value from memory while a stat of system.reg still matches the stamp kept
 * with it. The typed reads go through Read, which calls registry::Read only when the stamps differ
 * or nothing is held.
 */
#include "platform/registry_cache.h"

#include "platform/path.h"

namespace tevo::platform::registry {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

FileStamp CurrentStamp() {
  FileStamp stamp;
  struct stat st {};
  stamp.file = (MachinePrefix() / "system.reg").string();
  if (::stat(stamp.file.c_str(), &st) != 0) return stamp;
  stamp.present = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  if (a.file != b.file || a.present != b.present) return false;
  // With the file absent both times the other fields hold only defaults, so a kept result stands
  // until the file appears.
  if (!a.present) return true;
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

int CachedValue::Read(Value& out) {
  // The stamp is taken before the read, so a change made during the read is seen next time.
  const FileStamp now = CurrentStamp();
  platform::MutexLock hold(mutex_);
  if (!held_ || !SameStamp(now, stamp_)) {
    Value value;
    const int r = registry::Read(key_, name_, value);
    if (r < 0) {
      // value_ keeps its old content here; clearing held_ is what stops it being served.
      held_ = false;
      return r;
    }
    held_ = true;
    stamp_ = now;
    // A 0 is kept too, so a missing value is not looked up again until the file changes.
    result_ = r;
    value_ = std::move(value);
  }
  if (result_ == 1) out = value_;
  return result_;
}

int CachedValue::ReadString(std::string& out) {
  Value v;
  const int r = Read(v);
  if (r != 1) return r;
  if (v.type != Type::String) return 0;
  out = std::move(v.text);
  return 1;
}

int CachedValue::ReadDword(std::uint32_t& out) {
  Value v;
  const int r = Read(v);
  if (r != 1) return r;
  if (v.type != Type::Dword) return 0;
  out = v.dword;
  return 1;
}

}  // namespace tevo::platform::registry
