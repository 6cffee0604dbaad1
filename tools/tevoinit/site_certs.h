#pragma once
// The site's key material: a new P-256 key, its certificate issued by the simulator's
// authority for the site code, the private key as PKCS#8 DER enciphered with the password
// cipher under the PIN, and the authority's certificate in both forms.

#include <string>
#include <vector>

#include "tools/tevoinit/central_dir.h"
#include "tools/tevoinit/options.h"

namespace tevo::tools::init {

struct SiteCredentials {
  std::string certDer;  // "signcert.der"
  std::string signKey;  // "signkey.der": ASIP_PasswordEncrypt(PIN, PKCS#8 DER)
  std::string rootPem;  // "root.pem"
  std::string rootDer;  // "root.der"
  std::string keyPkcs8; // the private key in the clear, for a device with a password; wiped
                        // when the credentials go
  ~SiteCredentials();
};

bool IssueSiteCredentials(const Options& opts, const Central& central, SiteCredentials& out,
                          std::string& error);

}  // namespace tevo::tools::init
