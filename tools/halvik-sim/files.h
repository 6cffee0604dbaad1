#pragma once
// The central file areas ("FTP_A_BULLET", "FTP_SG_BULLET", "FTP_A_QS", ...): "40" requests
// whose ServiceType is the function — "00" list, "01" delete, "02" rename, "03" upload one
// block, "04" download one block — served from DIR/sites/SITE/files/AREA (the site's own
// files) and DIR/files/AREA (files for every site).

#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/ftp_records.h"
#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kFtpHeadLen = protocol::kFtpHeaderLen;
inline constexpr std::uint32_t kMaxFtpBlock = 2u * 1024u * 1024u;

// True for the ServiceName of a file area (trimmed).
bool IsFileArea(std::string_view serviceName);

// The file of a remote name (UTF-16LE, '\\' or '/' separated) in an area: the site's copy
// when it exists (or forWrite), else the common one; empty when the name is broken or
// leaves the area.
std::filesystem::path LocateAreaFile(const ConnContext& ctx, const std::string& area,
                                     std::string_view utf16Name, bool forWrite);

// The transfer header, its numbers given as unsigned.
std::string EncodeFtpHead(std::uint8_t name1, std::uint8_t name2, std::uint32_t total,
                          std::uint32_t offset, std::uint32_t block);

Outcome HandleFiles(ConnContext& ctx, std::string_view request, std::string_view data);

}  // namespace tevo::tools::halvik
