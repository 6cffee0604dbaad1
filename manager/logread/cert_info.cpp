/*
 * Turns the fixed-size binary certificate record into strings and numbers. ReadCertRecord has the
 * crypto library fill a local buffer and passes it to ParseCertRecord, which cuts it at fixed byte
 * offsets; SerialText and FormatCertTime then make display text of single values. No state is kept
 * between calls.
 */
#include "manager/logread/cert_info.h"

#include <cstring>

#include "manager/logread/logread_texts.h"
#include "platform/crypto/cert_info.h"

namespace tevo::manager::logread {
namespace {

// Puts the lowest byte first whatever the host's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513.
std::int32_t Le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A text field: up to its first NUL, or the whole width.
std::string Text(const unsigned char* p, std::size_t width) {
  const auto* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, width));
}

}  // namespace

CertRecord ParseCertRecord(const unsigned char (&r)[kCertRecordLen]) {
  CertRecord c;
  c.version = Le32(r);
  c.serialBytes = Text(r + 4, 40);
  c.issuerOrg = Text(r + 60, 64);
  c.issuerOrgRaw.assign(reinterpret_cast<const char*>(r + 60), 64);
  c.holderCode = Text(r + 124, 64);
  // The validity times are 32-bit words read as unsigned, so dates after 2038 stay right.
  c.notBefore = static_cast<std::uint32_t>(Le32(r + 188));
  c.notAfter = static_cast<std::uint32_t>(Le32(r + 192));
  c.remark = Text(r + 217, 40);
  c.deviceModel = Text(r + 258, 12);
  return c;
}

std::string SerialText(const CertRecord& cert) {
  if (cert.serialBytes.size() >= 16) return cert.serialBytes;
  std::uint32_t n = 0;  // wraps as the 32-bit original does
  // The bytes 12 34 (hex) give 18 * 256 + 52 = 4660; an empty serial gives "0".
  for (unsigned char b : cert.serialBytes) n = n * 256u + b;
  return std::to_string(static_cast<std::int32_t>(n));
}

std::string FormatCertTime(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, text::kDateTimeFormat, &tm);
  return std::string(buf, n);
}

bool ReadCertRecord(std::string_view certFile, CertRecord& out) {
  unsigned char record[kCertRecordLen] = {};
  static_assert(kCertRecordLen == crypto::kCertInfoRecordLen);
  const std::string file(certFile);
  // out is assigned only after the call has returned 1, so on failure the caller's record stays as
  // it was.
  if (crypto::ASIP_GetCertInfo(file.c_str(), 0, record) != 1) return false;
  out = ParseCertRecord(record);
  return true;
}

}  // namespace tevo::manager::logread
