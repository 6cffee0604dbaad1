#pragma once
// The central manager service "TEVO_MANAGER": device information "10", user-list version
// "15", user lists "13" and reported user changes "14", served from the site's folder.

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kDeviceInfoLen = 186;

Outcome HandleManager(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
