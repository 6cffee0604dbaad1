#pragma once
// The simulated central side's own texts and reply codes (GBK bytes in the program).

namespace tevo::tools::halvik::texts {

// Logon replies ("11"/"15"): Message after the 10-character configuration version, or
// the refusal text with Status 'F'.
inline constexpr const char* kLogonOk = "登录成功";
inline constexpr const char* kLogonCertMismatch = "证书与登录请求不符!";
inline constexpr const char* kLogonUnknownSite = "网点未登记!";
inline constexpr const char* kLogonBadPassword = "网关口令错误!";
inline constexpr const char* kLogonUnknownUser = "用户不存在!";
inline constexpr const char* kLogonBadSiteData = "网点资料有误!";

// Reply codes of business and transaction-id replies, with their notes.
inline constexpr const char* kOk = "0000";
inline constexpr const char* kOkNote = "处理成功";
inline constexpr const char* kNotLoggedOn = "1001";
inline constexpr const char* kNotLoggedOnNote = "尚未登录服务器!";
inline constexpr const char* kBadUserFlag = "1002";
inline constexpr const char* kBadUserFlagNote = "UserFlag不符!";
inline constexpr const char* kBadTransId = "1003";
inline constexpr const char* kBadTransIdNote = "无效的交易号!";
inline constexpr const char* kBadSignature = "1004";
inline constexpr const char* kBadSignatureNote = "验证签名出错!";
inline constexpr const char* kBadDataSize = "1005";
inline constexpr const char* kBadDataSizeNote = "无效的DataSize!";
inline constexpr const char* kBadService = "1006";
inline constexpr const char* kBadServiceNote = "无效的服务类型!";
inline constexpr const char* kBadSender = "1007";
inline constexpr const char* kBadSenderNote = "用户代码与登录不符!";
inline constexpr const char* kNeedSignature = "1008";
inline constexpr const char* kNeedSignatureNote = "该交易必须签名!";
inline constexpr const char* kBadCount = "1009";
inline constexpr const char* kBadCountNote = "无效的申请数量!";
inline constexpr const char* kBadPassword = "1011";
inline constexpr const char* kBadPasswordNote = "用户密码错误!";
inline constexpr const char* kBadCertRequest = "1012";
inline constexpr const char* kBadCertRequestNote = "无效的证书申请!";
inline constexpr const char* kStoreFailed = "1010";
inline constexpr const char* kStoreFailedNote = "保存数据失败!";
inline constexpr const char* kNoFile = "2001";
inline constexpr const char* kNoFileNote = "文件不存在!";
inline constexpr const char* kBadFileName = "2002";
inline constexpr const char* kBadFileNameNote = "无效的文件名!";
inline constexpr const char* kFileFailed = "2003";
inline constexpr const char* kFileFailedNote = "文件操作失败!";
inline constexpr const char* kBadFileOp = "2004";
inline constexpr const char* kBadFileOpNote = "不支持的文件操作!";

// Result code and text inside the answer to a reported user change ("14").
inline constexpr const char* kUserChangeRefused = "1999";
inline constexpr const char* kUserChangeRefusedText = "用户资料变更失败!";

// Result codes inside business-hall answers (YYTMGR).
inline constexpr const char* kYytNoRight = "3001";
inline constexpr const char* kYytFailedText = "网上营业厅操作失败!";

// Note of the unsolicited message sent during a reset (fault reset-interleave).
inline constexpr const char* kNoticeText = "服务器通知";

// Return code and text inside the device-information reply data.
inline constexpr const char* kDeviceOkText = "加密设备信息已登记";

}  // namespace tevo::tools::halvik::texts
