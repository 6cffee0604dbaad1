#pragma once
// The certificate checker of the main frame: reads the site certificate, keeps the end of
// its validity and whether it comes from the old issuer, and tells the administrator in
// time before it expires (90 days) and after.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "manager/logread/cert_info.h"

namespace tevo::manager::logread {

inline constexpr std::int64_t kReminderSeconds = 90LL * 24 * 3600;

// The organisation name of the old certificate authority: the registry string "OldCaName"
// of the gateway key (7 characters used), default "TEVO CA".
std::string OldIssuerName();
// True when the first 8 bytes of the issuer's organisation name are name and its NUL.
bool FromOldIssuer(const CertRecord& cert, const std::string& oldIssuer);

struct CertCheckResult {
  bool ok = false;
  // Message boxes to show at once during the check (the old-issuer notice of a
  // certificate about to expire), in order.
  std::vector<std::string> notices;
  std::string message;  // the failure's message; empty on success
};

class CertChecker {
 public:
  // The check, at time now (seconds since 1970); GatePath and the current device are read
  // afresh.
  CertCheckResult Check(std::time_t now);
  CertCheckResult Check() { return Check(std::time(nullptr)); }

  bool oldIssuer() const { return oldIssuer_; }
  std::int64_t validUntil() const { return validUntil_; }

 private:
  std::int64_t validUntil_ = 0;
  bool oldIssuer_ = false;
};

// What the certificate dialog shows, or the error text of its reading.
struct CertDialogData {
  std::string error;  // empty on success
  std::string serial, version, siteCode, issuer, validFrom, validTo, deviceModel, remark;
};
CertDialogData ReadCertDialogData();

}  // namespace tevo::manager::logread
