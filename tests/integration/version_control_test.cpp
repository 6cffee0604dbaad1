// Version control and the configuration sync through the real gateway: the upgrade
// decision from a version table, the package fetched, digest-checked and only then
// started, configuration folders and bulletins kept in step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "client/services/registry_values.h"
#include "tests/client/dbf_test_util.h"
#include "tests/integration/transfer_site.h"

namespace tevo::gateway::testing {
namespace {

const std::string kBulletArea = "FTP_A_BULLET";

// One record of the version table.
struct Pkg {
  std::string product, version, packNo, pkgType, bVersion, bPackNo, updType, file;
};

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::vector<unsigned char> VersionTable(const std::vector<Pkg>& pkgs) {
  const std::vector<std::tuple<std::string, char, int>> fields = {
      {"PDTID", 'C', 8},   {"PDTNAME", 'C', 20}, {"NEWPDTFLAG", 'C', 1}, {"VERSION", 'C', 4},
      {"PACKNO", 'C', 2},  {"PKGTYPE", 'C', 1},  {"BVERSION", 'C', 4},   {"BPACKNO", 'C', 2},
      {"UPDTYPE", 'C', 1}, {"PKGFILE", 'C', 40}, {"BEGINDATE", 'C', 8},  {"NOTE", 'C', 40}};
  std::vector<std::string> records;
  for (const Pkg& p : pkgs)
    records.push_back(Pad(p.product, 8) + Pad("test program", 20) + "1" + Pad(p.version, 4) + Pad(p.packNo, 2) +
                      Pad(p.pkgType, 1) + Pad(p.bVersion, 4) + Pad(p.bPackNo, 2) + Pad(p.updType, 1) +
                      Pad(p.file, 40) + "20260101" + Pad("", 40));
  return tevo::testing::HandMadeDbf(fields, records, static_cast<std::uint32_t>(records.size()));
}

std::vector<unsigned char> ConfigTable(const std::vector<std::tuple<std::string, std::string, std::string>>& dirs) {
  const std::vector<std::tuple<std::string, char, int>> fields = {
      {"DIRNAME", 'C', 40}, {"VERSION", 'C', 10}, {"NOTE", 'C', 20}, {"USERTYPE", 'C', 1}};
  std::vector<std::string> records;
  for (const auto& [dir, version, type] : dirs) records.push_back(Pad(dir, 40) + Pad(version, 10) + Pad("", 20) + type);
  return tevo::testing::HandMadeDbf(fields, records, static_cast<std::uint32_t>(records.size()));
}

void SetStamp(const std::filesystem::path& p, std::time_t when) {
  const struct utimbuf t{when, when};
  ::utime(p.c_str(), &t);
}

class VersionControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new TransferSite(false); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(site_->ok()) << site_->error();
    host_.answer = true;
    session_ = site_->Login(&host_);
    ASSERT_NE(session_, nullptr);
    marker_ = site_->Local("installed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The package writes a marker file when it runs.
    WriteFileBytes(site_->Common(kBulletArea) / "Version" / "setup.sh",
                   "#!/bin/sh\necho ran > '" + marker_.string() + "'\n");
    std::filesystem::remove(site_->home() / "Public" / "Version" / "setup.sh");
  }
  void TearDown() override {
    site_->site().Control("clear");
    if (session_) session_->DoLogoff();
  }
  void WriteTable(const std::vector<Pkg>& pkgs) {
    tevo::testing::WriteBytes(site_->home() / "Public" / "Config" / "version.dbf", VersionTable(pkgs));
  }
  bool MarkerAppears() {
    return WaitFor([&] { return std::filesystem::exists(marker_); }, std::chrono::seconds(20));
  }

  static TransferSite* site_;
  RecordingHost host_;
  std::unique_ptr<client::ShareClass> session_;
  std::filesystem::path marker_;
};

TransferSite* VersionControl::site_ = nullptr;

TEST_F(VersionControl, UpgradeDecisionFromTheTable) {
  const struct {
    const char* name;
    std::vector<Pkg> table;
    int result;
    const char* package;
    const char* question;
  } cases[] = {
      {"newer patch, recommended", {{"TESTPROG", "1.20", "05", "0", "", "", "1", "full.exe"}}, 1, "full.exe",
       "程序有新版本，但当前版本还能继续使用，你是否升级?"},
      {"mandatory", {{"testprog", "1.21", "00", "0", "", "", "0", "full.exe"}}, 0, "full.exe",
       "程序有新版本，当前版本已经不能使用了，请立即升级!"},
      {"first record not newer", {{"TESTPROG", "1.20", "03", "0", "", "", "1", "old.exe"},
                                  {"TESTPROG", "1.30", "00", "0", "", "", "1", "new.exe"}}, -1, "", nullptr},
      {"other product only", {{"OTHER001", "9.99", "99", "0", "", "", "1", "x.exe"}}, -1, "", nullptr},
      {"upgrade package on a base above the installed one",
       {{"TESTPROG", "1.20", "05", "0", "", "", "1", "full.exe"}, {"TESTPROG", "1.20", "06", "1", "1.21", "00", "1", "up.exe"}},
       1, "full.exe", "程序有新版本，但当前版本还能继续使用，你是否升级?"},
      {"upgrade package on the installed base",
       {{"TESTPROG", "1.20", "05", "0", "", "", "1", "full.exe"}, {"TESTPROG", "1.20", "06", "1", "1.20", "00", "1", "up.exe"}},
       1, "up.exe", "程序有新版本，但当前版本还能继续使用，你是否升级?"},
  };
  for (const auto& c : cases) {
    WriteTable(c.table);
    host_.questions.clear();
    std::string package;
    EXPECT_EQ(session_->IsHaveNewVer("TESTPROG", "1.20.03", package), c.result) << c.name;
    EXPECT_EQ(package, c.package) << c.name;
    if (c.question == nullptr) {
      EXPECT_TRUE(host_.questions.empty()) << c.name;
    } else {
      ASSERT_EQ(host_.questions.size(), 1u) << c.name;
      EXPECT_EQ(host_.questions[0], c.question) << c.name;
    }
  }
  // A recommended upgrade refused: nothing to do.
  WriteTable({{"TESTPROG", "1.20", "05", "0", "", "", "1", "full.exe"}});
  host_.answer = false;
  std::string package;
  EXPECT_EQ(session_->IsHaveNewVer("TESTPROG", "1.20.03", package), -1);
}

TEST_F(VersionControl, RefusingAMandatoryUpgradeEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "fast");
  WriteTable({{"TESTPROG", "1.21", "00", "0", "", "", "0", "setup.sh"}});
  host_.answer = false;
  std::string package;
  EXPECT_EXIT(session_->IsHaveNewVer("TESTPROG", "1.20.03", package), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(VersionControl, OptionalAndMandatoryUpgradeStartThePackage) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const char* updType : {"1", "0"}) {
    std::filesystem::remove(marker_);
    std::filesystem::remove(site_->home() / "Public" / "Version" / "setup.sh");
    WriteTable({{"TESTPROG", "1.21", "00", "0", "", "", updType, "setup.sh"}});
    std::string product = "TESTPROG", version = "1.20.03";
    EXPECT_EXIT(session_->VersionCtrl(product, version), ::testing::ExitedWithCode(0), "") << updType;
    EXPECT_TRUE(MarkerAppears()) << updType;
    EXPECT_TRUE(std::filesystem::exists(site_->home() / "Public" / "Version" / "setup.sh")) << updType;
  }
}

TEST_F(VersionControl, PackageStartsOnlyAfterItsDigestMatched) {
  // A damaged digest: the package is not kept and cannot be started.
  ASSERT_EQ(site_->site().Control("fault * bad-digest count=1").rfind("ok", 0), 0u);
  EXPECT_EQ(session_->GetNewVer("setup.sh"), 0);
  EXPECT_FALSE(std::filesystem::exists(site_->home() / "Public" / "Version" / "setup.sh"));
  EXPECT_EQ(session_->StartInstaller("setup.sh"), 0);

  // Fetched and verified, then changed on disk: refused.
  ASSERT_EQ(session_->GetNewVer("setup.sh"), 1) << session_->m_strErrMsg;
  WriteFileBytes(site_->home() / "Public" / "Version" / "setup.sh", "#!/bin/sh\necho other > '" + marker_.string() + "'\n");
  EXPECT_EQ(session_->StartInstaller("setup.sh"), 0);
  // A file that was never fetched, and names that leave the folder.
  WriteFileBytes(site_->home() / "Public" / "Version" / "local.sh", "#!/bin/sh\ntouch '" + marker_.string() + "'\n");
  EXPECT_EQ(session_->StartInstaller("local.sh"), 0);
  EXPECT_EQ(session_->GetNewVer("..\\setup.sh"), 0);
  EXPECT_EQ(session_->GetNewVer("sub\\setup.sh"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(marker_));

  // Fetched and verified as it is: started.
  ASSERT_EQ(session_->GetNewVer("setup.sh"), 1) << session_->m_strErrMsg;
  EXPECT_EQ(session_->StartInstaller("setup.sh"), 1) << session_->m_strErrMsg;
  EXPECT_TRUE(MarkerAppears());
}

TEST_F(VersionControl, SyncFetchesChangedConfigurationFilesOnly) {
  const auto remote = site_->Common(kBulletArea);
  const auto local = site_->home() / "Public";
  const std::time_t stamp = std::time(nullptr) - 3600;
  WriteFileBytes(remote / "Model" / "fresh.conf", "new content");
  WriteFileBytes(remote / "Model" / "same.conf", "central copy");
  WriteFileBytes(remote / "Model" / "DDNClient.conf", "site-specific");
  WriteFileBytes(remote / "Model" / "..\\evil.conf", "outside");  // a listed name with a separator
  SetStamp(remote / "Model" / "same.conf", stamp);
  WriteFileBytes(local / "Model" / "same.conf", "local copy");
  SetStamp(local / "Model" / "same.conf", stamp);
  WriteFileBytes(local / "Model" / "DDNClient.conf", "ours");
  tevo::testing::WriteBytes(remote / "ConfigVersion.dbf",
                            ConfigTable({{"Model", "0000000002", "0"}, {"Bullet\\New", "0000000002", "1"},
                                         {"Other", "0000000009", "7"}}));
  std::filesystem::remove(local / "ConfigVersion.dbf");

  ASSERT_EQ(session_->SyncConfigFiles(), 1) << session_->m_strErrMsg;
  EXPECT_EQ(ReadFileBytes(local / "Model" / "fresh.conf"), "new content");
  EXPECT_EQ(ReadFileBytes(local / "Model" / "same.conf"), "local copy");  // same minute: left alone
  EXPECT_EQ(ReadFileBytes(local / "Model" / "DDNClient.conf"), "ours");
  EXPECT_FALSE(std::filesystem::exists(local / "evil.conf"));
  EXPECT_FALSE(std::filesystem::exists(local / "Model" / "..\\evil.conf"));
  EXPECT_EQ(session_->m_cNewBulletin, '1');
  EXPECT_TRUE(std::filesystem::exists(local / "ConfigVersion.dbf"));
  EXPECT_TRUE(host_.messages.empty()) << host_.messages[0];

  // Applied: a second sync with the same table fetches nothing.
  std::filesystem::remove(local / "Model" / "fresh.conf");
  ASSERT_EQ(session_->SyncConfigFiles(), 1);
  EXPECT_FALSE(std::filesystem::exists(local / "Model" / "fresh.conf"));
  EXPECT_EQ(session_->m_cNewBulletin, '0');
}

TEST_F(VersionControl, UpdateConfigRefreshesThePublicConfiguration) {
  const auto remote = site_->Common(kBulletArea) / "Config";
  const auto local = site_->home() / "Public" / "Config";
  WriteFileBytes(remote / "update.conf", "updated");
  WriteFileBytes(remote / "DialService.conf", "central dial-up");
  WriteFileBytes(local / "DialService.conf", "site dial-up");
  std::filesystem::remove(local / "update.conf");
  ASSERT_EQ(session_->UpdateConfig(), 1) << session_->m_strErrMsg;
  EXPECT_EQ(ReadFileBytes(local / "update.conf"), "updated");
  EXPECT_EQ(ReadFileBytes(local / "DialService.conf"), "site dial-up");
  EXPECT_FALSE(std::filesystem::exists(local / "update.conf.tmp"));
  // The file takes the central time stamp, so the next refresh leaves it alone.
  struct stat a {}, b {};
  ASSERT_EQ(::stat((remote / "update.conf").c_str(), &a), 0);
  ASSERT_EQ(::stat((local / "update.conf").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
  WriteFileBytes(local / "update.conf", "edited here");
  SetStamp(local / "update.conf", a.st_mtime);
  ASSERT_EQ(session_->UpdateConfig(), 1);
  EXPECT_EQ(ReadFileBytes(local / "update.conf"), "edited here");
}

TEST_F(VersionControl, InteractiveLoginSyncsWhenTheVersionDiffers) {
  const auto remote = site_->Common(kBulletArea);
  const auto local = site_->home() / "Public";
  WriteFileBytes(remote / "Login" / "login.conf", "from the login");
  tevo::testing::WriteBytes(remote / "ConfigVersion.dbf", ConfigTable({{"Login", "0000000005", "0"}}));
  std::filesystem::remove(local / "ConfigVersion.dbf");
  client::regvalues::WriteRegString("ConfigVersion", "0000000000");
  RecordingHost host;
  auto interactive = site_->Login(&host, true);
  ASSERT_NE(interactive, nullptr);
  EXPECT_EQ(ReadFileBytes(local / "Login" / "login.conf"), "from the login");
  std::string version;
  int length = 0;
  ASSERT_EQ(client::regvalues::ReadRegString("ConfigVersion", version, length), 1);
  EXPECT_EQ(version, "0000000001");  // the central side's, from the login reply

  // The same version: the next login fetches nothing.
  std::filesystem::remove(local / "Login" / "login.conf");
  std::filesystem::remove(local / "ConfigVersion.dbf");
  interactive->DoLogoff();
  interactive = site_->Login(&host, true);
  ASSERT_NE(interactive, nullptr);
  EXPECT_FALSE(std::filesystem::exists(local / "Login" / "login.conf"));
  interactive->DoLogoff();
}

TEST_F(VersionControl, NewBulletinsAreThoseMissingLocally) {
  WriteFileBytes(site_->Common(kBulletArea) / "Bullet" / "new" / "b1.txt", "bulletin");
  std::filesystem::remove(site_->home() / "Public" / "Bullet" / "New" / "b1.txt");
  EXPECT_EQ(session_->IsHaveNewMsg(), 1);
  WriteFileBytes(site_->home() / "Public" / "Bullet" / "New" / "b1.txt", "bulletin");
  EXPECT_EQ(session_->IsHaveNewMsg(), 0);
}

}  // namespace
}  // namespace tevo::gateway::testing
