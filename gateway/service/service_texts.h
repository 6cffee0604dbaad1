#pragma once
// The system's own texts of the service core: file names, log lines, console lines and
// reasons, byte for byte (GBK through the compiler's execution character set).

namespace tevo::gateway::texts {

// Files.
inline constexpr const char* kStartErrorFile = "c:\\tevogate.err";
inline constexpr const char* kCrashReportFile = "c:\\tevo2000\\tevodebug.txt";
inline constexpr const char* kServiceLogFile = "Log\\TevoGate.log";
inline constexpr const char* kDayLogPrefix = "Log\\Gate";
inline constexpr const char* kDayLogSuffix = ".log";
// Where the stored-password key is kept (see gate_config.h).
inline constexpr const char* kStoredKeyFile = "c:\\tevo2000\\passkey.conf";

// Service entry.
inline constexpr const char* kServiceName = "TevoGateService";
inline constexpr const char* kServiceDisplayName = "TevoGate Service";
inline constexpr const char* kProgramName = "TevoGate";
inline constexpr const char* kUsageInstall = "%s -install          to install the service\n";
inline constexpr const char* kUsageRemove = "%s -remove           to remove the service\n";
inline constexpr const char* kUsageDebug = "%s -debug <params>   to run as a console app for debugging\n";
inline constexpr const char* kUsageDebugInput =
    "TevoGate -debug SITE -      the same, password, PIN and device password read from standard input\n";
inline constexpr const char* kUsageService =
    "TevoGate                    (no switch) run by the service manager: tevosc start TevoGateService ...\n"
    "TevoGate --version          the program's version\n";
inline constexpr const char* kDispatcherCalled = "\nStartServiceCtrlDispatcher being called.\n";
inline constexpr const char* kDispatcherWait = "This may take several seconds.  Please wait.\n";
inline constexpr const char* kDispatcherFailed = "StartServiceCtrlDispatcher failed.";
inline constexpr const char* kInstalled = "%s installed.\n";
inline constexpr const char* kCreateServiceFailed = "CreateService failed - %s\n";
inline constexpr const char* kOpenScmFailed = "OpenSCManager failed - %s\n";
inline constexpr const char* kUnableToInstall = "Unable to install %s - %s\n";
inline constexpr const char* kOpenServiceFailed = "OpenService failed - %s\n";
inline constexpr const char* kStopping = "Stopping %s.";
inline constexpr const char* kStopDot = ".";
inline constexpr const char* kStopped = "\n%s stopped.\n";
inline constexpr const char* kFailedToStop = "\n%s failed to stop.\n";
inline constexpr const char* kRemoved = "%s removed.\n";
inline constexpr const char* kDeleteServiceFailed = "DeleteService failed - %s\n";
inline constexpr const char* kSetServiceStatus = "SetServiceStatus";
inline constexpr const char* kEventError = "%s error: %d";
inline constexpr const char* kDebugging = "Debugging %s.\n";
// The recovery of an interrupted site install at start-up.
inline constexpr const char* kInstallRolledBack = "an interrupted site install was rolled back\r\n";
inline constexpr const char* kInstallCompleted = "an interrupted site install was completed\r\n";
inline constexpr const char* kInstallNotRecovered = "an interrupted site install could not be recovered: %s\r\n";
inline constexpr const char* kReasonInstallNotRecovered = "an interrupted site install could not be recovered";
// The day's transaction log could not be opened or made anew.
inline constexpr const char* kReasonNoTransLog = "cannot open the transaction log";
// Registry value (DWORD) that allows core files of the gateway when 1.
inline constexpr const char* kCoreDumpValue = "CoreDump";
inline constexpr const char* kConsoleStopping = "Stopping %s.\n";
inline constexpr const char* kUserStop = "User stop tevogate service ! \r\n";
inline constexpr const char* kErrorText = "%s (0x%x)";

// Configuration fall-backs.
inline constexpr const char* kRegistryFailed = "读取注册表失败!使用默认配置!\r\n";
// From here to kRegDialUpName each line says that reading the registry failed and names the
// setting that falls back to its default; kRegistryFailed names none. Some have a colon before the
// name and some do not, so search a log by the setting's name.
inline constexpr const char* kRegGatePath = "读取注册表失败!使用默认配置:gatepath!\r\n";
inline constexpr const char* kRegHalvikIp = "读取注册表失败!使用默认配置:HalvikIp!\r\n";
inline constexpr const char* kRegResetTime = "读取注册表失败!使用默认配置ResetTime!\r\n";
inline constexpr const char* kRegHalvikPort = "读取注册表失败!使用默认配置HalvikPort!\r\n";
inline constexpr const char* kRegGatePort = "读取注册表失败!使用默认配置GatePort!\r\n";
inline constexpr const char* kRegFastFtpPort = "读取注册表失败!使用默认配置FastFTPPort!\r\n";
inline constexpr const char* kRegSslType = "读取注册表失败!使用默认配置:SslType!\r\n";
inline constexpr const char* kRegDisConnectTime = "读取注册表失败!使用默认配置:DisConnectTime!\r\n";
inline constexpr const char* kRegDialUpName = "读取注册表失败!使用默认配置:DialUpName!\r\n";
inline constexpr const char* kDecryptProxyPass = "Decrypt proxy password error!\r\n";

// Start-up.
inline constexpr const char* kBadStartParams = "无效的用户名及密码!\r\n";
inline constexpr const char* kCannotOpenLog = "Can not open logfile\r\n";
inline constexpr const char* kWelcome = "Welcome to tevogate!\r\n";
inline constexpr const char* kInitIcmp = "InitIcmp....\r\n";
inline constexpr const char* kInitSslLib = "InitSslLib....\r\n";
inline constexpr const char* kIcmpError = "Icmp Error\r\n";
inline constexpr const char* kReasonIcmp = "初始化ICMP出错!\r\n";
inline constexpr const char* kInitWinInet = "InitWinInet....\r\n";
inline constexpr const char* kWinInetFailed = "InitWinInet failed, tevogate use RasDial() \r\n";
inline constexpr const char* kPinNotInitialised = "Pin尚未初始化!\r\n";
inline constexpr const char* kPinFileDamaged = "Pin文件被破坏,或无效!\r\n";
inline constexpr const char* kPinWrongLog = "无效的PIN\r\n";
// The PIN change: done, and an interrupted change found at start-up and finished or undone.
inline constexpr const char* kPinChanged = "PIN changed; the tables, the PIN file and the key file are under the new PIN\r\n";
inline constexpr const char* kPinSwitchCompleted = "An interrupted PIN change was completed\r\n";
inline constexpr const char* kPinSwitchRolledBack = "An interrupted PIN change was rolled back\r\n";
inline constexpr const char* kPinSwitchStuck = "An interrupted PIN change cannot be completed: files under Data stay as they are\r\n";
inline constexpr const char* kReasonPinWrong = "无效的Pin!\r\n";
inline constexpr const char* kInitSslCtx = "InitSslCtx ......\r\n";
inline constexpr const char* kInitSslCtxError = "InitSslCtx error!\r\n";
inline constexpr const char* kSslInitFailed = "\n ssl init failed!\r\n";
inline constexpr const char* kInitSslCtxOk = "InitSslCtx OK!\r\n";
inline constexpr const char* kNoServerInfo =
    "服务器地址配置文件:%s不存在,系统使用默认的服务器地址登录\r\n";
inline constexpr const char* kMallocServiceList = "malloc PtrServiceList error!\r\n";
inline constexpr const char* kMallocLoginServiceList = "malloc PtrLoginServiceList error!\r\n";
inline constexpr const char* kMallocHttpList = "malloc PtrHttpList error!\r\n";
inline constexpr const char* kMallocHttpServerList = "malloc PtrHttpServerList error!\r\n";
inline constexpr const char* kMallocWsyytQxList = "malloc PtrWsyytQxList error!\r\n";
inline constexpr const char* kCreateHttpEvent = "Create http wsyyt event error!\r\n";
inline constexpr const char* kSocketFailed = "socket() failed with error %d\n";
inline constexpr const char* kBindFailed = "bind() failed with error %d\n";
inline constexpr const char* kListenFailed = "listen() failed with error %d\n";
inline constexpr const char* kHttpSocketFailed = "http_ListenSocket socket() failed with error %d\n";
inline constexpr const char* kHttpBindFailed = "http_ListenSocket bind() failed with error %d\n";
inline constexpr const char* kHttpListenFailed = "http_ListenSocket listen() failed with error %d\n";
inline constexpr const char* kCreateStopEvent = "create event error:hServerStopEvent\r\n";
inline constexpr const char* kReportAfterStopEvent = "reportstatustoscmgr !\r\n";
inline constexpr const char* kCreateGateEvent = "Createevent error!\r\n";
inline constexpr const char* kReportAfterGateEvent = "report status error!\r\n";
inline constexpr const char* kCreateAdminEvent = "CreateEvent error!\r\n";
inline constexpr const char* kReportRunning = "report status service error!\r\n";
inline constexpr const char* kMallocError = "malloc error!\r\n";
inline constexpr const char* kServiceStarted = "Service is started!\r\n";

// Accept loop.
inline constexpr const char* kAcceptPostedTrue = "nSock=%d,True\r\n";
inline constexpr const char* kAcceptPostedFalse = "nSock=%d,FALSE\r\n";
inline constexpr const char* kFastAcceptPostedTrue = "faster ftp nSock=%d,True\r\n";
inline constexpr const char* kFastAcceptPostedFalse = "faster ftp nSock=%d,FALSE\r\n";
inline constexpr const char* kHttpAcceptPostedFalse = "nHttpSock=%d,FALSE\r\n";
inline constexpr const char* kAcceptWarning = "Warning bRet!=IO_PENDING! <bRet=%d>\r\n";
inline constexpr const char* kHttpAcceptWarning = "Http socket Warning bRet!=IO_PENDING! <bRet=%d>\r\n";
inline constexpr const char* kCertUpdate = "Cert Update is OK!Start use new cert!\r\n";
inline constexpr const char* kUnknownWait = "dwWait=%d\r\n";
inline constexpr const char* kMallocSslList = "malloc PtrSslList error!\r\n";
inline constexpr const char* kMallocTransIdList = "malloc PtrTransID_List error!\r\n";
// Eight bytes in GBK plus the terminating zero, which fits the 15-byte connectTime of GateSession,
// where it takes the place of a time stamp.
inline constexpr const char* kNotLoggedIn = "尚未登陆";  // connect time of an administrator session

// Shutdown.
inline constexpr const char* kSslEnvFreeStart = "DA_SSL_env_free start\r\n";
inline constexpr const char* kSslEnvFreeEnd = "DA_SSL_env_free end\r\n";
inline constexpr const char* kSslEndEnd = "DA_SSL_end end\r\n";
inline constexpr const char* kNormalEnd = "Service is normal end!\r\n";
inline constexpr const char* kLogCloseIn = "LogClose in logfp=%p\r\n";  // the system writes %lp
inline constexpr const char* kLogCloseOut = "LogClose out\r\n";
inline constexpr const char* kServiceEnded = "Service is ended! Thank you use TevoGate!\r\n";
inline constexpr const char* kEnd = "end!\r\n";

// Our own lines (not the system's): refused peers and threads left at the end.
inline constexpr const char* kAdminPeerRefused =
    "administration port: connection from %s:%s refused, only 127.0.0.1 is served\r\n";
inline constexpr const char* kDefaultServerUsed = "default central server %s at %s:%d\r\n";
// Threads the shutdown stopped waiting for: named, then left to end by themselves.
inline constexpr const char* kMaintenanceLeft =
    "maintenance thread has not ended within %d seconds: left to end by itself\r\n";
inline constexpr const char* kSessionThreadsLeft =
    "%d client session thread(s) still running at the end: left to end by themselves\r\n";
inline constexpr const char* kLateThreadsLeft =
    "%d abandoned thread(s) still running at the end: left to end by themselves\r\n";

// Crash report.
inline constexpr const char* kCrashAccessViolation = "错误信息：非法内存操作   异常代码 = ";
// The crash texts are fragments without placeholders, to be joined with values. The four cause
// texts end in "exception code = ", so the code has to follow directly.
inline constexpr const char* kCrashDivideByZero = "错误信息：除数为0   异常代码 = ";
inline constexpr const char* kCrashStackOverflow = "错误信息：堆栈溢出   异常代码 = ";
inline constexpr const char* kCrashOther = "错误信息：其它异常   异常代码 = ";
inline constexpr const char* kCrashAfterCode = "   ";
// Already ends in 0x, so the address after it must be hexadecimal digits without a prefix of their
// own.
inline constexpr const char* kCrashAddress = "异常地址：0x";
inline constexpr const char* kCrashModule = "\r\n\r\n模块名：";
inline constexpr const char* kCrashSection = "\r\n\r\nSection name: ";
inline constexpr const char* kCrashSectionOffset = " - offset(rva) : ";
inline constexpr const char* kCrashDashes =
    "-------------------------------------------------------------------";
// The date and time units stand after their numbers: 9 and 5 with kCrashHour and kCrashMinute give
// "9时5分". kCrashDay brings the two blanks that separate date from time.
inline constexpr const char* kCrashYear = "年";
inline constexpr const char* kCrashMonth = "月";
inline constexpr const char* kCrashDay = "日  ";
inline constexpr const char* kCrashHour = "时";
inline constexpr const char* kCrashMinute = "分";
inline constexpr const char* kCrashSecond = "秒";
inline constexpr const char* kCrashStackHead = "堆栈信息:\r\n\r\n异常模块名：";
inline constexpr const char* kCrashFrameName = "\r\n函数名 : ";
inline constexpr const char* kCrashFrameOffset = "    内存地址: ";
inline constexpr const char* kCrashStackBanner = ":::::::::::::::::::::: 堆栈信息 :::::::::::::::::::::";
// Ends a line that was put together from fragments without a line end.
inline constexpr const char* kCrLf = "\r\n";

}  // namespace tevo::gateway::texts
