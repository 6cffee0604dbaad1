#pragma once
// The system's texts of registry values, transfer timing and log files.

namespace tevo::client::services::text {

// Registry keys.
inline constexpr char kPublicKey[] = "SOFTWARE\\TEVO2000";
inline constexpr char kPrivateKey[] = "SOFTWARE\\TEVO2000\\%s";

// Rate lines of EndTimer.
inline constexpr char kRateDownload[] = "下载数据:%.0f K,速率:%.4f K/秒,时间:%.4f";
inline constexpr char kRateUpload[] = "上传数据:%.0f K,速率:%.4f K/秒,时间:%.4f";
inline constexpr char kRateSummary[] = "数据共:%.0f K,所花时间:%.4f,平均速率:%.4f";

// Log files.
inline constexpr char kLogFolder[] = "log";
inline constexpr char kLogFileSuffix[] = ".Log";
inline constexpr char kLogTimeFormat[] = "%Y%m%d%H%M%S";
inline constexpr char kLogTimeSeparator[] = "--";
inline constexpr char kLogNoStampPrefix[] = "*****";
inline constexpr char kLogLineEnd[] = "\r\n";
// The lock file standing for the named mutex "TEVO2000" of the log writers, in the
// machine's prefix.
inline constexpr char kLogMutexName[] = "TEVO2000";

}  // namespace tevo::client::services::text
