#pragma once
// Internals of the service control layer shared by its manager side (service.cpp), its
// program side (service_dispatcher.cpp), the database files (service_store.cpp) and the
// byte channel between them (service_channel.cpp). Not for use outside platform/.

#include <sys/un.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileutil.h"
#include "platform/service.h"

namespace tevo::platform::service::detail {

// Windows error numbers used inside the layer only.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorWriteFault = 29;
inline constexpr std::uint32_t kErrorReadFault = 30;
inline constexpr std::uint32_t kErrorBadExeFormat = 193;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;
inline constexpr std::uint32_t kErrorServiceNoThread = 1054;
inline constexpr std::uint32_t kErrorFileCorrupt = 1392;

// The environment variable that names the parameter channel's descriptor in the program.
inline constexpr const char* kPipeVariable = "TEVO_SERVICE_PIPE";
inline constexpr int kChildPipeFd = 3;
inline constexpr std::size_t kMaxParameterBytes = 32 * 1024;
inline constexpr std::size_t kMaxNameBytes = 256;
inline constexpr std::size_t kStatusReplyBytes = 32;

// Sets the last error to code; result 0 (false) for the caller to return.
std::uint32_t Fail(std::uint32_t code);
// The Windows number for an errno of a file operation; otherwise for the rest.
std::uint32_t ErrorFromErrno(int err, std::uint32_t otherwise);

// Service names: ASCII letters fold to lower case; see Record for what is valid.
std::string Fold(std::string_view text);
bool SameName(std::string_view a, std::string_view b);
bool ValidName(std::string_view name);
bool ValidField(std::string_view text);

// ---- Byte channel (service_channel.cpp)

// An owned descriptor.
using Fd = fileutil::UniqueFd;

// Moves fd to a number of at least 10 (close-on-exec), so that a child's dup2 onto 0-3
// never lands on one of the descriptors it still has to copy.
Fd High(int fd);

std::uint64_t NowMs();
// Writes all of data; false with errno on failure.
using fileutil::WriteAll;
// send on a socket whose peer may have gone: an error, never SIGPIPE.
bool SendAll(int fd, std::string_view data);
// Reads until end of file, at most limit bytes, waiting at most timeoutMs in all. 1 done,
// 0 timed out or too long, -1 error.
int ReadToEnd(int fd, std::string& out, std::size_t limit, int timeoutMs);
// Reads exactly len bytes within timeoutMs: 1 done, 0 timed out, -1 end of file or error.
int ReadExact(int fd, char* buf, std::size_t len, int timeoutMs);

// The uint32 words of the messages, little-endian.
void PutU32(std::string& out, std::uint32_t v);
bool GetU32(std::string_view in, std::size_t& pos, std::uint32_t& v);

// Start parameters: u32 count, then u32 length + bytes of each; the service name first.
std::string EncodeParameters(const std::string& name, const std::vector<std::string>& args);
bool DecodeParameters(std::string_view in, std::vector<std::string>& args);
// Control request: u32 control. Reply: u32 error (0 accepted) + the seven status words.
std::string EncodeStatus(std::uint32_t error, const Status& s);
bool DecodeStatus(std::string_view in, std::uint32_t& error, Status& s);
// The address of KEY.ctl; false when the path does not fit a socket address.
bool ControlAddress(std::string_view name, sockaddr_un& addr);
// Overwrites a secret before it is dropped.
void Wipe(std::string& secret);

// ---- Database files (service_store.cpp)

std::filesystem::path ServicesDir();
std::filesystem::path FileOf(std::string_view name, const char* suffix);
// Writes content to a temporary file beside path and moves it in place: rename (replace) or
// link (only when path does not exist yet; EEXIST otherwise). False with errno set.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view content, bool exclusive);
// Reads a whole small file; false with errno set.
bool ReadFile(const std::filesystem::path& path, std::string& out);

std::string FormatRecord(const Record& r);
// 1 loaded, 0 failed with the last error set (1060 when there is no record).
int LoadRecord(std::string_view name, Record& out);

// The start time of a live (non-zombie) process in clock ticks since boot, 0 when there is
// none. Together with the pid it names one process: a reused pid has another start time.
std::uint64_t ProcessStartTime(std::uint32_t pid);

struct StoredStatus {
  Status status;
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;
  bool alive = false;  // the process that wrote it still runs
};

std::string FormatStatus(const Status& s, std::uint32_t pid, std::uint64_t startTime);
// Reads KEY.status. A missing file is a service that never ran (stopped); a status whose
// process has gone is shown stopped, with exit code 1067 unless it had reported stopped.
StoredStatus LoadStatus(std::string_view name);
bool Running(const StoredStatus& st);

// The database lock of create, delete and start (flock of services/.db.lock).
class DatabaseLock {
 public:
  DatabaseLock();
  bool held() const { return fd_.valid(); }

 private:
  Fd fd_;
};

}  // namespace tevo::platform::service::detail
