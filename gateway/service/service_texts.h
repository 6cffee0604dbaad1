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
inline constexpr const char* kConsoleStopping = "Stopping %s.\n";
inline constexpr const char* kUserStop = "User stop tevogate service ! \r\n";
inline constexpr const char* kErrorText = "%s (0x%x)";

// Configuration fall-backs.
inline constexpr const char* kRegistryFailed = "读取注册表失败!使用默认配置!\r\n";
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
inline constexpr const char* kServiceEnded = "Service is ended! Thank you use TevoGate!\r\n";
inline constexpr const char* kEnd = "end!\r\n";
// Our own line (not one of the system's): where the start-up routine stops for now.
inline constexpr const char* kNotBuiltYet =
    "start-up steps from \"%s\" on are not built yet: waiting for the stop request\r\n";
inline constexpr const char* kStepSkipped = "start-up step \"%s\" is not built yet: skipped\r\n";

// Crash report.
inline constexpr const char* kCrashAccessViolation = "错误信息：非法内存操作   异常代码 = ";
inline constexpr const char* kCrashDivideByZero = "错误信息：除数为0   异常代码 = ";
inline constexpr const char* kCrashStackOverflow = "错误信息：堆栈溢出   异常代码 = ";
inline constexpr const char* kCrashOther = "错误信息：其它异常   异常代码 = ";
inline constexpr const char* kCrashAfterCode = "   ";
inline constexpr const char* kCrashAddress = "异常地址：0x";
inline constexpr const char* kCrashModule = "\r\n\r\n模块名：";
inline constexpr const char* kCrashSection = "\r\n\r\nSection name: ";
inline constexpr const char* kCrashSectionOffset = " - offset(rva) : ";
inline constexpr const char* kCrashDashes =
    "-------------------------------------------------------------------";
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
inline constexpr const char* kCrLf = "\r\n";

}  // namespace tevo::gateway::texts
