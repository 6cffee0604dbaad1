#pragma once
// The texts of the client session's side of the central link: transaction ids, the choice
// of server, its reconnection and the logons of a client session, byte for byte.

namespace tevo::gateway::client_link_text {

// Transaction ids.
inline constexpr char kTransIdRequestCode[] = "22";
inline constexpr char kTransIdSendFailed[] = "发送TransId请求到服务器失败!";
inline constexpr char kTransIdRecvFailed[] = "从服务器接收TransId应答失败!";
inline constexpr char kTransIdRefused[] = "申请TransId失败[%04d-%s]!";
inline constexpr char kTransIdErrorLog[] = "GetTransId Error:%s\r\n";
inline constexpr char kHalvikDomain[] = "HALVIK";
inline constexpr char kOneId[] = "0001";
inline constexpr char kNoIds[] = "0000";
inline constexpr char kClientTransIdSession[] = "1000000001";
inline constexpr char kClientTransIdGate[] = "00000000";
inline constexpr char kRetCodeOk[] = "0000";

// Reconnection.
inline constexpr char kCreateSslError[] = "CreateSsl error!\r\n";
inline constexpr char kCannotLoginHalvik[] = "Can not login to halvik!\r\n";

// Logons of a client session.
inline constexpr char kLoginCreateSslFailed[] = "login to Server [%s] CreateSsl error!\r\n";
inline constexpr char kLoginFailed[] = "login to Server[%s] error:%s!\r\n";
inline constexpr char kLoginOk[] = "Login To Server [%s] OK!\r\n";
inline constexpr char kLogonReplyError[] = "LogonReply Error:%s\r\n";
inline constexpr char kEndThread[] = "End Thread is Happend!\r\n";
inline constexpr char kStatusWait[] = "ssl_status==wait\r\n";
inline constexpr char kStatusNotWait[] = "ssl_status!=wait\r\n";

}  // namespace tevo::gateway::client_link_text
