#pragma once
// The site certificate as the manager sees it: the 272-byte certificate information
// record of the crypto support library, its fields, and the texts of the certificate
// dialog (serial, version, dates).

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tevo::manager::logread {

inline constexpr std::size_t kCertRecordLen = 272;

struct CertRecord {
  std::int32_t version = 0;
  std::string serialBytes;  // the 40-byte serial field up to its first NUL
  std::string issuerOrg;    // up to the first NUL of its 64 bytes
  std::string issuerOrgRaw; // all 64 bytes (the old-issuer test looks at the first 8)
  std::string holderCode;
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  std::string remark;
  std::string deviceModel;
};

// The fields of a 272-byte record.
CertRecord ParseCertRecord(const unsigned char (&record)[kCertRecordLen]);

// The serial as the certificate dialog shows it: the text when it is 16 characters or
// longer, otherwise the bytes up to the first NUL read as a base-256 number, most
// significant first, shown as a signed 32-bit decimal.
std::string SerialText(const CertRecord& cert);

// A time in local time as "%Y年%m月%d日 %H:%M:%S".
std::string FormatCertTime(std::int64_t seconds);

// Reads the certificate information of a certificate file (Windows-form or native
// path); false when the call does not succeed.
bool ReadCertRecord(std::string_view certFile, CertRecord& out);

}  // namespace tevo::manager::logread
