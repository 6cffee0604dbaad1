#pragma once
// The site-user services of "TEVO_MANAGER" that client programs call (TevoUserRequest,
// 26 bytes): "00" site information (204 bytes), "01" password check, "02" new password,
// "03" rights of the site (35 bytes each), "04" certificate text and flag, "05" all rights
// of the platform (84 bytes each), "06" password check with the rights. Kept in
// sites/SITE/site.ini ([siteuser], [siterights]) and halvik.ini ([rights]).

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kSiteUserRequestLen = 26;

// True for the ServiceTypes served here.
bool IsSiteUserType(std::string_view type);

Outcome HandleSiteUser(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
