#pragma once
// The security layer's own texts and file names: PIN file, check text.

namespace tevo::gateway::security {

// The fixed text enciphered under the PIN in the PIN file. The installer (tevoinit), the
// start-up check and the PIN change all take it from here, so they can never disagree.
inline constexpr char kPinCheckText[] = "TEVO PIN CHECK";
inline constexpr int kPinCheckTextLen = 14;
static_assert(sizeof(kPinCheckText) - 1 == kPinCheckTextLen);

// The PIN file, relative to GatePath (which ends in a backslash).
inline constexpr char kPinFileName[] = "Data\\GatePin.dat";

}  // namespace tevo::gateway::security

// The secure context of the central link: device settings, certificate and key files,
// the cipher list, and every log line and start-up reason of its initialisation.
namespace tevo::gateway::security::texts {

// Files and settings.
inline constexpr char kDeviceSettingsFile[] = "localpub/cdip.conf";  // under GatePath
inline constexpr char kDefaultSection[] = "Default";
inline constexpr char kKeyDevice[] = "device";
inline constexpr char kKeyPriKeyFromFile[] = "PriKeyFromFile";
inline constexpr char kKeyDevLib[] = "DevLib";
inline constexpr char kKeyDevNum[] = "DevNum";
inline constexpr char kKeyInitDevType[] = "InitDevType";
inline constexpr char kKeySaveCertEnabled[] = "SaveCertEnabled";
inline constexpr char kDeviceFileFormat[] = "%s\\ssl\\%s\\%s";  // GatePath, device, file
inline constexpr char kUserCertFile[] = "signcert.der";
inline constexpr char kKeyFile[] = "signkey.der";
inline constexpr char kRootPem[] = "root.pem";
inline constexpr char kRootDer[] = "root.der";
inline constexpr char kBackupSuffix[] = ".bak";
inline constexpr char kCipherList[] = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

// Initialise secure context: log lines.
inline constexpr char kLogSslInit[] = "Da_ssl_int!\r\n";
inline constexpr char kLogLibraryInit[] = "SSL_library_init error!\r\n";
inline constexpr char kLogNoDefaultDevice[] = "Read default device from ini file error!\r\n";
inline constexpr char kLogNoPriKeyFromFile[] =
    "Read 'PriKeyFromFile' from ini file error,default device: %s!\r\n";
inline constexpr char kLogInitEngine[] = "ASIP_E_Init_Engine e:%s!\r\n";
inline constexpr char kLogSetDefault[] = "ASIP_E_Set_Default error: %s!\r\n";
inline constexpr char kLogNoUserCert[] = "用户证书文件:%s不存在!\r\n";
inline constexpr char kLogTryExport[] = "系统正在尝试从设备中导出用户证书...!\r\n";
inline constexpr char kLogExportFailed[] = "尝试从设备中导出用户证书失败!\r\n";
inline constexpr char kLogCertInfo[] = "ASIP_GetCertInfo error!\r\n";
inline constexpr char kLogOwnerMismatch[] = "您输入的用户名:%s与用户证书(%-8s)不匹配!\r\n";
inline constexpr char kLogGetPriKey[] = "ASIP_E_Get_PriKey error!\r\n";
inline constexpr char kLogGetPriKeyDevice[] = "ASIP_E_Get_PriKey error：%s!\r\n";
inline constexpr char kLogGetCert[] = "ASIP_E_Get_Cert error!\r\n";
inline constexpr char kLogExportAfterCert[] = "export user certificate from device error!\r\n";
inline constexpr char kLogSetupCtx[] = "ASIP_SSL_SetupCtx error：%s!\r\n";
inline constexpr char kConsoleEndEngine[] = "ASIP_E_End_Engine error";

// Initialise secure context: reasons for the start-up error file.
inline constexpr char kReasonLibraryInit[] = "加载SSL库失败!";
inline constexpr char kReasonNoDefaultDevice[] = "从配置文件读取默认加密设备错误!";
inline constexpr char kReasonNoPriKeyFromFile[] = "从配置文件读取私钥存储类型错误!";
inline constexpr char kReasonInitEngine[] = "初始化加密设备出错!";
inline constexpr char kReasonSetDefault[] = "设置加密算法出错!";
inline constexpr char kReasonNoUserCert[] = "用户证书证书文件不存在!";
inline constexpr char kReasonCertInfo[] = "获取证书信息失败!";
inline constexpr char kReasonOwnerMismatch[] = "您输入的用户名与用户证书不匹配!";
inline constexpr char kReasonValidity[] =
    "当前系统日期超出了证书有效期范围无法登录到TEVO服务器,可能是系统日期设置不正确或证书已过期!";
inline constexpr char kReasonKeyFile[] = "解密私钥文件失败,可能是Pin码不对正确或私钥文件被破坏!";
inline constexpr char kReasonGetPriKey[] = "获取私钥失败!";
inline constexpr char kReasonLoadCert[] = "加载证书文件失败!";
inline constexpr char kReasonSetupCtx[] = "绑定密钥失败,可能是私钥与用户证书不匹配!";

// Decipher key file.
inline constexpr char kLogKeyFileOpen[] = "fopen() Error,解密私钥文件失败!\r\n";
inline constexpr char kReasonKeyFileOpen[] = "打开c:\\tevo2000\\ssl\\soft\\key.pem失败!";
inline constexpr char kLogKeyDecrypt[] = "decrypt privateKey_buf Error!\r\n";
inline constexpr char kReasonKeyDecrypt[] =
    "解密密钥文件失败!请检查c:\\Tevo2000\\SSL\\Soft\\Key.pem 或者PIN码和密钥文件不配对!";

// Read device information and export certificate.
inline constexpr char kLogReadIni[] = "Read Ini file(%s) error!\r\n";
inline constexpr char kLogLoadDll[] = "load dll:%s error\r\n";
inline constexpr char kLogNoFunction[] = "GetProcAddress error(function:%s)!";
inline constexpr char kLogNoDeviceInfoFn[] =
    "获取加密设备序列号失败!(no interface:CDIP_C_GetDeviceInfoEx)\r\n";
inline constexpr char kLogDeviceInfoFailed[] =
    "获取加密设备序列号失败!(function:CDIP_C_GetDeviceInfoEx)\r\n";
inline constexpr char kLogCreateFile[] = "Create file: %s Error!";

}  // namespace tevo::gateway::security::texts
