#pragma once
// The central file areas ("FTP_A_BULLET", "FTP_SG_BULLET", "FTP_A_QS", ...): "40" requests
// whose ServiceType is the function — "00" list, "01" delete, "02" rename, "03" upload one
// block, "04" download one block — served from DIR/sites/SITE/files/AREA (the site's own
// files) and DIR/files/AREA (files for every site).

#include <string_view>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kFtpHeadLen = 14;
inline constexpr std::uint32_t kMaxFtpBlock = 2u * 1024u * 1024u;

// True for the ServiceName of a file area (trimmed).
bool IsFileArea(std::string_view serviceName);

Outcome HandleFiles(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
