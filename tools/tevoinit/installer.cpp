#include "tools/tevoinit/installer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "gateway/security/pin_file.h"
#include "gateway/security/security_texts.h"
#include "platform/crypto/asip.h"
#include "platform/file_transaction.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tools/tevoinit/central_dir.h"
#include "tools/tevoinit/install_plan.h"
#include "tools/tevoinit/site_certs.h"
#include "tools/tevoinit/site_files.h"
#include "tools/tevoinit/site_tables.h"
#include "tools/tevoinit/site_texts.h"
#include "tools/tevoinit/soft_device_setup.h"
#include "tools/softdevice/soft_store.h"

namespace tevo::tools::init {
namespace {

namespace fs = std::filesystem;
namespace fileutil = platform::fileutil;
namespace registry = platform::registry;
namespace softdev = tools::softdev;

// Folders in the prefix where an install makes files before they join its transaction.
constexpr const char* kStagingPrefix = ".tevoinit-";

// Written both to the gate's version file and to the simulator's site INI, so the two sides start
// with the same value.
constexpr char kUserInfoVersionValue[] = "00000000000000000001";
// Readable and writable by the owner alone; used for the PIN file, the signing key and the record
// tables.
constexpr mode_t kSecretMode = 0600;

// A password of 8 letters and digits from the CSPRNG; empty on failure.
std::string RandomPassword() {
  // 57 characters, without I, O, l, 0 and 1.
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  unsigned char r[8];
  if (crypto::ASIP_GenRandData(r, sizeof r) != 1) return {};
  std::string out;
  // The subtraction leaves out the closing NUL, so the index runs from 0 to 56: a byte of 60 gives
  // 3, the letter D.
  for (unsigned char b : r) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

// The two parts are joined as they are, with no separator added, so one of them has to bring it.
// NativePath then turns the gate's path into one for this machine.
fs::path GateFile(const Options& opts, const std::string& rel) {
  return platform::NativePath(opts.gatePath + rel);
}

std::string DefaultDeviceLib(const std::string& programPath) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(programPath, ec);
  const fs::path prefix = exe.parent_path().parent_path();
  // A build tree keeps it in lib/, an installed tree in the gateway's private library folder.
  const fs::path built = prefix / "lib" / kDeviceLibName;
  const fs::path installed = prefix / TEVO_INSTALLED_DEVICE_DIR / kDeviceLibName;
  if (!fs::exists(built, ec) && fs::exists(installed, ec)) return installed.string();
  return built.string();
}

// What of a site is already on this machine or in the simulator; empty when nothing.
std::string ExistingSite(const Options& opts, const Central& central, DeviceLibrary& device) {
  // Collects every trace instead of stopping at the first, because the caller shows the list both
  // when it refuses and when it replaces a site.
  std::string found;
  auto note = [&](const std::string& what) { found += (found.empty() ? "" : ", ") + what; };
  std::string value;
  // Either value is enough, so a partly written key counts as an existing site too.
  if (registry::ReadString(kRegKey, kProductId, value) == 1 ||
      registry::ReadString(kRegKey, "GatePath", value) == 1)
    note("registry key SOFTWARE\\TEVO2000");
  std::error_code ec;
  for (const char* rel : {gateway::security::kPinFileName, kUserTable, kGroupTable, kCdipConf}) {
    fs::path p = GateFile(opts, rel);
    if (fs::exists(p, ec)) note(p.string());
  }
  fs::path ssl = GateFile(opts, std::string(kSslFolder) + kSignCert);
  if (fs::exists(ssl, ec)) note(ssl.string());
  fs::path site = SiteFolder(central, opts.site);
  if (fs::exists(site, ec)) note("simulator site " + site.string());
  if (device.Exists(opts.devNum) == 1) note("soft device " + std::to_string(opts.devNum));
  return found;
}

// Only queues: the disk is untouched until the plan is applied. Files without a mode get AddFile's
// default of 0644.
void AddSiteFiles(const Options& opts, const Central& central, const SiteCredentials& creds,
                  const std::string& pinFile, const std::string& deviceLib,
                  const std::vector<std::pair<std::string, std::string>>& tables,
                  const std::string& userInfo, InstallPlan& plan) {
  plan.AddFolder(platform::NativePath(opts.gatePath));
  // Queued by name because some folders may receive no file, and the plan makes by itself just
  // those that do.
  for (const char* folder : kGateFolders) plan.AddFolder(GateFile(opts, folder));

  const std::string ssl = kSslFolder;
  plan.AddFile(GateFile(opts, gateway::security::kPinFileName), pinFile, kSecretMode);
  plan.AddFile(GateFile(opts, ssl + kSignCert), creds.certDer);
  plan.AddFile(GateFile(opts, ssl + kSignKey), creds.signKey, kSecretMode);
  plan.AddFile(GateFile(opts, ssl + kRootPem), creds.rootPem);
  plan.AddFile(GateFile(opts, ssl + kRootDer), creds.rootDer);
  plan.AddFile(GateFile(opts, kCdipConf), CdipConfText(opts));
  // The bytes read earlier are installed as a copy, so the gate does not depend on where
  // --device-lib pointed.
  plan.AddFile(GateFile(opts, std::string(kDeviceLibFolder) + kDeviceLibName), deviceLib, 0755);

  const std::string config = kConfigFolder;
  plan.AddFile(GateFile(opts, config + kServerInfoConf), ServerInfoText(central));
  plan.AddFile(GateFile(opts, config + kGateAddrConf), GateAddrText(central));
  plan.AddFile(GateFile(opts, config + kSrvDirConf), SrvDirText(central));
  plan.AddFile(GateFile(opts, config + kYytqxConf), YytqxText());
  plan.AddFile(GateFile(opts, kMailboxDat), MailboxText(opts));
  plan.AddFile(GateFile(opts, kExtRightTable), ExtRightText());
  plan.AddFile(GateFile(opts, kUserInfoVersion), kUserInfoVersionValue);
  for (const auto& [rel, bytes] : tables) plan.AddFile(GateFile(opts, rel), bytes, kSecretMode);

  const fs::path site = SiteFolder(central, opts.site);
  plan.AddFile(site / kSimSiteIni, SimSiteIniText(opts, kUserInfoVersionValue));
  plan.AddFile(site / kSimUserInfo, userInfo);
  // The same certificate bytes as in the gate's own folder, so the simulator and the gate hold one
  // identical certificate.
  plan.AddFile(site / kSimSiteDer, creds.certDer);
}

// Holds back SIGINT, SIGTERM and SIGHUP for its scope, so that an interrupt during the
// commit comes after the install is complete or undone.
class SignalsHeld {
 public:
  // Blocked signals are not lost: they stay pending and are delivered when the destructor restores
  // the mask.
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  // Puts the former mask back instead of unblocking the three signals, so one that was already
  // blocked before stays blocked.
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The soft device's folder is made in a staging folder (the device library honours
// TEVO_SOFTDEV_DIR), from a copy of the device as it is, so its serial number stays; the
// files it leaves become part of the install's transaction.
class StagedDevice {
 public:
  StagedDevice(const fs::path& staging, int devNum) : staging_(staging) {
    real_ = softdev::DeviceDir(devNum);
    if (const char* old = std::getenv(kSoftDevDirVariable)) saved_ = old;
    hadValue_ = std::getenv(kSoftDevDirVariable) != nullptr;
    std::error_code ec;
    fs::create_directories(staging_, ec);
    ::setenv(kSoftDevDirVariable, staging_.c_str(), 1);
    staged_ = softdev::DeviceDir(devNum);
    fs::create_directories(staged_, ec);
    if (fs::is_directory(real_, ec)) {
      for (const auto& e : fs::directory_iterator(real_, ec))
        if (e.is_regular_file()) fs::copy_file(e.path(), staged_ / e.path().filename(), ec);
    }
  }
  ~StagedDevice() {
    if (hadValue_) ::setenv(kSoftDevDirVariable, saved_.c_str(), 1);
    else ::unsetenv(kSoftDevDirVariable);
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }
  StagedDevice(const StagedDevice&) = delete;
  StagedDevice& operator=(const StagedDevice&) = delete;

  // Every file of the staged device, to go to the device's own folder.
  void AddTo(InstallPlan& plan) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(staged_, ec)) {
      std::string bytes;
      if (e.is_regular_file() && fileutil::ReadWholeFile(e.path(), bytes) == fileutil::ReadResult::Ok)
        plan.AddFile(real_ / e.path().filename(), std::move(bytes), 0600);
    }
    plan.AddFolder(real_);
  }

 private:
  static constexpr const char* kSoftDevDirVariable = "TEVO_SOFTDEV_DIR";
  fs::path staging_;
  fs::path real_;
  fs::path staged_;
  std::string saved_;
  bool hadValue_ = false;
};

}  // namespace

int InstallSite(Options opts, const std::string& programPath, std::string& report,
                std::string& error) {
  std::error_code ec;
  fs::path prefix = fs::absolute(opts.prefix, ec);
  if (ec || !fs::create_directories(prefix, ec)) {
    if (!fs::is_directory(prefix, ec)) {
      error = "cannot create the machine prefix " + opts.prefix;
      return 1;
    }
  }
  ::setenv("TEVO_PREFIX", prefix.c_str(), 1);
  // What an earlier install left half done is finished or undone before anything is read.
  {
    std::string why;
    using Outcome = platform::FileTransaction::Outcome;
    switch (platform::FileTransaction::Recover(platform::InstallJournalPath(), why)) {
      case Outcome::Nothing: break;
      case Outcome::RolledBack: report += "an interrupted install was rolled back\n"; break;
      case Outcome::Completed: report += "an interrupted install was completed\n"; break;
      case Outcome::Failed:
        error = "cannot recover an interrupted install: " + why;
        return 1;
    }
    // The staging folders of an install that was killed.
    for (const auto& e : fs::directory_iterator(prefix, ec)) {
      if (e.path().filename().string().rfind(kStagingPrefix, 0) == 0) fs::remove_all(e.path(), ec);
    }
  }

  Central central;
  if (!ReadCentral(opts.central, central, error)) return 1;
  RemoveStraySerialFiles(central);

  if (opts.deviceLib.empty()) opts.deviceLib = DefaultDeviceLib(programPath);
  std::string deviceLib;
  if (fileutil::ReadWholeFile(opts.deviceLib, deviceLib) != fileutil::ReadResult::Ok ||
      deviceLib.empty()) {
    error = "cannot read the software device library " + opts.deviceLib + " (see --device-lib)";
    return 1;
  }
  DeviceLibrary device(opts.deviceLib);
  if (!device.ok()) {
    error = device.error();
    return 1;
  }

  if (std::string found = ExistingSite(opts, central, device); !found.empty()) {
    if (!opts.force) {
      error = "a site is already installed (" + found + "); nothing changed. Use --force to replace it";
      return 1;
    }
    report += "replacing the existing site: " + found + "\n";
  }

  for (auto [pw, who] : {std::pair{&opts.leaderPassword, "group leader " + opts.group},
                         std::pair{&opts.operatorPassword, "operator " + opts.operatorCode}}) {
    if (!pw->empty()) continue;
    *pw = RandomPassword();
    if (pw->empty()) {
      error = "cannot make a random password";
      return 1;
    }
    report += "password of " + who + ": " + *pw + "\n";
  }

  SiteTables tables;
  if (!BuildSiteTables(opts, tables)) {
    error = "cannot build the record tables";
    return 1;
  }
  // From here on an interrupt waits until the install is complete or undone.
  SignalsHeld held;
  // The tables are made by the gateway's own savers in a staging folder, then installed
  // with the other files.
  std::vector<std::pair<std::string, std::string>> tableFiles;
  {
    const fs::path staging = prefix / (std::string(kStagingPrefix) + "tables-" + std::to_string(::getpid()));
    bool made = MakeTableFiles(tables, opts.pin, staging, tableFiles, error);
    fs::remove_all(staging, ec);
    if (!made) return 1;
  }

  std::string pinFile = gateway::security::MakePinFileBytes(opts.pin);
  if (pinFile.empty()) {
    error = "cannot encipher the PIN file";
    return 1;
  }
  SiteCredentials creds;
  if (!IssueSiteCredentials(opts, central, creds, error)) return 1;

  InstallPlan plan;
  AddSiteFiles(opts, central, creds, pinFile, deviceLib, tableFiles, CentralUserInfo(opts, tables),
               plan);
  {
    // The device, through the library the site will load, made aside and installed with the
    // rest.
    StagedDevice staged(prefix / (std::string(kStagingPrefix) + "device-" + std::to_string(::getpid())), opts.devNum);
    DeviceLibrary library(opts.deviceLib);
    if (!library.ok() || !library.Setup(opts.devNum, opts.devicePassword, creds.rootDer, creds.certDer,
                                        creds.keyPkcs8, error)) {
      if (!library.ok()) error = library.error();
      return 1;
    }
    staged.AddTo(plan);
  }
  // The registry last: its values, "ZUDE0001" among them, are imported once every file is
  // in place, as the transaction's last step.
  plan.ImportRegistry(RegistryText(opts, central));
  if (!plan.Apply(error)) return 1;

  report += "site " + opts.site + " installed in " + prefix.string() + " (GatePath " + opts.gatePath +
            ", gate port " + std::to_string(opts.gatePort) + ", central " + central.dir.string() + ")\n";
  return 0;
}

}  // namespace tevo::tools::init
