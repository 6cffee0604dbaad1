// The version dialog's content and actions, shown by the session's host: the rows of the
// version table, the module box of the installed version, the automatic-resume flag, the
// package download with the install question, and the opener on the package folder.
#include "tobrin/version_dialog.h"

#include <spawn.h>
#include <strings.h>

#include <filesystem>
#include <system_error>

#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/texts.h"
#include "client/version/texts.h"
#include "client/version/version_util.h"
#include "platform/path.h"
#include "tobrin/share_class.h"

extern char** environ;

namespace tevo::client {

namespace text = version::text;
using session::Format;
using session::Trim;

const std::array<VersionDialog::Column, VersionDialog::kColumnCount>& VersionDialog::Columns() {
  static const std::array<Column, kColumnCount> columns = {{
      {text::kColProduct, 60},
      {text::kColName, 60},
      {text::kColNewFlag, 0},
      {text::kColVersion, 60},
      {text::kColPkgType, 60},
      {text::kColPackNo, 60},
      {text::kColBPackNo, 0},
      {text::kColUpdType, 0},
      {text::kColPkgFile, 110},
      {text::kColBeginDate, 0},
      {text::kColNote, 190},
  }};
  return columns;
}

VersionDialog::VersionDialog(ShareClass& session) : s_(session) {}

int VersionDialog::Load() {
  rows_.clear();
  s_.GetVersion(s_.m_strProductId, installed_);
  module_ = Module{};
  module_.productId = s_.m_strProductId;
  module_.mainVersion = installed_.substr(0, 4);
  module_.patchNo = installed_.size() > 5 ? installed_.substr(5, 2) : std::string();

  std::vector<version::VersionRecord> records;
  if (version::ReadVersionTable(s_, records) != 1) {
    s_.Host().MessageBox(s_, text::kOpenVersionDbfFailed, "");
    return 0;
  }
  const std::string own = Trim(s_.m_strProductId);
  bool named = false;
  for (const version::VersionRecord& r : records) {
    if (!named && !own.empty() && strcasecmp(r.pdtId.c_str(), own.c_str()) == 0) {
      module_.productName = r.pdtName;
      named = true;
    }
    rows_.push_back({r.pdtId, r.pdtName, r.newPdtFlag == "0" ? text::kNewProduct : text::kOldProduct, r.version,
                     r.pkgType == "0" ? text::kFullPackage : text::kUpgradePackage, r.packNo, r.bPackNo,
                     r.updType == "0" ? text::kMustUpgrade : text::kMayUpgrade, r.pkgFile, r.beginDate, r.note});
  }
  return 1;
}

bool VersionDialog::AutoResume() const { return s_.GetPublicRegistValue(transfer::text::kContinueValue) == 1; }

void VersionDialog::SetAutoResume(bool on) { s_.SetPublicRegistValue(transfer::text::kContinueValue, on ? 1 : 0); }

int VersionDialog::Download(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
    s_.Host().MessageBox(s_, text::kSelectRecord, "");
    return 0;
  }
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const std::string& package = r[kPackageColumn];
  if (s_.GetNewVer(package) != 1) {
    s_.Host().MessageBox(s_, text::kNotDownloaded, "");
    return 0;
  }
  // A newer patch of the program's own version: offer to install it now.
  const std::string own = Trim(s_.m_strProductId);
  if (!own.empty() && strcasecmp(r[kProductColumn].c_str(), own.c_str()) == 0 &&
      strcasecmp(r[kVersionColumn].c_str(), module_.mainVersion.c_str()) >= 0 &&
      strcasecmp(r[kPatchColumn].c_str(), module_.patchNo.c_str()) > 0 &&
      s_.Host().AskYesNo(s_, Format(text::kAskInstallNow, s_.m_strHomePath.c_str(), package.c_str()).c_str(), ""))
    s_.DoInstall(package);
  return 1;
}

int VersionDialog::Browse(int& child) {
  const std::string folder = Format(text::kLocalVersionFolder, s_.m_strHomePath.c_str());
  std::string path = platform::NativePathString(folder);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::string program = text::kOpener;
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, text::kOpener, nullptr, nullptr, argv, environ) != 0) {
    s_.Host().MessageBox(s_, Format(text::kOpenFolderFailed, folder.c_str()).c_str(), "");
    return 0;
  }
  child = pid;
  return 1;
}

void SessionHost::ShowVersionDialog(ShareClass& /*session*/, VersionDialog& dialog) {
  const VersionDialog::Module& m = dialog.module();
  SessionServices::WriteLog(session::text::kHostLog, text::kLogModule, m.productId.c_str(), m.productName.c_str(),
                            m.mainVersion.c_str(), m.patchNo.c_str());
  int n = 0;
  for (const VersionDialog::Row& row : dialog.rows()) {
    std::string line;
    for (const std::string& cell : row) line += std::string(line.empty() ? "" : "|") + cell;
    SessionServices::WriteLog(session::text::kHostLog, text::kLogRow, ++n, line.c_str());
  }
}

void ShareClass::ShowVerDlg() {
  VersionDialog dialog(*this);
  dialog.Load();
  Host().ShowVersionDialog(*this, dialog);
}

}  // namespace tevo::client
