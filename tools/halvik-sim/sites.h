#pragma once
// The sites the simulated central side knows: sites/SITE/site.ini and userinfo.dat.
// Read afresh at every logon, so an installer's changes apply without a restart.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/central_records.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kUserRecordLen = protocol::kSvrUserInfoLen;
inline constexpr std::size_t kUserVersionLen = 20;

struct SiteInfo {
  std::string code;                 // as in site.ini, trimmed
  std::string passwordSha256;       // lowercase hex; empty = any password
  std::string userInfoVersion;      // 20 characters
  std::string userRecords;          // N x 288 bytes
};

// The site of code siteCode; nullopt with a reason when unknown or damaged.
std::optional<SiteInfo> LoadSite(const std::filesystem::path& dir, std::string_view siteCode,
                                 std::string& why);

// Lowercase hex SHA-256 of a gateway password with trailing blanks removed.
std::string PasswordDigest(std::string_view password);

// Writes a site file whole: a temporary file beside it, then renamed over it, so a reader
// sees the old content or the new. False when either step fails.
bool WriteSiteFile(const std::filesystem::path& p, std::string_view bytes);

// True when code is the site code, an operator ("04" OperatorId) or a group ("01" UserId).
bool SiteKnowsUser(const SiteInfo& site, std::string_view code);

}  // namespace tevo::tools::halvik
