#pragma once
// The certificate service "TEVO_ZSXT" ("01"): a site sends a certificate request (PKCS#10,
// PEM or DER) and gets back the certificate the authority issues for it, in DER.

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

Outcome HandleCertRequest(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
