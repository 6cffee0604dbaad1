#pragma once
// The texts of the server sessions and the message exchange with the central servers:
// message codes, fixed field values, log lines and messages, byte for byte. A few lines
// are our own (marked so): they name bad input from the central side that the system's
// texts do not cover.

namespace tevo::gateway::session_text {

// Message codes.
inline constexpr char kLogonRequest[] = "10";
inline constexpr char kLogonReply[] = "11";
inline constexpr char kServiceLogonRequest[] = "14";
inline constexpr char kServiceLogonReply[] = "15";
inline constexpr char kLogoffRequest[] = "12";
inline constexpr char kServiceLogoffRequest[] = "16";
inline constexpr char kResetRequest[] = "20";
inline constexpr char kResetAck[] = "21";

// The gateway's own logon.
inline constexpr char kGateProductId[] = "DODI0001";
inline constexpr char kGateVersion[] = "1.70.00";
inline constexpr char kProductInfoFormat[] = "%8s%7s";
inline constexpr char kLoginGateVersion[] = "0.1";
inline constexpr char kRelayLogoffText[] = "M48613**";  // default of the relay logoff text

// CreateServerSsl.
inline constexpr char kNoServerAddress[] = "获取指定服务器地址失败!\r\n";
inline constexpr char kSessionNewFailed[] = "%s创建新的SSL会话失败!";
inline constexpr char kSslConnect[] = "Da_ssl_Connect !\r\n";
inline constexpr char kSslConnectFailed[] = "SSL_connect() return %i,error:%i \r\n";
inline constexpr char kHandshakeError[] = "client hand shake error code: %s\r\n";
inline constexpr char kSslLinkFailedText[] = "SSL连接失败: %s";
inline constexpr char kSslLinkFailedCode[] = "SSL连接失败: %i";
inline constexpr char kUserStop[] = "User stop TEVOGate servcie \r\n";
inline constexpr char kSslConnectOk[] = "ssl_Connect OK!\r\n";
// Our own text: a server that accepted the connection but never finished the handshake.
inline constexpr char kHandshakeTimedOut[] = "no TLS handshake from the server within 30 seconds";

// Logon and logoff.
inline constexpr char kGetCertFailed[] = "SSL_get_certificate failed\r\n";
inline constexpr char kGetCertFailedGate[] = "SSL_get_certificate failed \r\n";
inline constexpr char kProductAndVersion[] = "PDTID & VERSION: %s & %s\r\n";
inline constexpr char kGateLogonRefused[] = "LogonReply Error: %s\r\n";
inline constexpr char kSessionLogonRefused[] = "LogonReply Error:%s\r\n";

// SslReset.
inline constexpr char kDoSslReset[] = "Do SslReset!\r\n";
inline constexpr char kResetSendFailed[] = "SslReset:SendToHalvik error!\r\n";
inline constexpr char kResetRecvFailed[] = "sslReset:RecvFromHalvik error!\r\n";
inline constexpr char kResetSessionNew[] = "SslReset:Session_new error!\r\n";
inline constexpr char kResetHandshakeCode[] = "SSLRESET:client hand shake error code %d\n";
inline constexpr char kResetHandshakeText[] = "SslReset err:%s\n";
inline constexpr char kResetOk[] = "SslReset:OK!\r\n";

// LoginToServers.
inline constexpr char kNoAddressTable[] = "加载地址表失败!";
inline constexpr char kNoMemory[] = "网关启动:内存分配失败!";
inline constexpr char kNoMainServer[] = "未配置主服务器信息，继续登录其他服务器!";
inline constexpr char kNoOtherServer[] = "未配置其他服务器信息，登录失败!";
inline constexpr char kStartFailed[] = "网关启动失败!";
inline constexpr char kCreateSslFailedFor[] = "login to Server [%s] CreateSsl error!\r\n";
inline constexpr char kLogonFailedMsg[] = "登录失败:%s";
inline constexpr char kLogonFailedFor[] = "login to Server[%s] error:%s!\r\n";
inline constexpr char kLogonOkFor[] = "login to Server[%s] OK!\r\n";
// Our own line: a logon asked without maintenance tasks (none given by the caller).
inline constexpr char kNoTasksGiven[] =
    "no maintenance tasks given for mode %d: logged on and off only\r\n";

// Message exchange.
inline constexpr char kSslWriteFailed[] = "SSL_write() return %i,error:%i \r\n";
inline constexpr char kSslReadFailed[] = "SSL_read() return %i,error:%i \r\n";
inline constexpr char kSslReadError[] = "SSL_read() return %i\r\n";
inline constexpr char kSslReadTimeout[] = "SSL_read() timeout,SSL Handle=%08d \r\n";
inline constexpr char kServerClosed[] = "server close connection \r\n";
inline constexpr char kMallocFailed[] = "malloc mem error \r\n";
inline constexpr char kMallocFailedRecv[] = "malloc mem error";
inline constexpr char kWriteError[] = "communication:ssl write error\r\n";
inline constexpr char kRecvError[] = "communication:ssl recv error\r\n";
inline constexpr char kRecvErrorReturn[] = "communication:ssl recv error,SSL_Recv return %i\r\n";
// Our own lines: replies from the central side that cannot be what was asked for.
inline constexpr char kReplyTooLarge[] =
    "central reply of %u data bytes refused: at most %d expected\r\n";
inline constexpr char kReplyTooShort[] =
    "central reply of %d data bytes refused: %d expected\r\n";
inline constexpr char kFrameTooLarge[] =
    "central frame of %u data bytes (%u expanded) refused: at most %u can be relayed\r\n";
inline constexpr char kReplyWrongCode[] = "central reply \"%.2s\" refused: \"%s\" expected\r\n";

}  // namespace tevo::gateway::session_text
