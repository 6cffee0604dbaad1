#pragma once
// The system's own texts written by the protocol layer: console lines and gate log lines
// of the spill buffer, the packet reader and the packet sender. Kept in one table so they
// can be checked against each other; every log line carries its own "\r\n".

namespace tevo::protocol::text {

// Spill buffer, console.
inline constexpr char kConSizeNegative[] = "size<0\r\n";
inline constexpr char kConOffsetNegative[] = "offset<0\r\n";
inline constexpr char kConMemOutOfRange[] = "out of range:bufsize=%d,offset=%d,size=%d\r\n";
inline constexpr char kConNoData[] = "m_data=NULL:memcpytofzxy\r\n";
inline constexpr char kConFileOutOfRange[] = "outof range:offset=%d,size=%d\r\n";
inline constexpr char kConCannotOpen[] = "can not open file:%s\r\n";
inline constexpr char kConWriteFailed[] = "fwrite() return %i\r\n";
inline constexpr char kConReadFailed[] = "read file error!fread() return %i";

// Spill buffer, gate log.
inline constexpr char kLogPutMemOutOfRange[] =
    "DiriBuf:MemcpyToDiri()  out of range:bufsize=%d,offset=%d,size=%d\r\n";
inline constexpr char kLogPutNoData[] = "DiriBuf:MemcpyToDiri()  m_data=NULL:memcpytofzxy\r\n";
inline constexpr char kLogPutFileOutOfRange[] =
    "DiriBuf:MemcpyToDiri()  outof range:offset=%d,size=%d\r\n";
inline constexpr char kLogPutCannotOpen[] = "DiriBuf:MemcpyToDiri() can not open file:%s\r\n";
inline constexpr char kLogPutWriteFailed[] = "DiriBuf:MemcpyToDiri() fwrite() return %i\r\n";
inline constexpr char kLogRewriteFailed[] = "DiriBuf:RewriteAt() failed on file:%s\r\n";
inline constexpr char kLogCutFailed[] = "DiriBuf:CutTo() failed on file:%s\r\n";
inline constexpr char kLogGetOutOfRange[] =
    "DiriBuf:DiriToMemcpy() offset+size>m_Size outof range:offset=%d,size=%d,m_size=%i\r\n";
inline constexpr char kLogGetCannotOpen[] =
    "DiriBuf:DiriToMemcpy() can not open file:%s,last error=%i\r\n";
inline constexpr char kLogGetReadFailed[] =
    "DiriBuf:DiriToMemcpy() read file error!fread() return %i;last error=%i";
inline constexpr char kLogCannotCreate[] = "DiriBuf can not create file:%s,last error=%i\r\n";

// Temporary file of a spill buffer: prefix, nine-digit number, suffix.
inline constexpr char kTempNameFormat[] = "%s%09d%s";
inline constexpr char kTempNamePrefix[] = "diri";
inline constexpr char kTempNameSuffix[] = ".tmp";

// Packet reader and sender, gate log.
inline constexpr char kLogRecvShortHead[] = "communication:des recv ret!=TXB_LEN:ret=%d\r\n";
inline constexpr char kLogRecvError[] = "communication:des recv ret=-1:err=%d\r\n";
inline constexpr char kLogRecvClosed[] = "communication:des recv ret=0!\r\n";
inline constexpr char kLogDecipherFailed[] = "解密数据失败!\r\n";
inline constexpr char kLogNoMemory[] = "malloc mem error \r\n";
inline constexpr char kLogSendError[] = "communication:des send ret=-1\r\n";

// Lines of our own for failures the lines above do not cover.
inline constexpr char kLogRecvBadSize[] = "communication:des recv PkgSize=%u error!\r\n";
inline constexpr char kLogEncipherFailed[] = "加密数据失败!\r\n";
inline constexpr char kLogBadPacket[] = "communication:packet PkgSize=%u,bufsize=%d error!\r\n";

// Time stamp of the last activity of a session.
inline constexpr char kTimeStampFormat[] = "%04d%02d%02d%02d%02d%02d";

// File-transfer records: names that cannot travel (our own texts).
inline constexpr char kFtpNameTooLong[] = "文件名超过127个字符!";
inline constexpr char kFtpNameNotGbk[] = "文件名不是有效的GBK文本!";
inline constexpr char kFtpNameNotUtf16[] = "文件名不是有效的UTF-16LE文本!";
inline constexpr char kFtpRecordShort[] = "文件传输数据长度不足!";
inline constexpr char kFtpEntryBadField[] = "目录项字段长度错误!";

}  // namespace tevo::protocol::text
