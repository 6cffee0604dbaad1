#pragma once
// The rights checks' own texts and fixed field values. The refusal notes themselves are
// rows of the reply-code table (protocol/reply_codes.h).

#include <string_view>

namespace tevo::gateway::admin::text {

// Names of the four file operations, by operation number (upload, download, rename,
// delete), and the word that stands for them before the operation is known.
inline constexpr std::string_view kFileOpNames[4] = {"上传", "下载", "更名", "删除"};
inline constexpr std::string_view kAnyFileOp = "操作";

// Wildcards of the rights records.
inline constexpr std::string_view kAllDomains = "*ALL";                  // padded to 16
inline constexpr std::string_view kAllNames = "****************";        // 16 asterisks
inline constexpr std::string_view kAllTypes = "**";
inline constexpr std::string_view kAllMailboxes = "********";

// The only services a group leader may relay under a right with an exact name.
inline constexpr std::string_view kLeaderFileServices[2] = {"FTP_A_QS", "FTP_A_BULLET"};

// File names downloadable by everyone with the service right (compared upper-cased).
inline constexpr std::string_view kPublicPrefixes[2] = {"TZ", "LS"};

// ServiceType of an upload, whose remote file is the second name.
inline constexpr std::string_view kUploadType = "03";
inline constexpr std::string_view kRenameType = "02";

}  // namespace tevo::gateway::admin::text
