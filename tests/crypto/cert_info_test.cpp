// Certificate information and the certificate tools that make the certificates.

#include "platform/crypto/cert_info.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/crypto/crypto_state.h"
#include "platform/crypto/sign.h"
#include "platform/crypto/x509_tools.h"
#include "tests/crypto/test_pki.h"
#include "tests/crypto/test_util.h"

namespace tevo::crypto {
namespace {

using test::Bytes;

// Issues certificates with the x509 tools and reads them back through the certificate information
// calls, from files, from memory and from an OpenSSL object. The fixture gives each test its own
// temporary prefix and a small set of keys and certificates, and sets the device model that is
// reported with the information. The tests then compare the fields, the local validity days, the
// text encoding and the packed record with what was put in. The last test needs no prefix and
// checks the tools themselves.
class CertInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.ok());
    // The model is set through a global call and is not read from the certificate; the tests
    // expect it back in deviceModel.
    SetDeviceModel("soft");
  }
  std::string WriteSiteDer() {
    const std::string file = prefix_.File("signcert.der");
    EXPECT_TRUE(x509::WriteDer(pki_.site.cert, file));
    return file;
  }
  test::TempPrefix prefix_;
  test::TestPki pki_;
};

TEST_F(CertInfoTest, FieldsOfAnIssuedCertificate) {
  const std::string file = WriteSiteDer();
  CertInfo info;
  ASSERT_EQ(ASIP_GetCertInfo(file.c_str(), 0, &info), 1);
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(info.serial, "0000000000001234");
  // The serial comes in two forms: text padded with zeros to 16 hex digits, and the same value as
  // a number.
  EXPECT_EQ(info.serialIndex, 0x1234u);
  EXPECT_EQ(info.authority, test::TestPki::kAuthorityText);
  EXPECT_EQ(info.commonName, "S0000001 Test Site");
  EXPECT_EQ(info.ownerCode, "S0000001");
  EXPECT_EQ(info.remark, "test remark");
  EXPECT_EQ(info.deviceModel, "soft");
  EXPECT_EQ(info.notBefore, pki_.notBefore);
  EXPECT_EQ(info.notAfter, pki_.notAfter);

  // The key in the information verifies what the site key signs.
  const Bytes msg = test::FromText("signed by the site");
  unsigned char sig[128];
  int len = 128;
  // Only the first 10 of the 18 message bytes are signed, and the same 10 have to be given to the
  // verification.
  ASSERT_EQ(ASIP_Sign(kAlgSign, pki_.site.key, msg.data(), 10, sig, &len), 1);
  EXPECT_EQ(ASIP_Verify(kAlgVerify, info.publicKey, msg.data(), 10, sig, 128), 1);
}

TEST_F(CertInfoTest, ValidDaysAreLocalDayStamps) {
  // In a POSIX TZ value the sign is reversed: -8 means eight hours east of UTC. tzset makes the C
  // library take up the new value.
  setenv("TZ", "CST-8", 1);  // UTC+8 without tzdata
  tzset();
  x509::CertRequest req;
  req.commonName = "S0000002";
  req.notBefore = test::Utc(2026, 3, 31, 16, 0, 0);   // 1 April 00:00 in UTC+8
  req.notAfter = test::Utc(2027, 3, 31, 15, 59, 59);  // 31 March 23:59:59 in UTC+8
  Certificate cert =
      x509::Issue(req, pki_.site.key.Public(), pki_.authority.cert, pki_.authority.key);
  CertInfo info;
  ASSERT_EQ(ASIP_GetCertInfoEx(cert.get(), &info), 1);
  // 16:00 UTC plus eight hours is midnight of the next day, so the stamp reads 1 April; a UTC
  // stamp would read 20260331.
  EXPECT_EQ(info.FirstValidDay(), "20260401");
  EXPECT_EQ(info.LastValidDay(), "20270331");
  EXPECT_EQ(info.remark, "") << "no OU, empty remark";
  EXPECT_EQ(info.ownerCode, "S0000002");
  // The time zone belongs to the whole process, so it is reset for the tests that follow.
  unsetenv("TZ");
  tzset();
}

TEST_F(CertInfoTest, GbkTextsComeBackAsGbk) {
  test::Issued ca;
  ca.key = x509::MakeKeyPair();
  // The literals have to be compiled as GBK bytes. In UTF-8 these 8 characters would take 24 bytes
  // and the size check below would fail.
  ca.cert = x509::MakeAuthority(ca.key, "中国证券登记结算", "根", pki_.notBefore, pki_.notAfter, 7);
  x509::CertRequest req;
  req.commonName = "S0000003网点";
  req.orgUnit = "备注";
  req.notBefore = pki_.notBefore;
  req.notAfter = pki_.notAfter;
  Certificate cert = x509::Issue(req, pki_.site.key.Public(), ca.cert, ca.key);
  CertInfo info;
  ASSERT_EQ(ASIP_GetCertInfoEx(cert.get(), &info), 1);
  EXPECT_EQ(info.authority, "中国证券登记结算");
  EXPECT_EQ(info.authority.size(), 16u) << "GBK bytes: 8 characters of 2 bytes";
  EXPECT_EQ(info.remark, "备注");
  // No space follows the code in this common name, so the owner code is cut after 8 characters and
  // not at a separator.
  EXPECT_EQ(info.ownerCode, "S0000003");
}

TEST_F(CertInfoTest, InMemoryAndPemFormsAgree) {
  const Bytes der = pki_.site.cert.ToDer();
  CertInfo fromDer;
  ASSERT_EQ(ASIP_GetCertInfoEx(der.data(), static_cast<int>(der.size()), &fromDer), 1);
  const std::string pem = prefix_.File("site.pem");
  ASSERT_TRUE(x509::WritePem(pki_.site.cert, pem));
  CertInfo fromPem;
  ASSERT_EQ(ASIP_GetCertInfo(pem.c_str(), 0, &fromPem), 1);
  EXPECT_EQ(fromDer.serial, fromPem.serial);
  EXPECT_EQ(fromDer.ownerCode, fromPem.ownerCode);
  EXPECT_EQ(fromDer.notAfter, fromPem.notAfter);
}

TEST_F(CertInfoTest, ReadsAWindowsFormPathUnderTheMachinePrefix) {
  std::filesystem::create_directories(prefix_.path() / "drive_c" / "tevo2000" / "ssl" / "soft");
  ASSERT_TRUE(x509::WriteDer(pki_.site.cert, "c:\\tevo2000\\ssl\\soft\\signcert.der"));
  EXPECT_TRUE(std::filesystem::exists(prefix_.path() / "drive_c/tevo2000/ssl/soft/signcert.der"));
  CertInfo info;
  // The path differs in letter case from the one written, so the lookup has to ignore case even
  // where the file system does not.
  ASSERT_EQ(ASIP_GetCertInfo("C:\\Tevo2000\\SSL\\Soft\\SignCert.der", 0, &info), 1);
  EXPECT_EQ(info.ownerCode, "S0000001");
}

TEST_F(CertInfoTest, BadInputFails) {
  CertInfo info;
  const std::string missing = prefix_.File("none.der");
  EXPECT_EQ(ASIP_GetCertInfo(missing.c_str(), 0, &info), 0);
  Bytes der = pki_.site.cert.ToDer();
  const std::string cut = prefix_.File("cut.der");
  test::WriteAll(cut, Bytes(der.begin(), der.end() - 10));
  EXPECT_EQ(ASIP_GetCertInfo(cut.c_str(), 0, &info), 0) << "truncated";
  Bytes longer = der;
  // The certificate itself is complete here; it is refused because the whole input has to be used
  // up.
  longer.push_back(0);
  EXPECT_EQ(ASIP_GetCertInfoEx(longer.data(), static_cast<int>(longer.size()), &info), 0)
      << "trailing byte";
  Bytes garbage(300, 0x30);
  EXPECT_EQ(ASIP_GetCertInfoEx(garbage.data(), 300, &info), 0);
  EXPECT_EQ(ASIP_GetCertInfoEx(static_cast<const X509*>(nullptr), &info), 0);
  EXPECT_STRNE(LastErrorText(), "");
}

TEST_F(CertInfoTest, RecordLayoutForTheManager) {
  CertInfo info;
  ASSERT_EQ(ASIP_GetCertInfoEx(pki_.site.cert.get(), &info), 1);
  unsigned char rec[kCertInfoRecordLen];
  PackCertInfoRecord(info, rec);
  // A field that fills its width has no null after it, so the length is bounded by the width.
  auto text = [&](std::size_t off, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(rec + off);
    return std::string(p, strnlen(p, width));
  };
  // Integers are stored with the lowest byte first, so the loop starts at the highest: 03 00 00 00
  // reads as 3.
  auto int32 = [&](std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | rec[off + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
  };
  EXPECT_EQ(int32(0), 3);
  EXPECT_EQ(text(4, 40), "0000000000001234");
  EXPECT_EQ(text(60, 64), test::TestPki::kAuthorityText);
  // This field holds the 8-character owner code, not the full common name "S0000001 Test Site".
  EXPECT_EQ(text(124, 64), "S0000001");
  // The record has 4 bytes for each time, so the expected values are narrowed in the same way.
  EXPECT_EQ(int32(188), static_cast<std::int32_t>(pki_.notBefore));
  EXPECT_EQ(int32(192), static_cast<std::int32_t>(pki_.notAfter));
  EXPECT_EQ(text(217, 40), "test remark");
  EXPECT_EQ(text(258, 12), "soft");

  unsigned char fromFile[kCertInfoRecordLen];
  ASSERT_EQ(ASIP_GetCertInfo(WriteSiteDer().c_str(), 0, fromFile), 1);
  // Neither buffer was initialised, so they can be relied on to match over the full length only if
  // the gaps between fields are written too.
  EXPECT_EQ(std::memcmp(fromFile, rec, kCertInfoRecordLen), 0);
  const std::string missing = prefix_.File("none.der");
  EXPECT_EQ(ASIP_GetCertInfo(missing.c_str(), 0, fromFile), 0);
  // The buffer still held the serial from the successful call, so a zero here shows that the
  // failure cleared it.
  EXPECT_EQ(fromFile[4], 0) << "zeroed on failure";
}

TEST(X509Tools, Pkcs8ExportRoundTripsAndIssuedCertVerifiesAgainstItsAuthority) {
  test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  const Bytes der = x509::ExportPkcs8Der(pki.site.key);
  PrivateKey back = PrivateKey::FromPkcs8Der(der.data(), der.size());
  ASSERT_TRUE(back.valid());
  EXPECT_EQ(EVP_PKEY_eq(back.get(), pki.site.key.get()), 1);
  {
    // The shares end with this block. They must give up just their own reference, because the key
    // is used again afterwards.
    PrivateKey shared = PrivateKey::Share(back.get());
    PublicKey sharedPub = PublicKey::Share(pki.site.cert.PublicKeyOf().get());
    EXPECT_TRUE(shared.valid() && sharedPub.valid());
  }
  EXPECT_EQ(EVP_PKEY_eq(back.get(), pki.site.key.get()), 1) << "still alive after the shares";
  // X509_verify checks the signature against the key given, not the dates or the names.
  EXPECT_EQ(X509_verify(pki.site.cert.get(), pki.authority.cert.PublicKeyOf().get()), 1);
  EXPECT_EQ(X509_verify(pki.server.cert.get(), pki.authority.cert.PublicKeyOf().get()), 1);
  // X509_verify can return 0 or a negative value on failure, so the check is for anything other
  // than 1.
  EXPECT_NE(X509_verify(pki.foreignServer.cert.get(), pki.authority.cert.PublicKeyOf().get()), 1);
  EXPECT_EQ(X509_check_ip_asc(pki.server.cert.get(), "127.0.0.1", 0), 1);
  EXPECT_FALSE(
      x509::Issue(x509::CertRequest{}, pki.site.key.Public(), pki.authority.cert, pki.authority.key)
          .valid())
      << "no commonName";
}

}  // namespace
}  // namespace tevo::crypto
