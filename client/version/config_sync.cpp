// The public configuration files and bulletins kept in step with the central side.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "client/services/registry_values.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/ftp_util.h"
#include "client/transfer/texts.h"
#include "client/version/texts.h"
#include "client/version/version_util.h"
#include "platform/path.h"
#include "tobrin/dbf_impl.h"

namespace tevo::client {

namespace text = version::text;
namespace stext = session::text;
namespace fs = std::filesystem;
using session::Format;
using session::Trim;

namespace version {

namespace {

struct Entry {
  std::string name;
  bool folder = false;
  long long size = 0;
  std::tm stamp{};
};

// The listing of pattern; false when it failed.
bool List(ShareClass& s, const std::string& pattern, std::vector<Entry>& out) {
  const ListHandle dir = s.DoDir(pattern.c_str(), FileArea(s));
  if (dir == 0) return false;
  const int count = s.GetDirFileNums(dir);
  for (int i = 0; i < count; ++i) {
    tagDirFileInfo info{};
    if (s.GetDirFileInfo(dir, i, &info) <= 0) return false;
    Entry e;
    e.name = info.FileName;
    e.folder = info.Attr[0] == 'D';
    e.size = static_cast<unsigned>(info.FileSize);
    if (std::sscanf(info.FileDate, "%4d%2d%2d", &e.stamp.tm_year, &e.stamp.tm_mon, &e.stamp.tm_mday) != 3 ||
        std::sscanf(info.FileTime, "%2d:%2d:%2d", &e.stamp.tm_hour, &e.stamp.tm_min, &e.stamp.tm_sec) != 3)
      e.stamp = std::tm{};
    e.stamp.tm_year -= 1900;
    e.stamp.tm_mon -= 1;
    e.stamp.tm_isdst = -1;
    out.push_back(e);
  }
  return true;
}

bool IsSiteFile(const std::string& name) {
  for (const char* f : text::kSiteFiles)
    if (strcasecmp(f, name.c_str()) == 0) return true;
  return false;
}

// True when the local file's last change equals the stamp to the minute.
bool SameMinute(const std::string& native, std::tm stamp) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return false;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  return local.tm_year == stamp.tm_year && local.tm_mon == stamp.tm_mon && local.tm_mday == stamp.tm_mday &&
         local.tm_hour == stamp.tm_hour && local.tm_min == stamp.tm_min;
}

}  // namespace

long long Fetch(ShareClass& s, const std::string& local, const std::string& remote) {
  long long offset = 0;
  for (;;) {
    const int got = s.FtpRecvFile(local.c_str(), remote.c_str(), static_cast<int>(offset), text::kConfigBlock,
                                  FileArea(s));
    if (got < 0) return -1;
    if (got == 0) return offset;
    offset += got;
  }
}

int FileArea(const ShareClass& s) { return s.m_strProductId == text::kProductRore ? 4 : 2; }

int SyncFolder(ShareClass& s, const std::string& remoteDir, const std::string& localDir, const char* message) {
  std::vector<Entry> entries;
  if (!List(s, remoteDir + "\\*.*", entries)) {
    s.Host().MessageBox(s, s.m_strErrMsg.c_str(), "");
    return 0;
  }
  if (entries.empty()) return 0;
  std::error_code ec;
  fs::create_directories(platform::NativePath(localDir), ec);
  for (const Entry& e : entries) {
    if (e.folder || IsSiteFile(e.name)) continue;
    // A listed name becomes a local file name: one that would leave the folder is refused.
    if (!transfer::IsSafeLocalName(e.name)) {
      SessionServices::WriteLog(stext::kHostLog, "%s", Format(transfer::text::kUnsafeName, e.name.c_str()).c_str());
      continue;
    }
    const std::string local = localDir + "\\" + e.name;
    const fs::path native = platform::NativePath(local);
    if (fs::is_directory(native, ec)) continue;
    if (SameMinute(native.string(), e.stamp)) continue;
    s.ShowMessage(Format(text::kGettingFile, e.name.c_str()).c_str(), 0);
    if (message != nullptr) s.Host().ShowProgress(s, (std::string(message) + e.name).c_str(), 0, e.size);
    const std::string tmp = local + text::kTmpSuffix;
    const long long got = Fetch(s, tmp, remoteDir + "\\" + e.name);
    const fs::path nativeTmp = platform::NativePath(tmp);
    if (got != e.size) {
      fs::remove(nativeTmp, ec);
      continue;
    }
    fs::rename(nativeTmp, native, ec);
    if (ec) {
      fs::remove(nativeTmp, ec);
      continue;
    }
    std::tm stamp = e.stamp;
    const std::time_t when = std::mktime(&stamp);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, native.c_str(), times, 0);
  }
  s.ShowMessage(nullptr, 0);
  return 1;
}

}  // namespace version

int ShareClass::UpdateConfig() {
  m_strErrMsg.clear();
  return version::SyncFolder(*this, text::kRemoteConfigDir, Format(text::kLocalConfigDir, m_strHomePath.c_str()),
                             nullptr);
}

int ShareClass::SyncConfigFiles() {
  std::string userType;
  int length = 0;
  if (regvalues::ReadRegString(text::kUserTypeValue, userType, length) != 1 || Trim(userType).empty())
    userType = text::kDefaultUserType;
  userType = Trim(userType);
  m_cNewBulletin = '0';

  const std::string fetched = Format(text::kFetchedConfigVersion, m_strHomePath.c_str(), text::kConfigVersionFile);
  const std::string applied = Format(text::kAppliedConfigVersion, m_strHomePath.c_str(), text::kConfigVersionFile);
  const std::string tmp = fetched + text::kTmpSuffix;
  std::error_code ec;
  if (version::Fetch(*this, tmp, text::kConfigVersionFile) < 0) {
    fs::remove(platform::NativePath(tmp), ec);
    return 0;
  }
  fs::rename(platform::NativePath(tmp), platform::NativePath(fetched), ec);
  if (ec) return 0;

  CDbfImpl now, before;
  if (now.Open(fetched, kDbfReadOnly) != 1) return 0;
  const bool haveBefore = before.Open(applied, kDbfReadOnly) == 1;
  const auto value = [](CDbfImpl& t, long r, const char* name) {
    std::string v;
    t.GetFieldValue(r, name, v);
    return Trim(v);
  };
  for (long r = 0; r < now.RecNums(); ++r) {
    const std::string dir = value(now, r, "DirName"), type = value(now, r, "UserType");
    if (type != userType && type != text::kAllUserTypes) continue;
    bool same = false;
    for (long b = 0; haveBefore && b < before.RecNums(); ++b) {
      if (value(before, b, "DirName") == dir && value(before, b, "UserType") == type) {
        same = value(before, b, "Version") == value(now, r, "Version");
        break;
      }
    }
    if (same) continue;
    if (strcasecmp(dir.c_str(), text::kBulletinDir) == 0) {
      m_cNewBulletin = '1';
      continue;
    }
    // The directory name becomes a local folder under "Public": it must stay inside it.
    if (!transfer::IsSafeRemoteName(dir) ||
        version::SyncFolder(*this, dir, Format(text::kLocalPublicDir, m_strHomePath.c_str(), dir.c_str()),
                            text::kSyncing) != 1) {
      Host().MessageBox(*this, Format(text::kSyncDirFailed, dir.c_str()).c_str(), "");
    }
  }
  now.Close();
  before.Close();
  if (m_bLogin)
    fs::copy_file(platform::NativePath(fetched), platform::NativePath(applied), fs::copy_options::overwrite_existing, ec);
  return 1;
}

int ShareClass::IsHaveNewMsg() {
  const ListHandle dir = DoDir(text::kBulletinListing, 2);
  if (dir == 0) {
    Host().MessageBox(*this, m_strErrMsg.c_str(), "");
    return -1;
  }
  const int count = GetDirFileNums(dir);
  for (int i = 0; i < count; ++i) {
    tagDirFileInfo info{};
    if (GetDirFileInfo(dir, i, &info) <= 0 || info.Attr[0] == 'D' || !transfer::IsSafeLocalName(info.FileName))
      continue;
    std::error_code ec;
    if (!fs::exists(platform::NativePath(Format(text::kLocalBulletin, m_strHomePath.c_str(), info.FileName)), ec))
      return 1;
  }
  return 0;
}

}  // namespace tevo::client
