/*
 * Supplies the wording, reply codes, registry names and path formats that the session code shares,
 * as inline constants, so each exists once however many sources include it. ShareClass stores the
 * codes in m_strResultCode and the texts in m_strErrMsg, or shows them through its host. Entries
 * with a percent sign pass through Format(), where the compiler does not match them to their
 * arguments, so a changed placeholder needs a matching change at each call. A literal backslash is
 * written twice.
 */
#pragma once
// The system's texts of the client session and its request functions.

namespace tevo::client::session::text {

// Buffers.
inline constexpr char kNoData[] = "MyData==NULL";
inline constexpr char kNoSize[] = "nSize==0";

// Connect and login.
inline constexpr char kConnecting[] = "正在连接服务器..........";
// Takes the address as a string, then the port as an int; Connect() casts its unsigned port for
// this.
inline constexpr char kConnectFailed[] = "连接%s的端口%d时出错";
inline constexpr char kChallengeFailed[] = "接收数据失败!";
inline constexpr char kLoginSendFailed[] = "发送登录信息失败!";
inline constexpr char kWaitingReply[] = "正在等待服务器应答......";
inline constexpr char kLoginNoReply[] = "失败:请检查用户名及其口令!";
inline constexpr char kLoginRefused[] = "登录失败：%s";
// The adjacent literals form one text; the line break the user sees is the \n inside the first.
inline constexpr char kGateTooOld[] =
    "TEVO2000网关程序已有新版本，当前版本的网关仍可继续使用，\n"
    "为提升数据传送效率建议通知网关管理员将网关程序升级到最新版本!";
inline constexpr char kRightConf[] = "%s\\Public\\Config\\Right.Conf";
inline constexpr char kConfigVersion[] = "ConfigVersion";
inline constexpr char kUserIdValue[] = "UserId";
inline constexpr char kProductDiru[] = "DIRU0001";
inline constexpr char kLogoffType[] = "12";

// Home folders made by the constructor, in order.
inline constexpr const char* kHomeFolders[] = {
    "%s",          "%s\\Install",        "%s\\Public",          "%s\\Public\\Bullet",
    "%s\\Log",     "%s\\Data",           "%s\\Tmp",             "%s\\Public\\Config",
    "%s\\Public\\Version", "%s\\Public\\Config\\Model", "%s\\Client", "%s\\Client\\Data",
    "%s\\Client\\Config"};

// Registry values of the network settings.
inline constexpr char kPathValue[] = "Path";
// IpAddress and Com are read with room for 15 characters and Path for 255. Port is a number, not a
// text, and becomes 8888 when it cannot be read.
inline constexpr char kIpValue[] = "IpAddress";
inline constexpr char kComValue[] = "Com";
inline constexpr char kPortValue[] = "Port";
// Used when the registry key opens but holds no Path; kDefaultHome serves when the key itself
// cannot be opened or created.
inline constexpr char kDefaultPath[] = "c:\\Tevo2000";
inline constexpr char kDefaultHome[] = "C:\\Tevo2000";
// The loopback address: without settings the client looks for a gateway on its own machine.
inline constexpr char kDefaultIp[] = "127.0.0.1";
inline constexpr char kDefaultCom[] = "COM1";

// Send.
inline constexpr char kNotConnected[] = "系统处于断开状态,请先登录系统!";
// Also reported when the length in the packet header is invalid or exceeds the buffer, so the
// buffer need not be empty.
inline constexpr char kOutBufEmpty[] = "m_OutBuf.GetSize=0";
inline constexpr char kSendZero[] = "send no =0";
// The number is the socket error code.
inline constexpr char kSendFailed[] = "发送数据失败:%d";
// Given only for an invalid socket or a reset connection; other send errors use kSendFailed.
inline constexpr char kLineDown[] = "线路已经断开请重新登录!";
inline constexpr char kEncipherFailed[] = "加密数据失败!";

// Receive, Chinese.
inline constexpr char kWaitFailed[] = "接收数据失败";
// Set when all the wait rounds have passed without a reply; its code is kTimeOut, the same as for
// a cancel.
inline constexpr char kTimedOut[] = "交易超时!";
// Names both causes because the socket reports its time-out and the user's cancel with the same
// error.
inline constexpr char kRecvCancelled[] = "接收数据失败: 超时或操作被用户取消";
inline constexpr char kRecvCancelled2[] = "接收数据失败:被用户取消";
// Used when the peer closed the connection, where the error is set to 0, so the text ends in
// "error=0".
inline constexpr char kHeadZero[] = "接收数据头失败:0字节 error=%d";
inline constexpr char kRecvFailed[] = "接收数据失败:%d";
inline constexpr char kInBufFailed[] = "m_InBuf.SetSize=0";
inline constexpr char kDecipherFailed[] = "解密数据失败!";
// The number is the payload size from the header, here below the 2 bytes of a message type.
inline constexpr char kShortReply[] = "接收数据失败:应答包只有%d字节";
inline constexpr char kIdLarger[] = "返回的交易序列号比当前序列号大!";
// Receive, English (second form, m_cLanguage other than '0').
inline constexpr char kRecvCancelledEn[] = "Receive data fail: operation canceled by user";
// The English formats are filled by the same calls as the Chinese ones, so each pair must take the
// same arguments.
inline constexpr char kHeadZeroEn[] = "Receive data package head error:0 byte error=%d";
inline constexpr char kRecvFailedEn[] = "Receive data fail:%d";
inline constexpr char kIdLargerEn[] = "The transaction ID in reply package is larger than the current one";
inline constexpr char kShortReplyEn[] = "Receive data fail: reply package of %d bytes";

// Connection closed by the gateway.
inline constexpr char kResetSilent[] = "连接被服务器复位!下次会重新登录。";
// Shown only when messages are on; the silent session stores kResetSilent instead.
inline constexpr char kResetAsk[] = "连接被服务器复位!是否重新登录(y/n)";
inline constexpr char kReloginTitle[] = "重新登录";
inline constexpr char kEnterPassword[] = "请输入密码!";
inline constexpr char kCancelAsk[] =
    "警告:取 消 操 作 将 使 本 笔 交 易 的 结 果 丢 失!\r\n     建 议 不 要 进 行 取 消 操 作。\r\n"
    "     您 确 实 要 取 消 吗?(Y/N)";

// Requests.
inline constexpr char kBadHandle[] = "无效的句柄!";
inline constexpr char kHandleBroken[] = "上次结果已经被破坏!";
inline constexpr char kBadIndex[] = "无效的NO.";
inline constexpr char kBadIndexSite[] = "无效的No!";
inline constexpr char kNegativeSize[] = "datasize<0";
inline constexpr char kZeroSize[] = "datasize=0";
inline constexpr char kAppFailed[] = "应用请求失败:%s";
inline constexpr char kNoTransId[] = "取得交易系列号出错!";
inline constexpr char kTransIdFailed[] = "取得交易序列号出错!";
inline constexpr char kSendFailedShort[] = "发送数据失败!";
inline constexpr char kRecvFailedShort[] = "接收数据失败!";
inline constexpr char kNotLoggedIn[] = "你尚未登陆!";
inline constexpr char kOpenFileFailed[] = "打开文件失败:%s";
inline constexpr char kBadGateInfoArg[] = "无效的参数,pResultCode=NULL";
inline constexpr char kNoSessionInfo[] = "SessionInfo=NULL";
inline constexpr char kBadArgument[] = "无效的参数!";
inline constexpr char kBadReplyData[] = "应答数据长度不对!";
inline constexpr char kClientTransId[] = "000000";
inline constexpr char kHalvik[] = "HALVIK";
inline constexpr char kTevoManager[] = "TEVO_MANAGER";
inline constexpr char kTevoZsxt[] = "TEVO_ZSXT";
inline constexpr char kPinServiceName[] = "PIN_SERVICE      ";  // cut to 16 on the wire
// A filter form of its own and not an id, which has 16 bytes.
inline constexpr char kTransIdFilter[] = "1111";

// Block sizes.
inline constexpr char kDataSizeIni[] = "%s\\client\\Config\\DataSize.ini";

// Reply codes the library itself reports.
inline constexpr char kOk[] = "0000";
// Connection, buffer and cipher failures share this code, so only the error text tells them apart.
inline constexpr char kFail[] = "E999";
inline constexpr char kGone[] = "E998";
// Covers both an expired wait and a cancel by the user.
inline constexpr char kTimeOut[] = "TM01";
inline constexpr char kNoService[] = "EA01";

// The display-less host's log and its lines.
inline constexpr char kHostLog[] = "Tobrin";
inline constexpr char kHostMessage[] = "消息框[%s]:%s";
inline constexpr char kHostQuestion[] = "询问[%s]:%s 回答:%s";
inline constexpr char kHostRelogin[] = "重新登录对话框:取消";
inline constexpr char kAnswerYes[] = "是";
inline constexpr char kAnswerNo[] = "否";

}  // namespace tevo::client::session::text
