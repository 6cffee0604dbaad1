#pragma once
// Certificate information of the crypto support library: the fields the gateway and the
// manager read from the site's certificate or a server's certificate. Texts are GBK bytes
// (converted from the certificate's UTF-8). Results: 1 success, 0 failure.

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/crypto/keys.h"

namespace tevo::crypto {

struct CertInfo {
  int version = 0;                // X.509 version as shown to people: 3 for a v3 certificate
  std::string serial;             // serial number, upper-case hex, zero-padded to 16 digits or more
  std::uint32_t serialIndex = 0;  // the serial number modulo 10^9, for a "%09d" index field
  std::string authority;          // issuer's organizationName ("authority text")
  std::string commonName;         // subject's commonName, whole
  std::string ownerCode;          // first 8 characters of the subject's commonName
  std::time_t notBefore = 0;      // first valid moment (UTC seconds)
  std::time_t notAfter = 0;       // last valid moment (UTC seconds)
  std::string remark;             // subject's organizationalUnitName, empty when absent
  std::string deviceModel;        // name of the crypto device in use (crypto_state.h)
  PublicKey publicKey;            // the certificate's public key (for ASIP_Verify)

  // The first and last valid day in local time, "%04d%02d%02d".
  std::string FirstValidDay() const;
  std::string LastValidDay() const;
};

// Information of a certificate file (DER, or PEM; Windows-form or native path).
// flag is 0 as the callers pass it.
int ASIP_GetCertInfo(const char* certFile, int flag, CertInfo* info);

// Information of a certificate in memory: a peer's or the session's own certificate
// (not taken over), or DER bytes.
int ASIP_GetCertInfoEx(const X509* cert, CertInfo* info);
int ASIP_GetCertInfoEx(const unsigned char* der, int len, CertInfo* info);

// The 272-byte certificate information record that the manager reads: version (int32,
// little-endian) at 0, serial text 40 at 4, issuer organisation 64 at 60, owner code 64 at
// 124, validity start and end (int32 seconds) at 188 and 192, remark 40 at 217, device
// model 12 at 258. Texts NUL-terminated within their width or filling it.
inline constexpr std::size_t kCertInfoRecordLen = 272;
void PackCertInfoRecord(const CertInfo& info, unsigned char (&record)[kCertInfoRecordLen]);

// ASIP_GetCertInfo in the manager's form: fills the 272-byte record (zeroed on failure).
int ASIP_GetCertInfo(const char* certFile, int flag, unsigned char (&record)[kCertInfoRecordLen]);

}  // namespace tevo::crypto
