#pragma once
// A registry value read on every request, kept between reads: it is read again only when
// the registry file has changed since (tevoreg and the other writers replace the file, so
// its identity, size and times tell a change at the cost of one stat).

#include <string>
#include <string_view>
#include <sys/stat.h>

#include <cstdint>

#include "platform/mutex.h"
#include "platform/registry.h"

namespace tevo::platform::registry {

// Identity of the registry file as it is now; `present` false when it does not exist.
struct FileStamp {
  std::string file;  // the machine prefix may differ from one call to the next
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};
FileStamp CurrentStamp();
bool SameStamp(const FileStamp& a, const FileStamp& b);

// One value, read through Read() of registry.h and kept.
class CachedValue {
 public:
  CachedValue(std::string key, std::string name) : key_(std::move(key)), name_(std::move(name)) {}
  CachedValue(const CachedValue&) = delete;
  CachedValue& operator=(const CachedValue&) = delete;

  // Read's result and value, from the cache when the file is unchanged. A failed read (-1)
  // is not kept: the next call reads again, and LastError() says why.
  int Read(Value& out) EXCLUDES(mutex_);
  // The typed reads, as ReadString / ReadDword (0 also for a value of the other type).
  int ReadString(std::string& out);
  int ReadDword(std::uint32_t& out);

 private:
  const std::string key_;
  const std::string name_;
  platform::Mutex mutex_;
  bool held_ GUARDED_BY(mutex_) = false;
  FileStamp stamp_ GUARDED_BY(mutex_);
  int result_ GUARDED_BY(mutex_) = 0;
  Value value_ GUARDED_BY(mutex_);
};

}  // namespace tevo::platform::registry
