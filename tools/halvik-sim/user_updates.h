#pragma once
// Changes of operators, groups and rights that a site reports to the central side
// (TEVO_MANAGER "14", the 296-byte UserInfoRecord): applied to the site's userinfo.dat,
// whose version is then raised so the site fetches the lists again.

#include <filesystem>
#include <string>
#include <string_view>

namespace tevo::tools::halvik {

inline constexpr std::size_t kUserChangeLen = 296;

// Applies one change; false with a reason (nothing is written then).
bool ApplyUserChange(const std::filesystem::path& dir, const std::string& siteCode,
                     std::string_view record, std::string& why);

}  // namespace tevo::tools::halvik
