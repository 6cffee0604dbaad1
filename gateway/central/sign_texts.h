#pragma once
// Texts of the request relay's signing and verification and of the signature log: gate
// log lines (each with its own "\r\n") and file names. The reply notes sent to clients
// are in protocol/reply_codes.h.

namespace tevo::gateway::sign_text {

// Signing a request (SignClientRequest) or a service program's reply (SigReplyData).
inline constexpr char kBadPkgSize[] = "无效的PKGSIZE长度:%d!\r\n";
inline constexpr char kBadOperator[] = "无效的用户名:OperatorId=%s,UserId=%s\r\n";
inline constexpr char kSignFailed[] = "对数据签名失败!\r\n";
inline constexpr char kCannotOpenFile[] = "can not open file :%s\r\n";
inline constexpr char kNoMemorySigReply[] = "申请内存失败SigReplyData()!\r\n";
// Our own lines: no work area for a request; a signed message whose PkgSize is not
// MSGHEAD_LEN + DataSize (the signature would land outside the frame or inside the data).
inline constexpr char kNoMemorySignRequest[] = "申请内存失败SignClientRequest()!\r\n";
inline constexpr char kSignSizeWrong[] =
    "TransId=%s;PkgSize!=MSGHEAD_LEN+DataSize;PkgSize=%i,DataSize=%i\r\n";

// Verifying a central reply (VerifyServerReply).
inline constexpr char kNoPeerCertificate[] = "SSL_get_certificate failed\r\n";
inline constexpr char kReplyLengthWrong[] = "数据长度不正确无法验证签名!\r\n";
inline constexpr char kReplyLengthDetail[] =
    "TransId=%s;PkgSize!=MSGHEAD_LEN+DataSize+SIG_LEN;PkgSize=%i,DataSize=%i\r\n";
inline constexpr char kReplyVerifyFailed[] = "Vert Data error!\r\n";
// Our own line: the peer certificate's information could not be read.
inline constexpr char kPeerCertInfoFailed[] = "ASIP_GetCertInfoEx failed\r\n";

// Verifying a central request to a service program (VerifyServerRequest).
inline constexpr char kRequestLengthWrong[] = "PkgSize=%d,TRUESIZE=%d\r\n";
inline constexpr char kRequestSigFlagWrong[] = "签名标志出错:不验证签名!\r\n";
inline constexpr char kRequestVerifyFailed[] = "验证签名出错!\r\n";

// The operators' signing service (DoCliSignData).
inline constexpr char kCliSignNoMemory[] = "DoCliSignData:申请内存失败!\r\n";
inline constexpr char kCliSignCannotOpen[] = "DoCliSignData: can not open file :%s\r\n";
inline constexpr char kCliSignFailed[] = "DoCliSignData:对数据签名失败!\r\n";

// Work file of a message that lives in a temporary file: the buffer's file name, suffix.
inline constexpr char kWorkFileFormat[] = "%s%s";
inline constexpr char kWorkFileSuffix[] = ".sig";

// Signature log: the day's files below GatePath (which ends in a backslash), with
// GatePath and the day "%04d%02d%02d".
inline constexpr char kSigDataFormat[] = "%sLog\\%sSigData.dat";
inline constexpr char kSigIndexFormat[] = "%sLog\\%sSigIndex.dat";
inline constexpr char kTimeStampFormat[] = "%04d%02d%02d%02d%02d%02d";
inline constexpr char kIndexNumberFormat[] = "%09d";
// Our own lines: an entry that does not fit the index's nine-digit fields, and a file of
// the signature log that could not be written (the entry is then taken back).
inline constexpr char kSigLogTooLarge[] = "签名日志%s已满:offset=%lld,length=%lld\r\n";
inline constexpr char kSigLogWriteFailed[] = "写签名日志%s失败:error=%d\r\n";
// Our own line: a partial index record left by an interrupted write was cut off.
inline constexpr char kSigIndexTailCut[] = "签名日志索引%s末尾不完整记录(%lld字节)已截去\r\n";
// Our own line: the end of an entry that no index record names (an interrupted write) was cut off.
inline constexpr char kSigDataTailCut[] = "签名日志%s末尾无索引的数据(%lld字节)已截去\r\n";

}  // namespace tevo::gateway::sign_text
