// The secure context built from a site that tevoinit installed against a simulator
// directory: it initialises, and each damaged piece fails with its own reason.

#include "gateway/security/secure_context.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/security/device_info.h"
#include "gateway/security/device_settings.h"
#include "platform/crypto/keys.h"
#include "platform/crypto/x509_tools.h"
#include "platform/profile.h"
#include "tests/gateway/security/site_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace crypto = tevo::crypto;
namespace security = tevo::gateway::security;
using tevo::gateway::testing::InstalledSite;
using tevo::gateway::testing::kDevicePassword;
using tevo::gateway::testing::kPin;
using tevo::gateway::testing::kSite8;
using tevo::gateway::testing::LogCapture;

// One day in seconds, the unit of time_t arithmetic here.
constexpr std::time_t kDay = 24 * 3600;

// Gives an empty key when the file cannot be opened. PEM_read_PrivateKey returns null for content
// it cannot parse, so the caller checks valid() before signing with the result.
crypto::PrivateKey ReadPemKey(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return crypto::PrivateKey(key);
}

// The members are public because the prepare functions of the failure cases reach them through a
// SecureContextTest reference, which C++ does not allow for protected members, even from a derived
// class.
class SecureContextTest : public ::testing::Test {
 public:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
  // half-installed site.
  void SetUp() override { ASSERT_EQ(site_.error(), "") << site_.error(); }

  // Runs the initialisation against the installed site and returns its result, 0 for success and
  // -1 for failure. The reasons are cleared first, so after a second call Reason() speaks of that
  // call alone. Each string_view is copied into a string, since its text need not outlive the
  // callback.
  int Init(const char* pin = kPin) {
    reasons_.clear();
    return security::InitSecureContext(
        kSite8, pin, kDevicePassword, site_.config(), &sc_, &gen_,
        [this](std::string_view r) { reasons_.emplace_back(r); });
  }
  // The last reason written, as the start-up error file would hold it.
  std::string Reason() const { return reasons_.empty() ? "" : reasons_.back(); }

  std::string CertPath() const { return site_.Gate("ssl\\soft\\signcert.der").string(); }
  std::string SettingsPath() const {
    return security::DeviceSettingsPath(tevo::gateway::testing::kGatePath);
  }
  // "0" switches off the export of the certificate from the device. Without that, initialisation
  // repairs a missing or mismatched certificate itself and the failure cannot be seen.
  void SetSaveCert(const char* value) {
    ASSERT_TRUE(tevo::platform::profile::WritePrivateProfileString("soft", "SaveCertEnabled",
                                                                   value,
                                                                   SettingsPath().c_str()));
  }

  // Replaces the site certificate with one issued by the simulator's authority.
  void IssueSiteCert(const std::string& cn, std::time_t notBefore, std::time_t notAfter,
                     const crypto::PublicKey* subjectKey = nullptr) {
    // The authority key has to belong to the root certificate the site already has; then the new
    // certificate passes the chain check and a test sees just the fault it put in.
    crypto::Certificate ca = crypto::Certificate::ReadFile((site_.central() / "ca/root.pem").string());
    crypto::PrivateKey caKey = ReadPemKey(site_.central() / "ca/root.key");
    ASSERT_TRUE(ca.valid() && caKey.valid());
    // Read before the file is overwritten at the end: its public key matches the private key of
    // the site and is the default subject key of the new certificate.
    crypto::Certificate current = crypto::Certificate::ReadFile(CertPath());
    ASSERT_TRUE(current.valid());
    crypto::x509::CertRequest req;
    req.commonName = cn;
    req.organization = "HALVIK";
    req.notBefore = notBefore;
    req.notAfter = notAfter;
    // Gives a serial from 9000 to 9999 taken from the end time; a notAfter of 1700000123 gives
    // 9123.
    req.serial = 9000 + static_cast<std::uint64_t>(notAfter % 1000);
    const crypto::PublicKey key = current.PublicKeyOf();
    crypto::Certificate cert = crypto::x509::Issue(req, subjectKey ? *subjectKey : key, ca, caKey);
    ASSERT_TRUE(cert.valid());
    ASSERT_TRUE(crypto::x509::WriteDer(cert, CertPath()));
  }

  // Members are built in this order and destroyed in reverse: the log capture is there before the
  // site is installed, and the context goes before the site it was built from.
  LogCapture log_;
  InstalledSite site_;
  security::SecureContext sc_;
  // Starts at -1, a value no test expects, so a check for 0 or 1 also shows that Init wrote it.
  int gen_ = -1;
  std::vector<std::string> reasons_;
};

TEST_F(SecureContextTest, InstalledSiteInitialises) {
  ASSERT_EQ(Init(), 0) << Reason() << LogCapture::Text();
  EXPECT_TRUE(reasons_.empty());
  EXPECT_TRUE(sc_.ctx.valid());
  EXPECT_TRUE(sc_.key.valid());
  EXPECT_TRUE(sc_.engine != nullptr);
  EXPECT_EQ(sc_.deviceName, "soft");
  // The simulator's authority text "HALVIK" is short: "root.pem", generation 0.
  EXPECT_EQ(gen_, 0);
  EXPECT_EQ(sc_.certGeneration, 0);
  EXPECT_EQ(std::string(sc_.deviceInfo.serial).rfind("SOFT", 0), 0u) << sc_.deviceInfo.serial;
  EXPECT_TRUE(LogCapture::Has("Da_ssl_int!\r\n"));
  // Ending the context clears both the engine and the SSL context, so the structure looks the same
  // as after a failed Init.
  security::EndSecureContext(&sc_);
  EXPECT_TRUE(sc_.engine == nullptr);
  EXPECT_FALSE(sc_.ctx.valid());
}

// SaveCertEnabled is left as the installation set it, so the export runs and Init goes on with the
// fetched file.
TEST_F(SecureContextTest, MissingCertificateIsExportedFromTheDeviceWhenAllowed) {
  fs::remove(CertPath());
  ASSERT_EQ(Init(), 0) << Reason() << LogCapture::Text();
  EXPECT_TRUE(fs::exists(CertPath()));
  EXPECT_TRUE(LogCapture::Has("系统正在尝试从设备中导出用户证书...!\r\n"));
}

TEST_F(SecureContextTest, CertificateNotMatchingTheKeyIsReplacedFromTheDevice) {
  // A certificate for the site but another key: the context refuses it, the device's
  // certificate is exported once and the second attempt succeeds.
  crypto::PrivateKey other = crypto::x509::MakeKeyPair();
  // Kept in a local because IssueSiteCert takes a pointer to it. Site name and dates are right,
  // which leaves the key as the single mismatch.
  const crypto::PublicKey pub = other.Public();
  const std::time_t now = std::time(nullptr);
  IssueSiteCert(kSite8, now - kDay, now + 30 * kDay, &pub);
  ASSERT_EQ(Init(), 0) << Reason() << LogCapture::Text();
  EXPECT_TRUE(LogCapture::Has("ASIP_SSL_SetupCtx error："));
  EXPECT_TRUE(fs::exists(CertPath() + ".bak"));
}

// "HALVIK CLEARING AUTHORITY" has 25 characters and so falls on the "root.der" side, while the
// simulator's "HALVIK" with 6 stays with "root.pem".
TEST_F(SecureContextTest, LongAuthorityTextChoosesRootDerAndGenerationOne) {
  // An authority whose text has 16 characters or more: its certificate is "root.der".
  const std::time_t now = std::time(nullptr);
  crypto::PrivateKey caKey = crypto::x509::MakeKeyPair();
  crypto::Certificate ca = crypto::x509::MakeAuthority(caKey, "HALVIK CLEARING AUTHORITY", "ROOT2",
                                                       now - kDay, now + 30 * kDay, 77);
  // The public key of the installed certificate is reused, so the private key of the site still
  // fits the certificate from the new authority.
  crypto::Certificate current = crypto::Certificate::ReadFile(CertPath());
  ASSERT_TRUE(ca.valid() && current.valid());
  crypto::x509::CertRequest req;
  req.commonName = kSite8;
  req.organization = "HALVIK CLEARING AUTHORITY";
  req.notBefore = now - kDay;
  req.notAfter = now + 30 * kDay;
  req.serial = 78;
  crypto::Certificate cert = crypto::x509::Issue(req, current.PublicKeyOf(), ca, caKey);
  ASSERT_TRUE(crypto::x509::WriteDer(cert, CertPath()));
  // The new root goes beside the site certificate; without it the chain of the new certificate
  // could not be verified.
  ASSERT_TRUE(crypto::x509::WriteDer(ca, site_.Gate("ssl\\soft\\root.der").string()));
  ASSERT_EQ(Init(), 0) << Reason() << LogCapture::Text();
  EXPECT_EQ(gen_, 1);
  EXPECT_EQ(sc_.certGeneration, 1);
}

// One way to make initialisation fail. prepare damages the freshly installed site, pin is what
// Init is given, and reason has to equal the last reason reported, character for character.
struct FailCase {
  const char* name;
  void (*prepare)(SecureContextTest&);
  const char* pin;
  const char* reason;
  const char* logLine;  // one line the failure logs ("" for none checked)
};

// The prepare functions are static so that their addresses fit the plain function pointer in
// FailCase. They live in a fixture class derived from SecureContextTest, which supplies the
// installed site to each case.
class SecureContextFailure : public SecureContextTest,
                             public ::testing::WithParamInterface<FailCase> {
 public:
  // Key and dates stay valid, so the name is the one thing that differs from the site number given
  // to Init.
  static void OtherSite(SecureContextTest& t) {
    const std::time_t now = std::time(nullptr);
    t.IssueSiteCert("S0000002", now - kDay, now + 30 * kDay);
  }
  // The validity ended 25 hours ago (one day and 3600 seconds), so the hour of the day or a time
  // zone of a few hours cannot bring it back into range.
  static void Expired(SecureContextTest& t) {
    const std::time_t now = std::time(nullptr);
    t.IssueSiteCert(kSite8, now - 30 * kDay, now - kDay - 3600);
  }
  // Starts two days ahead, again well clear of a time zone difference.
  static void NotYetValid(SecureContextTest& t) {
    const std::time_t now = std::time(nullptr);
    t.IssueSiteCert(kSite8, now + 2 * kDay, now + 30 * kDay);
  }
  static void Nothing(SecureContextTest&) {}
  // With the export on, the same missing file is fetched from the device and Init succeeds, as
  // MissingCertificateIsExportedFromTheDeviceWhenAllowed shows.
  static void MissingCertNoExport(SecureContextTest& t) {
    t.SetSaveCert("0");
    fs::remove(t.CertPath());
  }
  // The same certificate as in CertificateNotMatchingTheKeyIsReplacedFromTheDevice, but with no
  // second attempt from the device the key mismatch becomes the final reason.
  static void WrongKeyNoExport(SecureContextTest& t) {
    t.SetSaveCert("0");
    crypto::PrivateKey other = crypto::x509::MakeKeyPair();
    const crypto::PublicKey pub = other.Public();
    const std::time_t now = std::time(nullptr);
    t.IssueSiteCert(kSite8, now - kDay, now + 30 * kDay, &pub);
  }
  // A null value deletes the entry, following the Windows profile call of that name, so the
  // default device is absent and not merely empty.
  static void NoDevice(SecureContextTest& t) {
    ASSERT_TRUE(tevo::platform::profile::WritePrivateProfileString("Default", "device", nullptr,
                                                                   t.SettingsPath().c_str()));
  }
  static void NoKeyKind(SecureContextTest& t) {
    ASSERT_TRUE(tevo::platform::profile::WritePrivateProfileString("soft", "PriKeyFromFile",
                                                                   nullptr,
                                                                   t.SettingsPath().c_str()));
  }
};

TEST_P(SecureContextFailure, FailsWithItsReason) {
  const FailCase& c = GetParam();
  c.prepare(*this);
  // An ASSERT inside prepare returns from that helper alone. This check stops the test as well, so
  // that Init is not judged on a site that was not damaged as planned.
  if (HasFatalFailure()) return;
  EXPECT_EQ(Init(c.pin), -1);
  EXPECT_EQ(Reason(), c.reason);
  if (*c.logLine != '\0') {
    EXPECT_TRUE(LogCapture::Has(c.logLine)) << LogCapture::Text();
  }
  // Nothing is kept on failure.
  EXPECT_FALSE(sc_.ctx.valid());
  EXPECT_TRUE(sc_.engine == nullptr);
}

// The last argument turns each name into a part of the test name, so names have to be unique and
// made of letters and digits. The expected texts are compared as bytes, including the full-width
// colon and the \r\n.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecureContextFailure,
    ::testing::Values(
        FailCase{"AnotherSitesCertificate", &SecureContextFailure::OtherSite, kPin,
                 "您输入的用户名与用户证书不匹配!",
                 "您输入的用户名:S0000001与用户证书(S0000002)不匹配!\r\n"},
        FailCase{"ExpiredYesterday", &SecureContextFailure::Expired, kPin,
                 "当前系统日期超出了证书有效期范围无法登录到TEVO服务器,可能是系统日期设置不正确或证书已过期!",
                 ""},
        FailCase{"NotYetValid", &SecureContextFailure::NotYetValid, kPin,
                 "当前系统日期超出了证书有效期范围无法登录到TEVO服务器,可能是系统日期设置不正确或证书已过期!",
                 ""},
        FailCase{"WrongPin", &SecureContextFailure::Nothing, "PIN99999",
                 "解密私钥文件失败,可能是Pin码不对正确或私钥文件被破坏!",
                 "decrypt privateKey_buf Error!\r\n"},
        FailCase{"MissingCertificateExportOff", &SecureContextFailure::MissingCertNoExport, kPin,
                 "用户证书证书文件不存在!", "尝试从设备中导出用户证书失败!\r\n"},
        FailCase{"CertificateOfAnotherKeyExportOff", &SecureContextFailure::WrongKeyNoExport,
                 kPin, "绑定密钥失败,可能是私钥与用户证书不匹配!", "ASIP_SSL_SetupCtx error："},
        FailCase{"NoDefaultDevice", &SecureContextFailure::NoDevice, kPin,
                 "从配置文件读取默认加密设备错误!", "Read default device from ini file error!\r\n"},
        FailCase{"NoKeyKind", &SecureContextFailure::NoKeyKind, kPin,
                 "从配置文件读取私钥存储类型错误!",
                 "Read 'PriKeyFromFile' from ini file error,default device: soft!\r\n"}),
    [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// A path with a drive letter has its slashes turned, and one that starts with a slash is left as
// it is. A relative path is put behind the directory of the running program, where just the
// relative part is turned: "lib/x.so" becomes "/lib\x.so" after that directory.
TEST(DeviceLibraryPath, SlashesBecomeBackslashesAndRelativePathsStartAtTheProgram) {
  EXPECT_EQ(security::DeviceLibraryPath("c:/Tevo2000/lib/x.so"), "c:\\Tevo2000\\lib\\x.so");
  EXPECT_EQ(security::DeviceLibraryPath("/usr/lib/x.so"), "/usr/lib/x.so");
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(security::DeviceLibraryPath("lib/x.so"), self + "/lib\\x.so");
}

// The steps build on each other: DevLib is first wrong, then removed, and stays removed when the
// export is switched off.
TEST_F(SecureContextTest, DeviceReadsFailWithTheirLogLines) {
  CDIP_DEVICE_INFO info;
  // A library that cannot be loaded.
  ASSERT_TRUE(tevo::platform::profile::WritePrivateProfileString(
      "soft", "DevLib", "c:/Tevo2000/lib/missing.so", SettingsPath().c_str()));
  EXPECT_EQ(security::ReadDeviceInfo(SettingsPath(), kDevicePassword, &info), 0);
  EXPECT_TRUE(LogCapture::Has("load dll:c:\\Tevo2000\\lib\\missing.so error\r\n"))
      << LogCapture::Text();
  // The export needs the same library, so it fails in the same way.
  EXPECT_EQ(security::ExportCertificate(CertPath(), SettingsPath(), kDevicePassword), 0);
  // No library named at all.
  ASSERT_TRUE(tevo::platform::profile::WritePrivateProfileString("soft", "DevLib", nullptr,
                                                                 SettingsPath().c_str()));
  // Clearing the log makes sure the line found next comes from the read without a DevLib entry.
  LogCapture::Clear();
  EXPECT_EQ(security::ReadDeviceInfo(SettingsPath(), kDevicePassword, &info), 0);
  EXPECT_TRUE(LogCapture::Has("Read Ini file(")) << LogCapture::Text();
  // Export switched off: 0 without a log line, the file untouched.
  SetSaveCert("0");
  LogCapture::Clear();
  const auto before = fs::last_write_time(CertPath());
  EXPECT_EQ(security::ExportCertificate(CertPath(), SettingsPath(), kDevicePassword), 0);
  // The empty log shows that the switch is looked at before DevLib, since the missing entry would
  // have logged a line.
  EXPECT_EQ(LogCapture::Text(), "");
  EXPECT_EQ(fs::last_write_time(CertPath()), before);
}

TEST_F(SecureContextTest, ExportReplacesAReadOnlyCertificateAndKeepsTheOldOneAsBak) {
  const std::string device = tevo::gateway::testing::ReadAll(CertPath());
  const std::time_t now = std::time(nullptr);
  // Ten days of validity give a certificate whose bytes differ from the device's, which the
  // ASSERT_NE confirms; otherwise the swap could not be seen.
  IssueSiteCert(kSite8, now - kDay, now + 10 * kDay);
  const std::string replaced = tevo::gateway::testing::ReadAll(CertPath());
  ASSERT_NE(replaced, device);
  // Takes away write permission, so the export has to replace the file and cannot count on writing
  // into it.
  fs::permissions(CertPath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(security::ExportCertificate(CertPath(), SettingsPath(), kDevicePassword), 1)
      << LogCapture::Text();
  EXPECT_EQ(tevo::gateway::testing::ReadAll(CertPath()), device);  // the device's object 3
  EXPECT_EQ(tevo::gateway::testing::ReadAll(CertPath() + ".bak"), replaced);
  // A wrong device password reads nothing and changes nothing.
  IssueSiteCert(kSite8, now - kDay, now + 11 * kDay);
  // The eleven-day certificate is the reference now: if the export had touched the file, the
  // device's bytes would be there instead.
  const std::string again = tevo::gateway::testing::ReadAll(CertPath());
  EXPECT_EQ(security::ExportCertificate(CertPath(), SettingsPath(), "wrong"), 0);
  EXPECT_EQ(tevo::gateway::testing::ReadAll(CertPath()), again);
}

// ReadDeviceInfo returns 1 even though the password fails, so a caller has to look at the serial
// to learn whether the device was really read. The second call into the same structure fills the
// serial in.
TEST_F(SecureContextTest, WrongDevicePasswordLeavesTheSerialEmptyButTheSettingsUsable) {
  CDIP_DEVICE_INFO info;
  EXPECT_EQ(security::ReadDeviceInfo(SettingsPath(), "wrong", &info), 1);
  EXPECT_STREQ(info.serial, "");
  EXPECT_EQ(security::ReadDeviceInfo(SettingsPath(), kDevicePassword, &info), 1);
  EXPECT_EQ(std::string(info.serial).rfind("SOFT", 0), 0u);
}

}  // namespace
