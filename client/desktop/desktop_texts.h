#pragma once
// The texts of the desktop host's windows (GBK once compiled).

namespace tevo::client::desktop::text {

inline constexpr const char* kCancel = "取消";
inline constexpr const char* kReloginName = "用户名:";
inline constexpr const char* kReloginPassword = "口令:";

// Dialog "更新版本".
inline constexpr const char* kVersionTitle = "更新版本";
inline constexpr const char* kModuleBox = "当前模块信息";
inline constexpr const char* kProductId = "产品ID号";
inline constexpr const char* kProductName = "产品名称";
inline constexpr const char* kMainVersion = "主版本号";
inline constexpr const char* kPatchNo = "补丁号";
inline constexpr const char* kVersionState = "版本状态";
inline constexpr const char* kAutoResume = "自动断点续传";
inline constexpr const char* kDownload = "下载";
inline constexpr const char* kBrowse = "浏览目录";
inline constexpr const char* kBack = "返回";

}  // namespace tevo::client::desktop::text
