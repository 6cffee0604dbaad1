/*
 * Judges how long the site certificate remains valid and gathers its fields for display. Check and
 * ReadCertDialogData take the same path: gateway directory, current device, certificate file,
 * parsed record; the first step that fails sets its text and returns. They differ at the start,
 * where Check stops if the gateway path cannot be read while the dialog uses GatePathOrDefault.
 */
#include "manager/logread/cert_check.h"

#include <cstdio>
#include <filesystem>

#include "manager/logread/gate_dir.h"
#include "manager/logread/logread_texts.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace tevo::manager::logread {
namespace {

constexpr std::size_t kOldIssuerLen = 7;

// The text with its one "%s" replaced by arg.
std::string Format(const char* format, const std::string& arg) {
  std::string out(format);
  // Plain text replacement, so percent signs inside arg are not interpreted.
  if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

bool CertFileExists(const std::string& file) {
  std::error_code ec;
  // With the error_code overload, a failed lookup yields false instead of throwing; a directory of
  // that name does not count either.
  return std::filesystem::is_regular_file(platform::NativePath(file), ec);
}

}  // namespace

std::string OldIssuerName() {
  std::string name;
  if (platform::registry::ReadString(kGateRegKey, "OldCaName", name) != 1) name = "TEVO CA";
  // Cut to 7 characters so that the name and its NUL fit the 8 bytes FromOldIssuer accepts.
  if (name.size() > kOldIssuerLen) name.resize(kOldIssuerLen);
  return name;
}

bool FromOldIssuer(const CertRecord& cert, const std::string& oldIssuer) {
  // The added NUL makes this a whole-name match: "TEVO CA" does not match a raw field starting
  // "TEVO CAB".
  const std::string expected = oldIssuer + std::string(1, '\0');
  if (expected.size() > 8 || cert.issuerOrgRaw.size() < expected.size()) return false;
  return cert.issuerOrgRaw.compare(0, expected.size(), expected) == 0;
}

CertCheckResult CertChecker::Check(std::time_t now) {
  CertCheckResult r;
  const std::optional<std::string> gatePath = ReadGatePath();
  if (!gatePath) {
    r.message = text::kRegistryError;
    return r;
  }
  const std::string device = CurrentDevice(*gatePath);
  if (device.empty()) {
    r.message = text::kNoDefaultDevice;
    return r;
  }
  const std::string file = SiteCertFile(*gatePath, device);
  if (!CertFileExists(file)) {
    r.message = Format(text::kCertFileMissing, file);
    return r;
  }
  CertRecord cert;
  if (!ReadCertRecord(file, cert)) {
    r.message = text::kCertInfoFailed;
    return r;
  }
  // Reached only once a record has been read; the earlier returns leave both members as they were.
  validUntil_ = cert.notAfter;
  oldIssuer_ = FromOldIssuer(cert, OldIssuerName());
  const std::string until = FormatCertTime(cert.notAfter);
  // The comparison is strict, so the certificate still counts as valid in its last second.
  if (static_cast<std::int64_t>(now) > cert.notAfter) {
    r.message = Format(text::kCertExpired, until);
    return r;
  }
  // Exactly kReminderSeconds left already falls through to the expiry reminder.
  if (cert.notAfter - static_cast<std::int64_t>(now) > kReminderSeconds) {
    r.ok = true;
    return r;
  }
  r.message = Format(text::kCertExpiring, until);
  // The old-issuer notice accompanies the reminder only, not an expired certificate or one with
  // ample time left.
  if (oldIssuer_) r.notices.push_back(text::kOldIssuerDuringCheck);
  return r;
}

CertDialogData ReadCertDialogData() {
  CertDialogData d;
  const std::string gatePath = GatePathOrDefault();
  const std::string device = CurrentDevice(gatePath);
  if (device.empty()) {
    d.error = text::kNoDefaultDevice;
    return d;
  }
  const std::string file = SiteCertFile(gatePath, device);
  if (!CertFileExists(file)) {
    d.error = Format(text::kCertFileMissing, file);
    return d;
  }
  CertRecord cert;
  if (!ReadCertRecord(file, cert)) {
    d.error = text::kCertInfoFailed;
    return d;
  }
  d.serial = SerialText(cert);
  d.version = std::to_string(cert.version);
  d.siteCode = cert.holderCode;
  d.issuer = cert.issuerOrg;
  d.validFrom = FormatCertTime(cert.notBefore);
  d.validTo = FormatCertTime(cert.notAfter);
  d.deviceModel = cert.deviceModel;
  d.remark = cert.remark;
  return d;
}

}  // namespace tevo::manager::logread
