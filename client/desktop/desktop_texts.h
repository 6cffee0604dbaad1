#pragma once
// The texts of the desktop host's windows (GBK once compiled).

namespace tevo::client::desktop::text {

inline constexpr const char* kCancel = "取消";
inline constexpr const char* kReloginName = "用户名:";
inline constexpr const char* kReloginPassword = "口令:";

}  // namespace tevo::client::desktop::text
