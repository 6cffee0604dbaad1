#pragma once
// Logon service: "10"/"14" logon answered with "11"/"15", "12"/"16" logoff, and the
// "20" reset request answered with "21" before the TLS session is renewed.

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

Outcome HandleLogon(ConnContext& ctx, std::string_view msg);
Outcome HandleLogoff(ConnContext& ctx, std::string_view msg);
Outcome HandleReset(ConnContext& ctx, std::string_view msg);

}  // namespace tevo::tools::halvik
