#pragma once
// The system's texts of version control, upgrade and the configuration sync.

namespace tevo::client::version::text {

inline constexpr char kVersionTable[] = "%s\\public\\config\\version.dbf";
inline constexpr char kOpenTableFailed[] = "打开版本控制文件出错!";
inline constexpr char kAskRecommended[] = "程序有新版本，但当前版本还能继续使用，你是否升级?";
inline constexpr char kAskMandatory[] = "程序有新版本，当前版本已经不能使用了，请立即升级!";
inline constexpr char kAskInstallNow[] = "安装程序在:%s\\public\\version\\%s中!您想马上升级吗?";
inline constexpr char kDownloadTitle[] = "正在下载%s...";
inline constexpr char kGettingInfo[] = "正在取得文件信息...";
inline constexpr char kRemoteVersionDir[] = "Version\\";
inline constexpr char kLocalVersionDir[] = "%s\\Public\\Version\\%s";
inline constexpr char kInstallRefused[] = "安装程序%s没有通过校验,不能启动!";
inline constexpr char kInstallFailed[] = "启动安装程序%s失败!";
inline constexpr char kDefaultVersion[] = "0.00.00";
inline constexpr char kProductRore[] = "RORE0001";

// The version dialog.
inline constexpr char kOpenVersionDbfFailed[] = "打开Version.dbf文件出错!";
inline constexpr char kSelectRecord[] = "请选中一条记录!";
inline constexpr char kNotDownloaded[] = "文件没有下载完!";
inline constexpr char kLocalVersionFolder[] = "%s\\public\\version";
inline constexpr char kOpener[] = "xdg-open";
inline constexpr char kOpenFolderFailed[] = "无法打开目录%s!";
inline constexpr char kColProduct[] = "软件编号";
inline constexpr char kColName[] = "软件名称";
inline constexpr char kColNewFlag[] = "新产品标志";
inline constexpr char kColVersion[] = "主版本号";
inline constexpr char kColPkgType[] = "安装类型";
inline constexpr char kColPackNo[] = "补丁序号";
inline constexpr char kColBPackNo[] = "基础补丁号";
inline constexpr char kColUpdType[] = "强制升级";
inline constexpr char kColPkgFile[] = "安装程序名称";
inline constexpr char kColBeginDate[] = "启用日期";
inline constexpr char kColNote[] = "说明";
inline constexpr char kNewProduct[] = "新产品";
inline constexpr char kOldProduct[] = "老产品";
inline constexpr char kFullPackage[] = "完全版";
inline constexpr char kUpgradePackage[] = "升级版";
inline constexpr char kMustUpgrade[] = "必须升级";
inline constexpr char kMayUpgrade[] = "建议升级";
// What the display-less host writes for the dialog.
inline constexpr char kLogModule[] = "版本对话框:产品ID号=%s,产品名称=%s,主版本号=%s,补丁号=%s";
inline constexpr char kLogRow[] = "版本对话框记录%d:%s";

// Configuration and bulletins.
inline constexpr char kConfigListing[] = "config\\*.*";
inline constexpr char kRemoteConfigDir[] = "Config";
inline constexpr char kLocalPublicDir[] = "%s\\Public\\%s";
inline constexpr char kLocalConfigDir[] = "%s\\Public\\Config";
inline constexpr const char* kSiteFiles[] = {"DDNClient.conf", "DDNService.conf", "DialClient.conf",
                                             "DialService.conf"};
inline constexpr char kGettingFile[] = "正在取得%s文件内容!";
inline constexpr char kSyncing[] = "正在同步";
inline constexpr char kSyncDirFailed[] = "同步%s目录出错!";
inline constexpr char kConfigVersionFile[] = "ConfigVersion.dbf";
inline constexpr char kFetchedConfigVersion[] = "%s\\Public\\Config\\%s";
inline constexpr char kAppliedConfigVersion[] = "%s\\Public\\%s";
inline constexpr char kUserTypeValue[] = "UserType";
inline constexpr char kDefaultUserType[] = "1";
inline constexpr char kAllUserTypes[] = "0";
inline constexpr char kBulletinDir[] = "Bullet\\New";
inline constexpr char kBulletinListing[] = "Bullet\\new\\*.*";
inline constexpr char kLocalBulletin[] = "%s\\Public\\Bullet\\New\\%s";
inline constexpr char kTmpSuffix[] = ".tmp";
inline constexpr int kConfigBlock = 20480;

}  // namespace tevo::client::version::text
