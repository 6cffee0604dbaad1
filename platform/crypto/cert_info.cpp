/*
 * Reads the fields of an X.509 certificate into a CertInfo and lays them out as the fixed record
 * for the manager. The file and DER entry points turn their input into a Certificate and pass it
 * to the X509 form, where the extraction happens; the record form adds PackCertInfoRecord on top.
 * Extraction works on a local CertInfo that is moved out at the end, so a failure leaves the
 * caller's CertInfo as it was. Failures of extraction go through Fail, which gives 0 and sets this
 * thread's error text.
 */
#include "platform/crypto/cert_info.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/crypto/crypto_state.h"
#include "platform/gbk.h"

namespace tevo::crypto {
namespace {

constexpr std::size_t kOwnerCodeLen = 8;
constexpr std::size_t kMinSerialDigits = 16;

// The first entry of nid in name as GBK text; "" when absent. False on an entry that
// cannot be converted.
bool NameText(const X509_NAME* name, int nid, std::string* out) {
  out->clear();
  // Starting at -1 makes the search include entry 0; a negative result means there is no such
  // entry, which counts as success with empty text.
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return true;
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  if (len < 0) return false;
  // The length is passed explicitly and the bytes are copied, because utf8 belongs to OpenSSL and
  // is freed on the next line.
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
  OPENSSL_free(utf8);
  return platform::Utf8ToGbk(text, *out);
}

bool ToTime(const ASN1_TIME* t, std::time_t* out) {
  std::tm tm{};
  // ASN1_TIME_to_tm takes a null time to mean the current time, so null has to be refused first.
  // The tm it fills is in UTC, hence timegm and not mktime.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return false;
  *out = timegm(&tm);
  return true;
}

// Gives the serial both as padded hex and as its remainder modulo 10^9. Serial 0x1A2B becomes
// "0000000000001A2B" with index 6699. The outputs are written only once both values are known.
bool Serial(const X509* cert, std::string* text, std::uint32_t* index) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  if (bn == nullptr) return false;
  // Frees bn on each of the returns below.
  std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> owner(bn, BN_free);
  char* hex = BN_bn2hex(bn);
  if (hex == nullptr) return false;
  std::string digits(hex);
  OPENSSL_free(hex);
  if (!digits.empty() && digits[0] == '-') return false;  // a negative serial is malformed
  if (digits.size() < kMinSerialDigits) digits.insert(0, kMinSerialDigits - digits.size(), '0');
  const BN_ULONG rest = BN_mod_word(bn, 1000000000UL);
  if (rest == static_cast<BN_ULONG>(-1)) return false;
  *text = digits;
  *index = static_cast<std::uint32_t>(rest);
  return true;
}

std::string LocalDay(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  // tm_year counts from 1900 and tm_mon from 0, so 7 March 2025 arrives as 125 and 2 and prints as
  // "20250307".
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Cuts s at width and writes no terminator; shorter text ends in NUL only because the caller has
// zeroed the record.
void PutText(unsigned char* record, std::size_t offset, std::size_t width, const std::string& s) {
  std::memcpy(record + offset, s.data(), std::min(width, s.size()));
}

void PutInt32(unsigned char* record, std::size_t offset, std::int64_t v) {
  // Clamping keeps a time beyond the 32-bit range from wrapping to a negative one: a validity end
  // after January 2038 is stored as 2147483647.
  const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  const auto u = static_cast<std::uint32_t>(clamped);
  for (int i = 0; i < 4; ++i)
    record[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(u >> (8 * i));
}

}  // namespace

std::string CertInfo::FirstValidDay() const { return LocalDay(notBefore); }
std::string CertInfo::LastValidDay() const { return LocalDay(notAfter); }

int ASIP_GetCertInfoEx(const X509* cert, CertInfo* info) {
  if (cert == nullptr || info == nullptr) return Fail("certificate information: bad arguments");
  CertInfo out;
  // The encoded version counts from 0, so a v3 certificate holds 2 and is reported as 3.
  out.version = static_cast<int>(X509_get_version(cert)) + 1;
  if (!Serial(cert, &out.serial, &out.serialIndex))
    return Fail("certificate information: bad serial number");
  if (!NameText(X509_get_issuer_name(cert), NID_organizationName, &out.authority) ||
      !NameText(X509_get_subject_name(cert), NID_commonName, &out.commonName) ||
      !NameText(X509_get_subject_name(cert), NID_organizationalUnitName, &out.remark))
    return Fail("certificate information: bad name text");
  if (out.commonName.empty()) return Fail("certificate information: no subject commonName");
  // Counts bytes of the GBK text: "ABCDEFGH-01" gives "ABCDEFGH", and a shorter name is taken
  // whole.
  out.ownerCode = out.commonName.substr(0, kOwnerCodeLen);
  if (!ToTime(X509_get0_notBefore(cert), &out.notBefore) ||
      !ToTime(X509_get0_notAfter(cert), &out.notAfter))
    return Fail("certificate information: bad validity");
  out.deviceModel = DeviceModel();
  // X509_get_pubkey returns a new reference, which PublicKey adopts and later releases; the
  // certificate itself stays with the caller.
  out.publicKey = PublicKey(X509_get_pubkey(const_cast<X509*>(cert)));
  if (!out.publicKey.valid()) return Fail("certificate information: no usable public key");
  *info = std::move(out);
  return 1;
}

int ASIP_GetCertInfoEx(const unsigned char* der, int len, CertInfo* info) {
  if (der == nullptr || len <= 0) return Fail("certificate information: bad arguments");
  Certificate cert = Certificate::FromDer(der, static_cast<std::size_t>(len));
  if (!cert.valid()) return Fail("certificate information: not a DER certificate");
  return ASIP_GetCertInfoEx(cert.get(), info);
}

int ASIP_GetCertInfo(const char* certFile, int /*flag*/, CertInfo* info) {
  if (certFile == nullptr) return Fail("certificate information: no file");
  Certificate cert = Certificate::ReadFile(certFile);
  if (!cert.valid()) return Fail("certificate information: cannot read certificate file");
  return ASIP_GetCertInfoEx(cert.get(), info);
}

void PackCertInfoRecord(const CertInfo& info, unsigned char (&record)[kCertInfoRecordLen]) {
  // Zeroing comes first because the gaps between the fields (44-59, 196-216, 257 and 270-271) are
  // not written below, and short texts need the zeros as their end.
  std::memset(record, 0, sizeof(record));
  PutInt32(record, 0, info.version);
  PutText(record, 4, 40, info.serial);
  PutText(record, 60, 64, info.authority);
  PutText(record, 124, 64, info.ownerCode);
  PutInt32(record, 188, info.notBefore);
  PutInt32(record, 192, info.notAfter);
  PutText(record, 217, 40, info.remark);
  PutText(record, 258, 12, info.deviceModel);
}

int ASIP_GetCertInfo(const char* certFile, int flag, unsigned char (&record)[kCertInfoRecordLen]) {
  // Cleared before anything can fail, so a caller that ignores the result sees zeros and not
  // leftovers of an earlier record.
  std::memset(record, 0, sizeof(record));
  CertInfo info;
  if (ASIP_GetCertInfo(certFile, flag, &info) != 1) return 0;
  PackCertInfoRecord(info, record);
  return 1;
}

}  // namespace tevo::crypto
