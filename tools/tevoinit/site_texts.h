#pragma once
// The names that the installed site shares with the gateway, the manager and the
// simulator: registry key and values, folders, files, INI sections and keys.

namespace tevo::tools::init {

inline constexpr char kRegKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000";
inline constexpr char kProductId[] = "ZUDE0001";  // value holding the installed version
inline constexpr char kDefaultGatePath[] = "c:\\Tevo2000\\";
inline constexpr char kDefaultVersion[] = "1.00.00";
inline constexpr char kNoVersion[] = "0000000000";

// Folders under GatePath, created by the installer as the gateway does at start-up.
inline constexpr const char* kGateFolders[] = {
    "Log", "Data", "Public", "Public\\Config", "GateLog", "localpub", "ssl", "ssl\\soft", "lib"};

// Files under GatePath.
inline constexpr char kCdipConf[] = "localpub\\cdip.conf";
inline constexpr char kDeviceName[] = "soft";
inline constexpr char kDeviceDesc[] = "软件加密设备";  // shown by the manager (GBK)
inline constexpr char kDeviceLibName[] = "libtevosoftdev.so";
inline constexpr char kDeviceLibFolder[] = "lib\\";
inline constexpr char kSslFolder[] = "ssl\\soft\\";
inline constexpr char kSignCert[] = "signcert.der";
inline constexpr char kSignKey[] = "signkey.der";
inline constexpr char kRootPem[] = "root.pem";
inline constexpr char kRootDer[] = "root.der";
inline constexpr char kConfigFolder[] = "Public\\Config\\";
inline constexpr char kServerInfoConf[] = "serverinfo.conf";
inline constexpr char kGateAddrConf[] = "gateaddr.conf";
inline constexpr char kSrvDirConf[] = "srvdir.conf";
inline constexpr char kYytqxConf[] = "yytqx.conf";
inline constexpr char kMailboxDat[] = "Data\\mailbox.dat";
inline constexpr char kExtRightTable[] = "Data\\ExtRightTable.dat";
inline constexpr char kUserInfoVersion[] = "Data\\UserInfo_Version.dat";
inline constexpr char kUserTable[] = "Data\\UserTable.dat";
inline constexpr char kUserRightTable[] = "Data\\UserRightTable.dat";
inline constexpr char kGroupTable[] = "Data\\GroupTable.dat";
inline constexpr char kGroupRight[] = "Data\\GroupRight.dat";
inline constexpr char kUserFtpRightTable[] = "Data\\UserFtpRightTable.dat";
inline constexpr char kGroupFtpRight[] = "Data\\GroupFtpRight.dat";

// Network type names of gateaddr.conf sections, by NetType.
inline constexpr const char* kNetTypeNames[] = {"DDN", "Dialup", "SDH", "Internet"};

// The simulator's directory (tools/halvik-sim/README.md).
inline constexpr char kSimIni[] = "halvik.ini";
inline constexpr char kSimRootPem[] = "ca/root.pem";
inline constexpr char kSimRootDer[] = "ca/root.der";
inline constexpr char kSimRootKey[] = "ca/root.key";
inline constexpr char kSimSerial[] = "ca/serial.txt";
inline constexpr char kSimSites[] = "sites";
inline constexpr char kSimSiteIni[] = "site.ini";
inline constexpr char kSimUserInfo[] = "userinfo.dat";
inline constexpr char kSimSiteDer[] = "site.der";

}  // namespace tevo::tools::init
