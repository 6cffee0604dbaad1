#pragma once
// The system's texts of the rights description file.

namespace tevo::client::rights::text {

inline constexpr char kCannotOpen[] = "打不开文件:%s";
// The library's own log, where a missing file is noted.
inline constexpr char kLogName[] = "Tobrin";
inline constexpr char kInvalidFile[] = "无效的权限配置文件!";
inline constexpr char kAllDomains[] = "*ALL";
inline constexpr char kMadeUpFlag[] = "0";
inline constexpr char kEveryType[] = "**";

}  // namespace tevo::client::rights::text
