/*
 * Makes the site's key pair and has the simulator's authority certify it, leaving the results in
 * memory as the contents of the files to install. The authority is read first, then the key is
 * made, a serial taken, the certificate issued and the private key enciphered under the PIN. On
 * failure out may already hold some of the results, so it is usable only after a true return.
 */
#include "tools/tevoinit/site_certs.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>

#include "gateway/security/pin_file.h"
#include "platform/crypto/asip.h"
#include "platform/crypto/x509_tools.h"
#include "platform/fileutil.h"
#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

namespace fileutil = platform::fileutil;

constexpr std::size_t kMaxKeyFile = 2048;  // the gateway reads at most this much
constexpr std::time_t kDay = 24 * 60 * 60;

// OpenSSL returns -1 when the subject has no organisation entry, which becomes an empty string
// here.
std::string SubjectOrganisation(const crypto::Certificate& cert) {
  char buf[256] = {};
  int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_organizationName, buf,
                                    sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// OPENSSL_cleanse is used because the compiler may drop an ordinary overwrite of memory about to
// be freed.
SiteCredentials::~SiteCredentials() { OPENSSL_cleanse(keyPkcs8.data(), keyPkcs8.size()); }

bool IssueSiteCredentials(const Options& opts, const Central& central, SiteCredentials& out,
                          std::string& error) {
  out.certDer.clear();
  out.signKey.clear();
  crypto::Certificate authority;
  crypto::PrivateKey authorityKey;
  if (!ReadAuthority(central, authority, authorityKey, error)) return false;
  if (fileutil::ReadWholeFile(central.dir / kSimRootPem, out.rootPem) != fileutil::ReadResult::Ok ||
      fileutil::ReadWholeFile(central.dir / kSimRootDer, out.rootDer) != fileutil::ReadResult::Ok) {
    error = "cannot read the authority files ca/root.pem and ca/root.der of " + central.dir.string();
    return false;
  }

  crypto::PrivateKey key = crypto::x509::MakeKeyPair();
  if (!key.valid()) {
    error = "cannot make the site's key pair";
    return false;
  }
  // Taken only now, so unreadable authority files or a failed key pair return before the serial is
  // touched.
  std::uint64_t serial = 0;
  if (!TakeSerial(central, serial, error)) return false;

  crypto::x509::CertRequest req;
  req.commonName = opts.site;
  req.organization = SubjectOrganisation(authority);
  const std::time_t now = std::time(nullptr);
  req.notBefore = now - kDay;  // tolerate a clock a little behind
  // Counted from now, not from notBefore, so the default 730 days give a certificate spanning 731.
  req.notAfter = now + static_cast<std::time_t>(opts.certDays) * kDay;
  req.serial = serial;
  req.server = false;
  crypto::Certificate cert = crypto::x509::Issue(req, key.Public(), authority, authorityKey);
  if (!cert.valid()) {
    error = "the authority could not issue the site certificate";
    return false;
  }
  std::vector<unsigned char> der = cert.ToDer();
  out.certDer.assign(der.begin(), der.end());

  std::vector<unsigned char> pkcs8 = crypto::x509::ExportPkcs8Der(key);
  // Leaves 16 bytes of room in the output buffer: the largest export accepted is 2032 bytes.
  if (pkcs8.empty() || pkcs8.size() + 16 > kMaxKeyFile) {
    OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
    error = "cannot export the site's private key";
    return false;
  }
  std::string pin = gateway::security::MakeRunningPin(opts.pin);
  std::vector<unsigned char> enc(kMaxKeyFile);
  // Goes in as the buffer's capacity and is read afterwards as the length of the result.
  int encLen = static_cast<int>(enc.size());
  int r = crypto::ASIP_PasswordEncrypt(pin.c_str(), pkcs8.data(), static_cast<int>(pkcs8.size()),
                                       enc.data(), &encLen);
  // The device keeps a copy of the key only behind a password of its own.
  if (!opts.devicePassword.empty()) out.keyPkcs8.assign(pkcs8.begin(), pkcs8.end());
  // Wiped before the result is examined, so the failure path below is covered too.
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  if (r != 1 || encLen <= 0 || encLen > static_cast<int>(kMaxKeyFile)) {
    error = "cannot encipher the private key under the PIN";
    return false;
  }
  out.signKey.assign(reinterpret_cast<const char*>(enc.data()), static_cast<std::size_t>(encLen));
  return true;
}

}  // namespace tevo::tools::init
