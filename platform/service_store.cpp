#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/path.h"
#include "platform/service_internal.h"
#include "platform/sync.h"

// Layout of the database under $TEVO_PREFIX/services/ (folder mode 0700), for a service
// whose name folds to KEY:
//   KEY.svc     the record                     (written by CreateService)
//   KEY.status  the last reported status + pid (written by SetServiceStatus)
//   KEY.ctl     the control socket, mode 0600  (served by the program's dispatcher)
//   KEY.log     the program's standard output and error
//   .db.lock    taken by create, delete and start so that they do not overlap
// Every file is replaced atomically (temporary file, fsync, rename).

namespace tevo::platform::service::detail {

namespace fs = std::filesystem;

std::uint32_t Fail(std::uint32_t code) {
  SetLastError(code);
  return 0;
}

std::uint32_t ErrorFromErrno(int err, std::uint32_t otherwise) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return otherwise;
  }
}

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool ValidField(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

fs::path ServicesDir() {
  fs::path dir = MachinePrefix() / "services";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

fs::path FileOf(std::string_view name, const char* suffix) { return ServicesDir() / (Fold(name) + suffix); }

// Writes content to a temporary file beside path and moves it in place: rename (replace) or
// link (only when path does not exist yet; EEXIST otherwise). False with errno set.
bool WriteFileAtomic(const fs::path& path, std::string_view content, bool exclusive) {
  std::string tmpl = (path.parent_path() / ".tmp.XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    ok = exclusive ? ::link(tmpl.c_str(), path.c_str()) == 0 : ::rename(tmpl.c_str(), path.c_str()) == 0;
    err = errno;
  }
  if (!ok || exclusive) ::unlink(tmpl.c_str());
  errno = err;
  return ok;
}

// Reads a whole small file; false with errno set.
bool ReadFile(const fs::path& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 1024 * 1024) {
      errno = EFBIG;
      return false;
    }
  }
}

namespace {

// "Key=Value" lines.
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields ParseFields(const std::string& text) {
  Fields fields;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

const std::string* Find(const Fields& fields, std::string_view key) {
  for (const auto& f : fields)
    if (f.first == key) return &f.second;
  return nullptr;
}

bool ToU32(const std::string* text, std::uint32_t& out) {
  if (text == nullptr || text->empty() || text->size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xffffffffull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool ToU64(const std::string* text, std::uint64_t& out) {
  if (text == nullptr || text->empty() || text->size() > 19) return false;
  out = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string FormatRecord(const Record& r) {
  std::ostringstream out;
  out << "Name=" << r.name << "\nDisplayName=" << r.displayName << "\nBinaryPath=" << r.binaryPath
      << "\nServiceType=" << r.serviceType << "\nStartType=" << r.startType << "\nAccount=" << r.account << "\n";
  return out.str();
}

// 1 loaded, 0 failed with the last error set (1060 when there is no record).
int LoadRecord(std::string_view name, Record& out) {
  if (!ValidName(name)) return Fail(kErrorInvalidName);
  std::string text;
  if (!ReadFile(FileOf(name, ".svc"), text))
    return Fail(errno == ENOENT ? kErrorServiceDoesNotExist : ErrorFromErrno(errno, kErrorReadFault));
  Fields f = ParseFields(text);
  const std::string* n = Find(f, "Name");
  const std::string* path = Find(f, "BinaryPath");
  Record r;
  if (n == nullptr || path == nullptr || !ToU32(Find(f, "ServiceType"), r.serviceType) ||
      !ToU32(Find(f, "StartType"), r.startType))
    return Fail(kErrorFileCorrupt);
  r.name = *n;
  r.binaryPath = *path;
  if (const std::string* d = Find(f, "DisplayName")) r.displayName = *d;
  if (const std::string* a = Find(f, "Account")) r.account = *a;
  out = std::move(r);
  return 1;
}

// The start time of a live (non-zombie) process in clock ticks since boot, 0 when there is
// none. Together with the pid it names one process: a reused pid has another start time.
std::uint64_t ProcessStartTime(std::uint32_t pid) {
  if (pid == 0) return 0;
  std::string stat;
  if (!ReadFile(fs::path("/proc") / std::to_string(pid) / "stat", stat)) return 0;
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  // Fields after the command: 3 state ... 22 starttime.
  std::vector<std::string> rest;
  while (in >> field && rest.size() < 20) rest.push_back(field);
  if (rest.size() < 20 || rest[0] == "Z" || rest[0] == "X") return 0;
  std::uint64_t start = 0;
  return ToU64(&rest[19], start) ? start : 0;
}

std::string FormatStatus(const Status& s, std::uint32_t pid, std::uint64_t startTime) {
  std::ostringstream out;
  out << "ServiceType=" << s.serviceType << "\nState=" << s.currentState << "\nControlsAccepted=" << s.controlsAccepted
      << "\nWin32ExitCode=" << s.win32ExitCode << "\nServiceSpecificExitCode=" << s.serviceSpecificExitCode
      << "\nCheckPoint=" << s.checkPoint << "\nWaitHint=" << s.waitHint << "\nPid=" << pid << "\nStartTime=" << startTime
      << "\n";
  return out.str();
}

namespace {

// Parses a KEY.status text; false when a field is missing or unreadable.
bool ParseStatus(const std::string& text, StoredStatus& st) {
  Fields f = ParseFields(text);
  Status s;
  std::uint32_t pid = 0;
  std::uint64_t start = 0;
  if (!ToU32(Find(f, "ServiceType"), s.serviceType) || !ToU32(Find(f, "State"), s.currentState) ||
      !ToU32(Find(f, "ControlsAccepted"), s.controlsAccepted) || !ToU32(Find(f, "Win32ExitCode"), s.win32ExitCode) ||
      !ToU32(Find(f, "ServiceSpecificExitCode"), s.serviceSpecificExitCode) ||
      !ToU32(Find(f, "CheckPoint"), s.checkPoint) || !ToU32(Find(f, "WaitHint"), s.waitHint) ||
      !ToU32(Find(f, "Pid"), pid) || !ToU64(Find(f, "StartTime"), start))
    return false;
  st.status = s;
  st.pid = pid;
  st.startTime = start;
  return true;
}

}  // namespace

// Reads KEY.status. A missing file is a service that never ran (stopped); a status whose
// process has gone is shown stopped.
StoredStatus LoadStatus(std::string_view name) {
  StoredStatus st;
  std::string text;
  if (!ReadFile(FileOf(name, ".status"), text) || !ParseStatus(text, st))
    return StoredStatus{};  // unreadable: treated as never started
  st.alive = st.startTime != 0 && ProcessStartTime(st.pid) == st.startTime;
  if (!st.alive) {
    // The process may have written its last report and ended between the read above and
    // the check: what it left now is final.
    StoredStatus last;
    if (ReadFile(FileOf(name, ".status"), text) && ParseStatus(text, last) && last.pid == st.pid) st = last;
  }
  if (!st.alive && st.status.currentState != kStopped) {
    st.status.currentState = kStopped;
    st.status.controlsAccepted = 0;
    st.status.checkPoint = 0;
    st.status.waitHint = 0;
    st.status.win32ExitCode = kErrorProcessAborted;
    st.status.serviceSpecificExitCode = 0;
  }
  return st;
}

bool Running(const StoredStatus& st) { return st.alive && st.status.currentState != kStopped; }

DatabaseLock::DatabaseLock() : fd_(::open((ServicesDir() / ".db.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (fd_.valid()) {
    while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace tevo::platform::service::detail
