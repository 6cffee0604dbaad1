#pragma once
// The system's texts of file transfer.

namespace tevo::client::transfer::text {

inline constexpr char kNotLoggedIn[] = "你尚未登录!";
inline constexpr char kUnicodeFailed[] = "UNICODE出错";
inline constexpr char kCannotOpen[] = "打不开文件%s!";
inline constexpr char kBadOffset[] = "偏移量出错!";
inline constexpr char kBadFtpType[] = "不支持的FTP_TYPE!";
inline constexpr char kBadArea[] = "请求类型无效!";
inline constexpr char kReadFailed[] = "读文件出错!";
inline constexpr char kNotThisReply[] = "返回数据不是该笔请求的结果数据!";
inline constexpr char kBadIndex[] = "无效的NO.号";
inline constexpr char kUploadDigestBad[] =
    "文件:%s校验错误,上传的文件可能被破坏。\n\r请不要使用断点续传功能重新上传该文件!";
inline constexpr char kDownloadDigestBad[] =
    "文件:%s校验错误,下载的文件可能被破坏。\n\r请不要使用断点续传功能重新下载该文件!";
inline constexpr char kOverwriteAsk[] = "文件已经存在是否覆盖原有版本!";
inline constexpr char kNoRemoteFile[] = "远程安装文件不存在!";
inline constexpr char kProgress[] = "已经下载%dK，共%dK(%.0f%%):";
inline constexpr char kUploadProgress[] = "已经上传%dK，共%dK(%.0f%%):";
inline constexpr char kEndTransferAsk[] = "你是否要结束此次传输?";
inline constexpr char kNotDownloaded[] = "文件没有成功下载!";
inline constexpr char kBadServiceType[] = "服务类型非法";
inline constexpr char kNoMemory[] = "申请内存失败!";
inline constexpr char kBadBusinessType[] = "无效的业务类型!";
inline constexpr char kNoTransId[] = "取得交易系列号出错!";
// Refusals of this library's own checks.
inline constexpr char kUnsafeName[] = "文件名%s不安全,已拒绝!";
inline constexpr char kReplyTooLong[] = "应答声称的数据比它携带的多,已拒绝!";
inline constexpr char kBlockTooLong[] = "应答的数据块比请求的长,已拒绝!";
inline constexpr char kRenameFailed[] = "文件%s改名失败!";
inline constexpr char kFileChanged[] = "远程文件在传输中被改变!";

inline constexpr char kContinueValue[] = "FTP_CONTINUE";
inline constexpr char kPartSuffix[] = ".part";

}  // namespace tevo::client::transfer::text
