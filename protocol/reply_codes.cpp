#include "protocol/reply_codes.h"

#include <algorithm>
#include <array>

namespace tevo::protocol {
namespace {

// In the order of enum Reply.
constexpr std::array<ReplyText, 56> kTable = {{
    {"0000", ""},  // kSuccess
    {"E001", "该操作员无此权限!"},  // kNoRightOperator
    {"E001", "您无此业务权限!"},  // kNoRightBusiness
    {"E001", "只有组长才有此权限!"},  // kLeaderOnly
    {"E001", "只有网关管理员才有此权限!"},  // kAdminOnly
    {"E001", "网关未启用文件服务扩展权限!"},  // kFileRightsOff
    {"E001", "该操作员无此类文件的%s权限!"},  // kNoRightFileType
    {"E001", "该操作员无%s\\%s文件的%s权限!"},  // kNoRightFile
    {"E001", "该操作员无信箱%s的文件操作权限!"},  // kNoRightMailbox
    {"E001", "组长不能做业务,请用操作员登录!"},  // kLeaderNoBusiness
    {"E001", "申请内存(PTRLIST-PtrWsyytQxFromSvr)失败!"},  // kNoMemoryYytQx
    {"E002", "该用户不存在!"},  // kUserMissing
    {"E002", "操作员代码不能输入汉字!"},  // kOperatorCodeHanzi
    {"E002", "新增操作员代码不能和TEVO用户代码一致!"},  // kOperatorCodeIsSite
    {"E002", "该用户已经存在!"},  // kUserExists
    {"E002", "该权限已经存在!"},  // kRightExists
    {"E002", "该操作员无此权限!"},  // kOperatorNoSuchRight
    {"E003", "增加用户失败!"},  // kAddUserFailed
    {"E003", "增加用户组失败!"},  // kAddGroupFailed
    {"E004", "该用户不存在!"},  // kUserNotFound
    {"E005", "删除用户失败!"},  // kDeleteUserFailed
    {"E006", "旧密码不对!"},  // kOldPasswordWrong
    {"E007", "该权限不存在!"},  // kRightMissing
    {"E008", "取默认加密设备失败!"},  // kDefaultDeviceFailed
    {"E008", "获取证书信息失败!"},  // kCertInfoFailed
    {"E008", "组代码不能输入汉字!"},  // kGroupCodeHanzi
    {"E008", "该名称已经被操作员使用!"},  // kNameUsedByOperator
    {"E009", "该组不存在!"},  // kGroupMissing
    {"E010", "删除组失败!"},  // kDeleteGroupFailed
    {"E011", ""},  // kCentralRefused
    {"E012", "该权限已经存在!"},  // kGroupRightExists
    {"E018", "加密密钥文件失败!"},  // kKeyFileEncipherFailed
    {"E019", "写密钥文件失败!"},  // kKeyFileWriteFailed
    {"E020", "DoCliSignData:申请内存失败"},  // kSignNoMemory
    {"E020", "DoCliSignData:打开签名临时文件失败"},  // kSignOpenTempFailed
    {"E020", "DoCliSignData:从签名临时文件中读取数据失败"},  // kSignReadTempFailed
    {"E020", "DoCliSignData:对数据签名失败"},  // kSignFailed
    {"E100", "未指定服务器或指定服务器不存在！"},  // kNoServer
    {"E111", "无效的DataSize!"},  // kBadDataSize
    {"E111", "网关签名标志出错!"},  // kGateSigFlagWrong
    {"E111", "验证签名出错!"},  // kVerifyFailed
    {"E112", "ServiceType未定义!"},  // kPinTypeUndefined
    {"E113", "旧PIN错误!"},  // kOldPinWrong
    {"E888", "此交易已经取消!"},  // kCancelled
    {"E998", "无法连接服务器！"},  // kCannotConnect
    {"E999", "连接服务器成功，请重新发起业务！"},  // kReconnected
    {"EA01", "无效的服务域名!"},  // kBadServiceDomain
    {"EA01", "无效的业务类型!"},  // kBadBusinessType
    {"EA02", "无效的业务名!"},  // kBadServiceName
    {"EE01", "无效的服务类型!"},  // kBadOnlineServiceType
    {"EEO1", "无效的消息类型!"},  // kBadMsgType
    {"EEEE", "从配置文件读取默认加密设备错误!"},  // kDeviceSettingsUnreadable
    {"EEEE", "从配置文件读取私钥存储类型错误!"},  // kKeyStoreTypeUnreadable
    {"EEEE", "解密私钥文件失败!"},  // kKeyFileDecipherFailed
    {"EF00", "无效的SessionId!"},  // kBadSessionId
    {"TM01", ""},  // kTimedOut
}};

}  // namespace

const ReplyText& ReplyOf(Reply reply) { return kTable[static_cast<std::size_t>(reply)]; }

std::span<const ReplyText> ReplyTable() { return kTable; }

bool IsReplyCode(std::string_view code) {
  return std::any_of(kTable.begin(), kTable.end(),
                     [code](const ReplyText& row) { return row.code == code; });
}

static_assert(kTable.size() == static_cast<std::size_t>(Reply::kTimedOut) + 1);

}  // namespace tevo::protocol
