#pragma once
// The central business-hall manager "YYTMGR" ("40", ServiceType "08"): the business-hall
// rights of a site's operators, kept in sites/SITE/yytrights.dat (96-byte answer records).
// Operations of the 343-byte request: '0' query, '1' add right, '2' delete right,
// '3' change password, '5' delete user.

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kYytRequestLen = 343;
inline constexpr std::size_t kYytAnswerLen = 96;

Outcome HandleYytManager(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
