/*
 * Builds the keys and certificates that the crypto tests share. The constructor makes the two
 * self-made authorities first, because each issued certificate is signed with its authority's key.
 * Failures are not reported while building; ok() finds them afterwards by checking the parts.
 */
#include "tests/crypto/test_pki.h"

#include "platform/crypto/x509_tools.h"

namespace tevo::crypto::test {

namespace {

Issued MakeAuthority(const char* text, const char* cn, std::time_t nb, std::time_t na) {
  Issued out;
  out.key = x509::MakeKeyPair();
  out.cert = x509::MakeAuthority(out.key, text, cn, nb, na, 1);
  return out;
}

Issued MakeIssued(const x509::CertRequest& req, const Issued& by) {
  Issued out;
  out.key = x509::MakeKeyPair();
  out.cert = x509::Issue(req, out.key.Public(), by.cert, by.key);
  return out;
}

}  // namespace

TestPki::TestPki() {
  const std::time_t now = std::time(nullptr);
  // Validity starts a day in the past and ends 30 days ahead, so the certificates are valid at
  // once.
  notBefore = now - 86400;
  notAfter = now + 30 * 86400;
  authority = MakeAuthority(kAuthorityText, "HALVIK Root", notBefore, notAfter);
  foreignAuthority = MakeAuthority("Some Other Authority Ltd", "Other Root", notBefore, notAfter);

  x509::CertRequest siteReq;
  siteReq.commonName = std::string(kSiteCode) + " Test Site";
  siteReq.organization = "TEVO Site";
  siteReq.orgUnit = "test remark";
  siteReq.notBefore = notBefore;
  siteReq.notAfter = notAfter;
  siteReq.serial = 0x1234;
  site = MakeIssued(siteReq, authority);

  x509::CertRequest serverReq;
  serverReq.commonName = "halvik-server";
  serverReq.organization = "HALVIK";
  serverReq.notBefore = notBefore;
  serverReq.notAfter = notAfter;
  serverReq.serial = 2;
  serverReq.server = true;
  server = MakeIssued(serverReq, authority);
  // The same request under the other authority: the two server certificates have equal names and
  // serials, and differ in key and issuer.
  foreignServer = MakeIssued(serverReq, foreignAuthority);
}

bool TestPki::ok() const {
  for (const Issued* i : {&authority, &site, &server, &foreignAuthority, &foreignServer})
    if (!i->key.valid() || !i->cert.valid()) return false;
  return true;
}

}  // namespace tevo::crypto::test
