/*
 * Message texts that the readers hand back as their error strings, together with the format for
 * dates.
 */
#pragma once
// The texts the log, signature and certificate readers report (GBK once compiled).

namespace tevo::manager::logread::text {

inline constexpr const char* kNoTransLog = "没有该日的交易日志!";
inline constexpr const char* kStartAfterEnd = "交易起始时间比结束时间大!";
inline constexpr const char* kOperFromAfterTo = "起始操作员比终止操作员大!";

inline constexpr const char* kNoSigLog = "签名日志不存在!";
inline constexpr const char* kSigNotFound = "日志中找不到该笔数据的签名!";
inline constexpr const char* kSigDamaged = "签名数据被破坏!";
inline constexpr const char* kCannotOpenOutput = "打不开保存文件!";

inline constexpr const char* kRegistryError = "取注册表键值错误";
inline constexpr const char* kNoDefaultDevice = "取默认加密设备失败";
// The %s takes the file name, so this text has to go through a formatter before it is shown.
inline constexpr const char* kCertFileMissing = "取证书文件信息失败，证书文件:%s不存在!";
inline constexpr const char* kCertInfoFailed = "获取证书信息失败！";
inline constexpr const char* kCertExpired =
    "提 醒:\n\n您的TEVO系统电子证书已于 %s 过期,\n系统已无法正常登录,请立即与HALVIK联系!";
inline constexpr const char* kCertExpiring =
    "提 醒:\n\n您的TEVO系统电子证书将于 %s 到期,\n请务必在此之前使用\"证书管理\"程序的[证书更新]功能进行在线证书更新!";
inline constexpr const char* kOldIssuerDuringCheck =
    "您的TEVO系统当前使用的是旧系统签发的电子证书,\n请尽快使用\"证书管理\"程序的[证书更新]功能做在线证书迁移!";
inline constexpr const char* kOldIssuerAfterCheck =
    "您的TEVO系统当前使用的是旧CA签发的电子证书,\n请尽快使用\"证书管理\"程序的[证书更新]功能做在线证书迁移!";
// FormatCertTime gives this to strftime with a 64-byte buffer. With a four-digit year the GBK
// result is 23 bytes; a format whose result did not fit would make strftime return 0 and the date
// come out empty.
inline constexpr const char* kDateTimeFormat = "%Y年%m月%d日 %H:%M:%S";

}  // namespace tevo::manager::logread::text
