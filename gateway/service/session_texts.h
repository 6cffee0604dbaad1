#pragma once
// The texts of the client sessions: the login check, the session thread, the session list
// and the request dispatch, byte for byte. Every log line carries its own "\r\n".

namespace tevo::gateway::session_texts {

// Login check.
inline constexpr char kNoMemoryLogin[] = "申请内存出错!CheckClientPassword()\r\n";
inline constexpr char kBadMsgType[] = "无效的MSGTYPE!";
inline constexpr char kBadMsgTypeLog[] = "无效的MSGTYPE!\r\n";
inline constexpr char kBadMsgTypeLeaderLog[] = "无效的MSGTYPE\r\n";
inline constexpr char kAdminNotSite[] = "网关管理员必须是和网点代码一致!";
inline constexpr char kAdminNotSiteLog[] = "网关管理员必须是和网点代码一致!\r\n";
inline constexpr char kAdminBadPassword[] = "网关管理员密码无效!";
inline constexpr char kAdminBadPasswordLog[] = "网关管理员密码无效!\r\n";
inline constexpr char kAdminLoginOk[] =
    "网关管理员登录成功:IP=%s,UserName=%s,产品号:[%s],版本号[%s]\r\n";
inline constexpr char kLeaderLoginOk[] = "组长登录成功:IP=%s,UserName=%s,产品号:[%s],版本号:[%s]\r\n";
inline constexpr char kUserMissing[] = "用户代码: %s 不存在";
inline constexpr char kBadPassword[] = "用户口令不正确!";
inline constexpr char kServiceLoginOk[] =
    "服务登录成功:IP=%s,UserName=%s,产品号:[%s],版本号:[%s]\r\n";
inline constexpr char kNoServiceRight[] = "无权注册服务!";
inline constexpr char kNoServiceRightLog[] = "无权注册服务![%s],[%s]\r\n";
inline constexpr char kOperatorLoginOk[] =
    "操作员登录成功:IP=%s,UserName=%s,产品号:[%s],版本号:[%s]\r\n";
inline constexpr char kAllDomains[] = "*ALL            ";
// Our own line: the challenge could not be made, so nothing was sent.
inline constexpr char kNoChallenge[] = "生成随机挑战数失败!\r\n";
// Our own lines: a login packet of another size than the login packet's, one that does
// not come in time, and a new connection taking the place of the longest waiting one.
inline constexpr char kShortLogin[] = "登录数据长度错误:PkgSize=%u\r\n";
inline constexpr char kLoginReadTimeout[] =
    "login packet not received within %d seconds (%d of %d bytes): connection closed\r\n";
inline constexpr char kLoginPlaceTaken[] =
    "%d connections are logging in: the one waiting longest is closed for [%s:%s]\r\n";
// Our own line: a fast file-transfer client whose first packet did not come in time.
inline constexpr char kFirstPacketTimeout[] =
    "fast ftp first packet not received within %d seconds from [%s:%s]: connection closed\r\n";

// Session thread.
inline constexpr char kPasswordError[] = "check client password error!\r\n";
inline constexpr char kEndThread[] = "End Thread is Happend!\r\n";
inline constexpr char kSelectError[] = "socket异常断开连接!\r\n";
inline constexpr char kStatusWait[] = "ssl_status==wait\r\n";
inline constexpr char kStatusNotWait[] = "ssl_status!=wait\r\n";
inline constexpr char kCreateSslError[] = "CreateSsl error!\r\n";
inline constexpr char kCannotLogin[] = "Can not login to halvik!\r\n";
inline constexpr char kLogonReplyError[] = "LogonReply Error:%s\r\n";
// Our own lines: a session thread that could not start, a login reply that cannot be
// built from the winning server's reply, a service program without a server.
inline constexpr char kThreadNotStarted[] = "client session thread can not start:%s:%s\r\n";
inline constexpr char kLoginReplyUnusable[] = "login reply of server [%s] unusable\r\n";
inline constexpr char kNoServiceServer[] = "no central server for service [%s],[%s]\r\n";
// Login threads a session stops waiting for; the shutdown joins them if they end in time.
inline constexpr char kLoginThreadsLeft[] =
    "session of %s ends with %d server login thread(s) still running: abandoned\r\n";
// The reason when every login thread ran past the wait (our own text).
inline constexpr char kLoginTimedOut[] = "登录中心服务器超时!";

// Session list.
inline constexpr char kRemoveNoPos[] = "removefromthread table error:pos=NULL\r\n";
inline constexpr char kRemoveFailed[] = "removefromthread table error:pos=-1\r\n";
inline constexpr char kRemoveOk[] = "removefromthread table is ok!\r\n";
inline constexpr char kEndSessions[] = "EndSession:%d!\r\n";
inline constexpr char kNoThreads[] = "No Threads in Gate!\r\n";
inline constexpr char kEndRound[] = "end NO.%d\r\n";
inline constexpr char kEndAllDone[] = "EndAllSession return TRUE!\r\n";

// Dispatch.
inline constexpr char kOperatorLogout[] = "Operator logout!\r\n";
inline constexpr char kServerLogout[] = "Server logout!\r\n";
inline constexpr char kSslResetPrint[] = "SslReset..\r\n";
inline constexpr char kSslResetLog[] = "SslReset\r\n";
inline constexpr char kBlankRetCode[] = "    ";
inline constexpr char kBlankNote[] = "  ";
// Our own line: a central frame shorter than a message head ends its server connection.
inline constexpr char kCentralFrameShort[] =
    "无效的PKGSIZE长度:%d! central frame from [%s] refused: the server connection ends\r\n";

}  // namespace tevo::gateway::session_texts
