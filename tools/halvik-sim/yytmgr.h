#pragma once
// The central business-hall manager "YYTMGR" ("40", ServiceType "08"): the business-hall
// rights of a site's operators, kept in sites/SITE/yytrights.dat (96-byte answer records).
// Operations of the 343-byte request: '0' query, '1' add right, '2' delete right,
// '3' change password, '5' delete user.

#include <string_view>

#include "protocol/central_admin_records.h"
#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kYytRequestLen = static_cast<std::size_t>(protocol::kYytRequestLen);
inline constexpr std::size_t kYytAnswerLen = static_cast<std::size_t>(protocol::kYytAnswerLen);

Outcome HandleYytManager(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
