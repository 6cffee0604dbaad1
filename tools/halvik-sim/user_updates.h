#pragma once
// Changes of operators, groups and rights that a site reports to the central side
// (TEVO_MANAGER "14", the 296-byte UserInfoRecord): applied to the site's userinfo.dat,
// whose version is then raised so the site fetches the lists again.

#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/central_admin_records.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kUserChangeLen = protocol::kUserInfoRecordLen;

// Fields of the change record read in place, by their index in protocol's layout.
enum ChangeField : std::size_t { kChangeSiteCode = 1, kChangeRecordType = 2, kChangeAction = 3, kChangeUnitName = 4 };
// The field of a change record as it came.
std::string_view FieldOf(std::string_view record, ChangeField field);

// Applies one change; false with a reason (nothing is written then).
bool ApplyUserChange(const std::filesystem::path& dir, const std::string& siteCode,
                     std::string_view record, std::string& why);

}  // namespace tevo::tools::halvik
