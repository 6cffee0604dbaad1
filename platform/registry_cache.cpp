#include "platform/registry_cache.h"

#include "platform/path.h"
#include "platform/registry.h"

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
  if (!a.present) return true;
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

int CachedString::Read(std::string& out) {
  // The stamp is taken before the read, so a change made during the read is seen next time.
  const FileStamp now = CurrentStamp();
  std::lock_guard<std::mutex> hold(mutex_);
  if (!held_ || !SameStamp(now, stamp_)) {
    std::string value;
    const int r = ReadString(key_, name_, value);
    if (r < 0) {
      held_ = false;
      return r;
    }
    held_ = true;
    stamp_ = now;
    result_ = r;
    value_ = std::move(value);
  }
  if (result_ == 1) out = value_;
  return result_;
}

}  // namespace tevo::platform::registry
