#pragma once
// The window texts of Tarnel (GBK once compiled; shown through ToQ()).

namespace tevo::manager::text {

// Frame, menus and tool bar.
inline constexpr const char* kTitle = "TEVO2000-网关管理";
inline constexpr const char* kTitleVersion = "TEVO2000-网关管理V%s";
inline constexpr const char* kSocketInitFailed = "Windows 通信端口初始化失败。";
inline constexpr const char* kMenuSystem = "系统";
inline constexpr const char* kServiceControl = "服务控制";
inline constexpr const char* kLoginToServer = "登录到服务器";
inline constexpr const char* kVersionUpkeep = "版本维护";
inline constexpr const char* kExit = "退出(&X)";
inline constexpr const char* kMenuOnline = "在线用户";
inline constexpr const char* kMenuUsers = "用户管理";
inline constexpr const char* kGroupListCmd = "组列表";
inline constexpr const char* kAddGroupCmd = "增加组";
inline constexpr const char* kDelGroupCmd = "删除组";
inline constexpr const char* kGroupPassCmd = "更改组口令";
inline constexpr const char* kGroupPropsCmd = "组属性";
inline constexpr const char* kMenuCert = "证书信息";
inline constexpr const char* kViewCert = "查看证书信息";
inline constexpr const char* kMenuSite = "网点管理";
inline constexpr const char* kSiteInfoCmd = "网点信息";
inline constexpr const char* kSiteRightsCmd = "网点权限列表";
inline constexpr const char* kTevoRightsCmd = "TEVO权限列表";
inline constexpr const char* kVerifyPassCmd = "验证密码";
inline constexpr const char* kChangePassCmd = "修改密码";
inline constexpr const char* kMenuGateConfig = "网关配置";
inline constexpr const char* kNetConfigCmd = "网络配置";
inline constexpr const char* kDialConfigCmd = "拨号配置";
inline constexpr const char* kProxyCmd = "代理设置";
inline constexpr const char* kDeviceCmd = "加密设备配置";
inline constexpr const char* kExtFtpCmd = "文件服务扩展权限配置";
inline constexpr const char* kPinCmd = "更改PIN";
inline constexpr const char* kDevicePassCmd = "更改设备密码";
inline constexpr const char* kMenuView = "查看(&V)";
inline constexpr const char* kToolBar = "工具栏(&T)";
inline constexpr const char* kStatusBar = "状态栏(&S)";
inline constexpr const char* kMenuHelp = "帮助(&H)";
inline constexpr const char* kAbout = "关于网关管理...";
inline constexpr const char* kProductTitle = "TEVO版本2000";

// Tree.
inline constexpr const char* kTreeRoot = "TEVO网关管理";
inline constexpr const char* kTreeLocalGate = "本地网关服务器";
inline constexpr const char* kTreeOnline = "在线用户";
inline constexpr const char* kTreeUsers = "用户管理";
inline constexpr const char* kTreeSites = "网点管理";
inline constexpr const char* kTreeSiteInfo = "网点信息";
inline constexpr const char* kTreeSiteRights = "网点权限列表";
inline constexpr const char* kTreeTevoRights = "TEVO权限列表";
inline constexpr const char* kTreeLog = "操作日志";
inline constexpr const char* kTreeGroupPrefix = "小组:";
inline constexpr const char* kTreeOperators = "操作员";
inline constexpr const char* kTreeGroupRights = "小组权限";

// Pop-up menus.
inline constexpr const char* kRefresh = "刷新";
inline constexpr const char* kViewLog = "查看日志";
inline constexpr const char* kDisconnect = "断开";
inline constexpr const char* kNewGroup = "新建组...";
inline constexpr const char* kDeleteGroup = "删除组";
inline constexpr const char* kSetPassword = "设置密码...";
inline constexpr const char* kGroupProps = "组属性...";
inline constexpr const char* kRightsManage = "权限管理...";
inline constexpr const char* kSelectOnlineUser = "你必须选中一个在线用户!";

// Login.
inline constexpr const char* kLoginTitle = "用户登录";
inline constexpr const char* kSiteCode = "网点号";
inline constexpr const char* kPassword = "口令";
inline constexpr const char* kEnterUser = "请输入用户名!";
inline constexpr const char* kEnterPassword = "请输入密码!";
inline constexpr const char* kOk = "确定";
inline constexpr const char* kCancel = "取消";

// Group dialogs.
inline constexpr const char* kAskDeleteGroup = "你真的要删组:%s吗(Y/N)?";
inline constexpr const char* kAddGroupTitle = "新增用户组";
inline constexpr const char* kGroupCode = "组代码";
inline constexpr const char* kLeaderName = "组长姓名";
inline constexpr const char* kUnitName = "单位名称";
inline constexpr const char* kConfirmPassword = "复核口令";
inline constexpr const char* kIpAddress = "IP地址";
inline constexpr const char* kCreate = "创建";
inline constexpr const char* kGroupCodeEmpty = "组代码不能为空!";
inline constexpr const char* kPasswordEmpty = "口令不能为空!";
inline constexpr const char* kConfirmEmpty = "复核口令不能为空!";
inline constexpr const char* kPasswordsDiffer = "两次输入的口令不一致!";
inline constexpr const char* kAddGroupDone = "增加组成功!";
inline constexpr const char* kBulletinDomain = "HALVIK";
inline constexpr const char* kBulletinService = "FTP_A_BULLET";
inline constexpr const char* kGroupPassTitle = "更改密码";
inline constexpr const char* kNewPassword = "新密码";
inline constexpr const char* kConfirmNewPassword = "确认密码";
inline constexpr const char* kChange = "更改";
inline constexpr const char* kPassDiffer = "两次输入的密码不一致!";
inline constexpr const char* kChangePassDone = "更改密码成功!";
inline constexpr const char* kGroupSheetTitle = "%s组属性";
inline constexpr const char* kBack = "返回";
inline constexpr const char* kGeneralPage = "常规";
inline constexpr const char* kRightsPage = "权限";
inline constexpr const char* kChangeGroupPass = "更改口令";
inline constexpr const char* kOwnedRights = "拥有权限";
inline constexpr const char* kGrantableRights = "可授权限";
inline constexpr const char* kAddRight = "<--增加";
inline constexpr const char* kRemoveRight = "删除-->";
inline constexpr const char* kExtFileRights = "配置文件服务扩展权限";
inline constexpr const char* kSelectRightToAdd = "请选择要添加的权限记录!";
inline constexpr const char* kSelectRightToDelete = "请选择要删除的权限记录!";
inline constexpr const char* kRightExists = "权限: %s 已存在";
inline constexpr const char* kVerifyTitle = "验证密码";
inline constexpr const char* kNotLoggedIn = "系统处于断开状态,请先登录!";
inline constexpr const char* kUserName = "用户名";
inline constexpr const char* kVerifyDone = "验证密码成功!";
inline constexpr const char* kChangeSiteTitle = "修改密码";
inline constexpr const char* kOldPassword = "旧密码";
inline constexpr const char* kEnterOldPassword = "请输入老密码!";
inline constexpr const char* kEnterNewPassword = "请输入新密码!";
inline constexpr const char* kOldPasswordWrong = "旧密码不对!";
inline constexpr const char* kSitePassChanged = "网关密码改变请重新启动网关!";

// Configuration dialogs.
inline constexpr const char* kRestartGate = "请重新启动网关程序，使配置生效!";
inline constexpr const char* kSave = "保存";
inline constexpr const char* kNetTitle = "网络配置";
inline constexpr const char* kNetDialUp = "拨号";
inline constexpr const char* kNetDdn = "DDN";
inline constexpr const char* kNetSdh = "SDH";
inline constexpr const char* kNetInternet = "Internet";
inline constexpr const char* kNetTypeInvalid = "网络连接类型无效!";
inline constexpr const char* kCentralAddress = "默认通讯机地址";
inline constexpr const char* kCentralPort = "默认通讯机端口";
inline constexpr const char* kGateListenPort = "网关侦听端口";
inline constexpr const char* kDialTitle = "拨号配置";
inline constexpr const char* kPhone = "电话号码";
inline constexpr const char* kIdleBefore = "线路空闲";
inline constexpr const char* kIdleAfter = "分钟自动挂断";
inline constexpr const char* kDialDevice = "拨号设备";
inline constexpr const char* kEncryptDialError = "Encrypt dial-up password error!";
inline constexpr const char* kProxyTitle = "Internet连接代理设置";
inline constexpr const char* kProxyHost = "服务器地址";
inline constexpr const char* kProxyPort = "端口";
inline constexpr const char* kProxyPassword = "密码";
inline constexpr const char* kProxyTypeInvalid = "无效的代理类型!";
inline constexpr const char* kProxyDecryptFailed = "解密代理服务器连接用户口令失败!";
inline constexpr const char* kProxyEncryptFailed = "Encrypt proxy password error!";
inline constexpr const char* kExtFtpTitle = "文件服务扩展权限配置";
inline constexpr const char* kEnable = "启用";
inline constexpr const char* kStop = "停止";
inline constexpr const char* kPinTitle = "更改PIN";
inline constexpr const char* kOldPin = "旧PIN";
inline constexpr const char* kNewPin = "新PIN";
inline constexpr const char* kConfirmPin = "复核PIN";
inline constexpr const char* kPinTooShort = "PIN不能少于6位!";
inline constexpr const char* kPinDiffer = "两次输入的PIN不一致!请重新输入!";
inline constexpr const char* kPinChanged = "改变PIN码成功!";
inline constexpr const char* kDeviceTitle = "加密设备管理";
inline constexpr const char* kDefaultDevice = "默认加密设备";
inline constexpr const char* kDeviceCount = "加密设备数量";
inline constexpr const char* kNoDefaultDevice = "取默认加密设备失败";
inline constexpr const char* kDeviceUnsupported = "您当前选定的加密设备类型系统不支持,请重新配置!";
inline constexpr const char* kSelectDevice = "请选择加密设备类型";
inline constexpr const char* kAskChangeDevice = "你是否确定要更改加密设备参数?私自更改加密设备参数可能导致网关不能启动!";
inline constexpr const char* kDeviceChanged = "修改加密设备参数成功!请重新启动TEVO2000网关程序!";

// Extended file rights of a group.
inline constexpr const char* kFileRightsTitle = "文件服务扩展权限分配";
inline constexpr const char* kSiteMaxRights = "网点拥有最大权限";
inline constexpr const char* kGroupOwnedRights = "组%s已拥有权限";
inline constexpr const char* kAllMailBoxesText = "所有信箱";
inline constexpr const char* kTick = "√";
inline constexpr const char* kAddButton = "添加";
inline constexpr const char* kChangeButton = "修改";
inline constexpr const char* kDeleteButton = "删除";
inline constexpr const char* kSelectToChange = "请选择要修改的记录!";
inline constexpr const char* kSelectToDelete = "请选择要删除的记录!";
inline constexpr const char* kFileTypeTitle = "文件类型";
inline constexpr const char* kMailBoxLabel = "信箱";
inline constexpr const char* kFileTypeLabel = "文件类型";
inline constexpr const char* kOpsLabel = "操作权限:";
inline constexpr const char* kUpload = "上传";
inline constexpr const char* kDownload = "下载";
inline constexpr const char* kRename = "更名";
inline constexpr const char* kDeleteOp = "删除";
inline constexpr const char* kEnterFileType = "请输入文件类型!";
inline constexpr const char* kSelectMailBox = "请选择信箱号!";
inline constexpr const char* kMailBoxTooLong = "信箱号不能超过8位!";
inline constexpr const char* kSelectOps = "请选择文件操作权限!";

// Device password.
inline constexpr const char* kNoDefaultDeviceBang = "取默认加密设备失败!";
inline constexpr const char* kDevNotListed = "当前加密设备[%s]，不支持！";
inline constexpr const char* kDevNoPasswordChange = "当前加密设备[%s(%s)]，暂不支持修改设备密码的功能！";
inline constexpr const char* kDevLibLoadFailed = "加载加密设备库文件失败!";
inline constexpr const char* kNoUsbKey = "系统未检测到USBKEY";
inline constexpr const char* kNoUsbKeyBang = "系统未检测到USBKEY!";
inline constexpr const char* kDevInitFailed = "初始化设备库失败!";
inline constexpr const char* kDevChangeFailed = "修改USBKEY口令失败";
inline constexpr const char* kDevOldPasswordWrong = "旧的USBKEY口令无效!";
inline constexpr const char* kDevBroken = "启动USBKEY失败,可能是设备已损坏!";
inline constexpr const char* kDevAreaFailedHead = "修改USBKEY ";  // then the area number
inline constexpr const char* kDevAreaFailedTail = "号存储区口令失败!";
inline constexpr const char* kDevPasswordChanged = "更改设备密码成功！";

// Log and certificate dialogs.
inline constexpr const char* kTransLogTitle = "网关交易日志";
inline constexpr const char* kSearchBox = "搜索条件";
inline constexpr const char* kTimeFrom = "交易时间从";
inline constexpr const char* kTo = "到";
inline constexpr const char* kOperFrom = "操作员从";
inline constexpr const char* kRowCount = "显示数量";
inline constexpr const char* kQuery = "查询";
inline constexpr const char* kSigLogTitle = "签名日志";
inline constexpr const char* kCertTitle = "证书信息";
inline constexpr const char* kCertSerial = "证书序列号";
inline constexpr const char* kCertVersion = "证书版本";
inline constexpr const char* kCertSite = "网点代码";
inline constexpr const char* kCertIssuer = "证书发放者组织名";
inline constexpr const char* kCertFrom = "证书起始有效期";
inline constexpr const char* kCertTo = "证书截止有效期";
inline constexpr const char* kCertDevice = "加密设备型号";
inline constexpr const char* kCertRemark = "证书备注";
inline constexpr const char* kQuit = "退出";

}  // namespace tevo::manager::text
