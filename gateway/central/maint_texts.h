#pragma once
// Texts of the updates from the central side: the central manager requests, the user
// lists, the address file and the configuration files, and the maintenance schedule.

namespace tevo::gateway::maint_text {

// Central manager requests; %s is the request's name.
inline constexpr char kManagerService[] = "TEVO_MANAGER";
inline constexpr char kNoTransId[] = "%s:%s";
inline constexpr char kSendFailed[] = "发送请求到服务器失败！";
inline constexpr char kRecvFailed[] = "从服务器接收应答失败！";
inline constexpr char kHeadUnreadable[] = "%s-从缓存中读取通讯包头失败!";
inline constexpr char kRetCodeFailed[] = "%s失败[%04d-%s]!";
inline constexpr char kDataUnreadable[] = "%s-从缓存中读取数据失败!";
inline constexpr char kDeviceNoData[] = "发送加密设备信息-[失败]!";
inline constexpr char kVersionNoData[] = "查询权限版本号失败-[无可查记录]!";
inline constexpr char kDoTransDeviceInfo[] = "DoTransDeviceInfo";
inline constexpr char kDoQueryVersion[] = "DoQueryUserInfoVersionFromSvr";
inline constexpr char kDoQueryUsers[] = "DoQueryUserInfoFromSvr";

// Device report.
inline constexpr char kDeviceUploadFailed[] = "上传加密设备序列号失败!";
inline constexpr char kDeviceUploadError[] = "上传加密设备序列号失败-error[%d]!";
inline constexpr char kLineCrLf[] = "%s\r\n";

// User lists.
inline constexpr char kUserInfoVersionFile[] = "%sData\\UserInfo_Version.dat";
inline constexpr char kQueryVersionLog[] = "DoQueryUserInfoVersionFromSvr:%s";
inline constexpr char kQueryUsersLog[] = "DoQueryUserInfoFromSvr:%s";
inline constexpr char kUserListNoMemory[] = "更新服务器权限配置文件失败!";
inline constexpr char kNoCentralVersion[] = "00000000000000000000";

// Address file.
inline constexpr char kAddressFileValue[] = "AddressFile";
inline constexpr char kAddressFileDefault[] = "address.conf";
inline constexpr char kGateConfigVersion[] = "GateConfigVersion";
inline constexpr char kUserTypeValue[] = "UserType";
inline constexpr char kNoVersion[] = "0000000000";
inline constexpr char kBulletService[] = "FTP_A_BULLET    ";
inline constexpr char kSgBulletService[] = "FTP_SG_BULLET   ";
inline constexpr char kDownloadBlockType[] = "04";
inline constexpr char kAddressFileFailed[] = "更新服务器地址配置文件:%s失败!";
inline constexpr char kConfigBlockFailed[] = "取配置文件%s失败:%s\r\n";
inline constexpr char kCannotOpenFile[] = "Can not open file:%s\r\n";
inline constexpr char kBadFileName[] = "配置文件名%s无效,不做更新!\r\n";

// Configuration files.
inline constexpr char kConfigDir[] = "%sPublic\\Config\\%s";
inline constexpr char kRemoteConfigDir[] = "public\\Config\\%s";
inline constexpr char kNewSuffix[] = ".~~new";
inline constexpr char kOldSuffix[] = ".old";
inline constexpr char kProductId[] = "ZUDE0001";
inline constexpr char kSessionNoMemory[] = "更新文件时分配内存失败!";
inline constexpr char kSessionInitFailed[] = "更新配置文件失败!";
inline constexpr char kReadOnly[] = "%s为只读文件，不做更新!\r\n";
inline constexpr char kDownloadFailed[] = "系统更新：下载文件%s失败 %s";
inline constexpr char kDeleteFailed[] = "%s文件删除失败\r\n";
inline constexpr char kReplaceFailed[] = "替换%s文件失败\r\n";

// Maintenance schedule.
inline constexpr char kUserListFailed[] = "更新操作员及权限列表失败:%s\r\n";
inline constexpr char kTryAddress[] = "尝试更新address地址表!\r\n";
inline constexpr char kAddressFetchFailed[] = "下载address地址表失败!\r\n";
inline constexpr char kAddressFetched[] = "下载address地址表成功!\r\n";
inline constexpr char kTryGateAddr[] = "尝试下载网关地址表!\r\n";
inline constexpr char kGateAddrFetched[] = "下载网关地址表成功!\r\n";
inline constexpr char kGateAddrFailed[] = "下载网关地址表失败!\r\n";
inline constexpr char kTryServerInfo[] = "尝试下载服务器信息表!\r\n";
inline constexpr char kServerInfoFetched[] = "下载服务器信息表成功!\r\n";
inline constexpr char kServerInfoFailed[] = "下载服务器信息表失败!\r\n";
inline constexpr char kTrySrvDir[] = "尝试下载服务目录表!\r\n";
inline constexpr char kSrvDirFetched[] = "下载服务目录表成功!\r\n";
inline constexpr char kSrvDirFailed[] = "下载服务目录表失败!\r\n";
inline constexpr char kTryUserLists[] = "尝试更新操作员及权限列表!\r\n";
inline constexpr char kLoadGateAddr[] = "开始加载网关地址表\r\n";
inline constexpr char kLoadSrvDir[] = "开始加载服务目录表\r\n";
inline constexpr char kTimerHappened[] = "Timer Is Happended!\r\n";
inline constexpr char kTimerConsole[] = "ltime=%d,LastTime=%d,Min=%d,NoUserTime=%d\r\n";

}  // namespace tevo::gateway::maint_text
