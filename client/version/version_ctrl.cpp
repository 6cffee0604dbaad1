// Version control of client programs: the installed version against the central
// version table, the upgrade question, the package download and the start of the
// installer.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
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

extern char** environ;

namespace tevo::client {

namespace text = version::text;
namespace stext = session::text;
using session::Fail;
using session::Format;
using session::Trim;

int ShareClass::GetVersion(const std::string& productId, std::string& version) {
  std::string value;
  int length = 0;
  if (regvalues::ReadRegString(productId, value, length) == 1) {
    version = value;
    return 1;
  }
  version = text::kDefaultVersion;
  return 0;
}

int ShareClass::IsHaveNewVer(const std::string& productId, const std::string& installed, std::string& package) {
  std::vector<version::VersionRecord> records;
  if (version::ReadVersionTable(*this, records) != 1) {
    Host().MessageBox(*this, text::kOpenTableFailed, "");
    return -1;
  }
  if (Trim(productId).empty() || Trim(installed).empty()) return -1;
  const char* question = nullptr;
  bool mandatory = false;
  std::string upgradePackage, baseVersion, fullPackage;
  for (const version::VersionRecord& r : records) {
    if (strcasecmp(r.pdtId.c_str(), Trim(productId).c_str()) != 0) continue;
    const std::string full = r.version + "." + r.packNo;
    if (strcasecmp(full.c_str(), installed.c_str()) <= 0) return -1;
    mandatory = r.updType == "0";
    question = mandatory ? text::kAskMandatory : text::kAskRecommended;
    if (r.pkgType == "1") {
      upgradePackage = r.pkgFile;
      baseVersion = r.bVersion + "." + r.bPackNo;
    } else {
      fullPackage = r.pkgFile;
    }
  }
  if (question == nullptr) return -1;
  if (!Host().AskYesNo(*this, question, "")) {
    if (mandatory) std::exit(0);
    return -1;
  }
  package = upgradePackage.empty() || strcasecmp(baseVersion.c_str(), installed.c_str()) > 0 ? fullPackage
                                                                                             : upgradePackage;
  return mandatory ? 0 : 1;
}

int ShareClass::GetNewVer(const std::string& package) {
  verifiedPackage_.clear();
  if (!transfer::IsSafeLocalName(package)) return Fail(*this, stext::kFail, Format(transfer::text::kUnsafeName, package.c_str()));
  ShowMessage(Format(text::kDownloadTitle, package.c_str()).c_str(), 1);
  const std::string remote = std::string(text::kRemoteVersionDir) + package;
  const std::string local = Format(text::kLocalVersionDir, m_strHomePath.c_str(), package.c_str());
  if (DownloadFile(local.c_str(), remote.c_str(), version::FileArea(*this)) != 1) {
    if (!m_strErrMsg.empty()) Host().MessageBox(*this, m_strErrMsg.c_str(), "");
    return 0;
  }
  // The copy on disk matched the central digest: remember what it was.
  if (!transfer::Md5File(local, verifiedDigest_)) return 0;
  verifiedPackage_ = package;
  return 1;
}

int ShareClass::StartInstaller(const std::string& package) {
  const std::string local = Format(text::kLocalVersionDir, m_strHomePath.c_str(), package.c_str());
  unsigned char digest[16];
  if (package.empty() || package != verifiedPackage_ || !transfer::IsSafeLocalName(package) ||
      !transfer::Md5File(local, digest) || std::memcmp(digest, verifiedDigest_, 16) != 0)
    return Fail(*this, stext::kFail, Format(text::kInstallRefused, package.c_str()));
  const std::string path = platform::NativePathString(local);
  ::chmod(path.c_str(), 0755);
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
    return Fail(*this, stext::kFail, Format(text::kInstallFailed, package.c_str()));
  return 1;
}

void ShareClass::DoInstall(const std::string& package) {
  if (StartInstaller(package) != 1) Host().MessageBox(*this, m_strErrMsg.c_str(), "");
  std::exit(0);
}

int ShareClass::VersionCtrl(std::string& productId, std::string& version) {
  if (!m_bLogin) return 0;
  if (version.size() < 7) version = Format("%7s", version.c_str());
  std::string package;
  const int decision = IsHaveNewVer(productId, version, package);
  if (decision < 0) return 0;
  if (GetNewVer(package) != 1) {
    if (decision == 0) std::exit(0);
    return 0;
  }
  if (decision == 0) DoInstall(package);
  if (Host().AskYesNo(*this, Format(text::kAskInstallNow, m_strHomePath.c_str(), package.c_str()).c_str(), ""))
    DoInstall(package);
  return 1;
}

}  // namespace tevo::client
