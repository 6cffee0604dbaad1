#pragma once
// Refusals of the operator and group management services that are not rows of the
// reply-code table: a code that cannot be one (empty, blanks, bytes outside printable
// ASCII that do not form a Chinese character), a group that exists already, a file right
// outside every file right of the group, and a request body of the wrong size.

#include <string_view>

namespace tevo::gateway::admin::text {

struct RefusalText {
  std::string_view code;
  std::string_view note;
};

inline constexpr RefusalText kBadOperatorCode{"E002", "操作员代码无效!"};
inline constexpr RefusalText kBadGroupCode{"E008", "组代码无效!"};
inline constexpr RefusalText kGroupExists{"E008", "该组已经存在!"};
inline constexpr RefusalText kNoFileOperation{"E001", "该操作员无此操作权限!"};

// The record types and actions of a reported change.
inline constexpr std::string_view kRecGroup = "01";
inline constexpr std::string_view kRecGroupRight = "02";
inline constexpr std::string_view kRecGroupFileRight = "03";
inline constexpr std::string_view kRecOperator = "04";
inline constexpr std::string_view kRecOperatorRight = "05";
inline constexpr std::string_view kRecOperatorFileRight = "06";
inline constexpr std::string_view kActAdd = "01";
inline constexpr std::string_view kActChange = "02";
inline constexpr std::string_view kActDelete = "03";

}  // namespace tevo::gateway::admin::text
