#pragma once
// The central link's own texts (outbound connection, dial-up, ping and compression): log
// lines, messages for the user and file names.

namespace tevo::gateway::link_text {

// Network type names, by NetType 0..3, as the address file's sections name them.
inline constexpr const char* kNetTypeNames[] = {"DDN", "Dialup", "SDH", "Internet"};

// serverinfo.conf
inline constexpr char kServerSection[] = "server";
inline constexpr char kMainServerKey[] = "MainServer";
inline constexpr char kNumberKey[] = "NUMBER";
inline constexpr char kServerIdKey[] = "serverid_%d";
inline constexpr char kServerIdPrefix[] = "serverid_";
// Keys of gateaddr.conf sections, one per list.
inline constexpr char kClientKey[] = "client";
inline constexpr char kSessionKey[] = "server";
inline constexpr char kFastFtpKey[] = "FastFtp";
inline constexpr char kWsyytClientKey[] = "Wsyytclient";

// ConnectToServer
inline constexpr char kUserStop[] = "User stop TEVOGate servcie \r\n";
inline constexpr char kTablesUpdating[] =
    "TEVO网关管理正在更新服务器地址表,请稍候再尝试登录服务器!\r\n";
inline constexpr char kAllAddressesFailed[] = "连接登记公司地址: %s 失败!请与网关管理员联系!\r\n";
inline constexpr char kPingOk[] = "ping:%s 成功!\r\n";
inline constexpr char kPingFailed[] = "ping:%s 失败!\r\n";
inline constexpr char kDialError[] = "拨号出错:%s\r\n";
inline constexpr char kConnecting[] = "connecting to host=%s,port=%d\r\n";
inline constexpr char kBadProxyTypeConnect[] = "代理类型无效!\r\n";
inline constexpr char kConnected[] = "连接登记公司地址: %s 端口:%i 成功!\r\n";
inline constexpr char kLineCrLf[] = "%s\r\n";
inline constexpr char kConnectFailedConsole[] = "connect failed,error No= %i \r\n";

// SOCKS
inline constexpr char kBadProxyType[] = "代理类型错误\r\n";
inline constexpr char kConnectingSocks4[] = "正在连接到代理器(SOCK4)...\r\n";
inline constexpr char kConnectingSocks5[] = "正在连接到代理器(SOCK5)...\r\n";
inline constexpr char kProxyConnectFailed[] = "连接代理器 : %s port: %i 失败! last error=%d \r\n";
inline constexpr char kSocks4ProxyUp[] = "连接代理器已成功，正在连接到TEVO服务器...\r\n";
inline constexpr char kSocks4Refused[] = "通过代理连接TEVO服务器不成功\r\n";
inline constexpr char kSocks5Refused[] = "连接代理服务器不成功!\r\n";
inline constexpr char kSocks5AuthFailed[] = "代理服务器用户验证不成功!\r\n";
inline constexpr char kSocks5ProxyUp[] = "连接到代理服务器: %s ,端口: %d 成功\r\n";
inline constexpr char kSocks5Connecting[] = "正在连接TEVO服务器,请稍候...\r\n";
inline constexpr char kSocks5Ok[] = "通过代理连接TEVO服务器成功!\r\n";
inline constexpr char kSocks5TargetFailed[] = "通过代理连接TEVO服务器不成功!\r\n";
// Our own line: a proxied target must be a dotted address (the request carries 4 bytes).
inline constexpr char kSocksNotDotted[] = "proxy target %s is not a dotted address\r\n";

// Ping and host routes
inline constexpr char kRunCommand[] = "system %s\r\n";
inline constexpr char kPing[] = "Ping %s!\r\n";
inline constexpr char kNoIcmp[] = "Can not open icmp.dll!\r\n";
// Our own line: a route-deletion address that is not a dotted address is not passed on.
inline constexpr char kRouteNotDotted[] = "route delete refused, not a dotted address: %s\r\n";

// Dial-up
inline constexpr char kNoWinInet[] = "Can not open wininet.DLL,TEVO use RasDial!\r\n";
inline constexpr char kRasDial[] = "RasDial ! \r\n";
inline constexpr char kRasHangUpGate[] = "RasHangUp:GateDialUp! \r\n";
inline constexpr char kRasHangUp[] = "RasHangUp! \r\n";
// Entries whose name begins with this (letter case ignored) are hung up.
inline constexpr char kGateDialPrefix[] = "GateDialUp";
// Our own lines of the command dialer.
inline constexpr char kNoDialCommand[] = "dial-up entry %s has no %s with an absolute program path\r\n";
inline constexpr char kDialCommandFailed[] = "%s of dial-up entry %s failed: %d\r\n";

// Compression
inline constexpr char kTempFileName[] = "Diri%09d.tmp";
inline constexpr char kTempFileFallbackDir[] = "c:/tevo2000/";
inline constexpr char kToMallocWork[] = "malloc memory error!";
inline constexpr char kToMallocSource[] = "malloc memory(TransToHalvik) error!";
inline constexpr char kToMallocDest[] = "malloc memory in function TransToHalvik() error!";
inline constexpr char kToCannotOpen[] = "can not open file:%s\r\n";
inline constexpr char kToMallocGzip[] = "malloc mem error!";
inline constexpr char kToGzopen[] = "gzopen error\n";
inline constexpr char kFromCannotCreate[] = "can not create file:%s,last error=%i\r\n";
inline constexpr char kFromMallocGzip[] = "分配内存失败! In TransFromHalvik(),last error=%i";
inline constexpr char kFromGzopen[] = "gzopen file:%s error\r\n";
inline constexpr char kFromGzread[] = "gzread file return %i,want to read Length=%i\r\n";
inline constexpr char kFromMallocZip[] = "分配内存失败!TransFromHalvik(),last error=%i \r\n";
inline constexpr char kFromMallocPlain[] = "malloc error!last error=%i \r\n";
inline constexpr char kUnzipError[] = "Unzip error!\r\n";
inline constexpr char kUnzipLength[] = "Unzip error:Unziplen!=SrcSize!\r\n";
inline constexpr char kFromMemcpy[] = "memcpy error in function TransFromHalvik()!\r\n";
// Our own lines: a frame whose buffer does not hold what its header announces, a gzip
// body that is not gzip data or whose end does not check, and a compressed frame that
// could not be built.
inline constexpr char kFrameMismatch[] = "frame of %d bytes does not hold its header's %d\r\n";
inline constexpr char kFromNotGzip[] = "gzip body damaged or not gzip data\r\n";
inline constexpr char kToBuildFailed[] = "compressed frame could not be built, sent as it was\r\n";

}  // namespace tevo::gateway::link_text
