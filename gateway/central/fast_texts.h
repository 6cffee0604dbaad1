#pragma once
// The fast file channel's texts: log lines of the relay and of the gateway's own
// download client.

namespace tevo::gateway::fast_text {

// Relay thread.
inline constexpr char kCreateConnectionFailed[] = "faster ftp create connection failed!\r\n";
inline constexpr char kEndOnTimeout[] = "End Faster_Ftp Thread is Happend!\r\n";
inline constexpr char kEndOnReadable[] = "End Thread is Happend!\r\n";
inline constexpr char kStatusWait[] = "ssl_status==wait\r\n";
inline constexpr char kStatusNotWait[] = "ssl_status!=wait\r\n";
inline constexpr char kFastUserCode[] = "fast_ftp";
inline constexpr char kLogonErrorLog[] = "FastFtpLogonReply Error:%s\r\n";

// Send and receive.
inline constexpr char kSendError[] = "communication:fast ftp send ret=-1:err=%d\r\n";
inline constexpr char kRecvError[] = "communication:faster ftp sock recv ret=-1:err=%d\r\n";
inline constexpr char kHeadWouldBlock[] = "faster ftp  socket recv ret=0 err=WOULDBLOCK!\r\n";
inline constexpr char kHeadRetriesOver[] = "i=100 return!\r\n";
inline constexpr char kHeadOtherError[] = "faster ftp socket recv ret=0 err!=WOULDBLOCK!\r\n";
inline constexpr char kDataWouldBlock[] = "faster ftp socket recv ret=0 err=WOULDBLOCK!\r\n";
inline constexpr char kDataRetriesOver[] = "faster ftp conncet block!\r\n";
inline constexpr char kDataOtherError[] = "faster ftp socket recv ret=0 err=%d!\r\n";

// Logon and download of the gateway's own client.
inline constexpr char kLogonConnectFailed[] = "FasterFtpLogon failed:%s";
inline constexpr char kLogonSendFailed[] = "获取版本登录失败-发送操登录请求数据失败\r\n";
inline constexpr char kLogonRecvFailed[] = "获取版本登录失败-接收登录请求数据失败\r\n";
inline constexpr char kLogonCopyFailed[] = "FastFtp登录失败\r\n";
inline constexpr char kLogonRefused[] = "版本更新失败，原因:%s\r\n";
inline constexpr char kVersionMissing[] = "系统更新:获取版本%s失败!";
inline constexpr char kOpenFileFailed[] = "打开文件%s失败";
inline constexpr char kReplyCopyFailed[] = "FastFtp接收交易失败\r\n";
inline constexpr char kNoteLine[] = "%s\r\n";
inline constexpr char kBadName[] = "文件名%s无效";

// Request fields.
inline constexpr char kFastService[] = "FASTER_FTP";
inline constexpr char kDownloadType[] = "02";
inline constexpr char kRestartCode[] = "6008";
inline constexpr char kOkCode[] = "0000";

}  // namespace tevo::gateway::fast_text
