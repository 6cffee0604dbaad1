#pragma once
// Texts of the reports to the central side (user changes, business-hall relays): the
// error texts a refused or failed report leaves for the client's reply, and the log line
// of a failed business-hall query.

namespace tevo::gateway::admin::report_text {

inline constexpr char kNoServer[] = "未指定服务器！";
inline constexpr char kRelogin[] = "重新登录服务器失败！";
inline constexpr char kReconnect[] = "重新连接服务器失败！";

// TransUserInfoToSvr.
inline constexpr char kUserInfoTransId[] = "TransUserInfoToSvr:%s";
inline constexpr char kUserInfoSend[] = "发送请求到服务器失败！";
inline constexpr char kUserInfoReceive[] = "从服务器接收应答失败！";
inline constexpr char kUserInfoHead[] = "TransUserInfoToSvr-从缓存中读取通讯包头失败!";
inline constexpr char kUserInfoRefused[] = "TransUserInfoToSvr失败[%04d-%s]!";
inline constexpr char kUserInfoData[] = "TransUserInfoToSvr-从缓存中读取数据失败!";
inline constexpr char kUserInfoResult[] = "操作失败[%04d-%s]!";

// The texts of one business-hall relay.
struct YytTexts {
  const char* name;     // the relay's own name, for "%s:" and the message formats
  const char* relink;
  const char* send;
  const char* receive;
  const char* head;     // "%s-从缓存中读取通讯包头失败!"
  const char* refused;  // RETCODE number, message
  const char* data;
  const char* result;   // result code, message
};

inline constexpr YytTexts kDelYYTUsr{
    "DelYYTUsr", kRelogin, "发送删除网上营业厅用户请求到服务器失败！",
    "从服务器接收删除网上营业厅用户应答失败！", "DelYYTUsr-从缓存中读取通讯包头失败!",
    "DelYYTUsr失败[%04d-%s]!", "DelYYTUsr-从缓存中读取数据失败!", "DelYYTUsr[%04d-%s]!"};
inline constexpr YytTexts kModifyYYTUsrPwd{
    "ModifyYYTUsrPwd", kReconnect, "修改网上营业厅用户密码发送请求到服务器失败！",
    "从服务器接收修改网上营业厅用户密码应答失败！", "ModifyYYTUsrPwd-从缓存中读取通讯包头失败!",
    "ModifyYYTUsrPwd失败[%04d-%s]!", "ModifyYYTUsrPwd-从缓存中读取数据失败!",
    "ModifyYYTUsrPwd失败[%04d-%s]!"};
inline constexpr YytTexts kAddYYTRight{
    "AddYYTRight", kRelogin, "增加网上营业厅权限发送请求到服务器失败！",
    "从服务器接收增加网上营业厅权限应答失败！", "AddYYTRight-从缓存中读取通讯包头失败!",
    "AddYYTRight失败[%04d-%s]!", "AddYYTRight-从缓存中读取数据失败!", "AddYYTRight失败[%04d-%s]!"};
inline constexpr YytTexts kDelYYTRight{
    "DelYYTRight", kRelogin, "删除网上营业厅权限发送请求到服务器失败！",
    "从服务器接收删除网上营业厅权限应答失败！", "DelYYTRight-从缓存中读取通讯包头失败!",
    "DelYYTRight失败[%04d-%s]!", "DelYYTRight-从缓存中读取数据失败!", "DelYYTRight失败[%04d-%s]!"};
inline constexpr YytTexts kQryYYTRight{
    "QryYYTRight", kRelogin, "查询网上营业厅权限发送请求到服务器失败！",
    "从服务器接收查询网上营业厅权限应答失败！", "QryYYTRight-从缓存中读取通讯包头失败!",
    "QryYYTRight失败[%04d-%s]!", "", "QryYYTRight失败-[%4d-%s]!"};
inline constexpr char kQrySize[] = "QryYYTRight失败-数据大小有误[%d-%d]!";
inline constexpr char kQryRead[] = "QryYYTRight-从缓存中读取数据失败[Total:%d-Cur:%d]!";

// Logged when the business-hall rights of an operator cannot be listed.
inline constexpr char kQueryWsyytFailLog[] = "Oper:%s,QueryWsyytQxFromSvr Fail:%s\r\n";

}  // namespace tevo::gateway::admin::report_text
