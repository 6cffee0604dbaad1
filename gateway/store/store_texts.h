#pragma once
// The store's own texts: table file names and the log lines of loads and saves.

namespace tevo::gateway::store::text {

// Table files under GatePath (which ends in a backslash).
inline constexpr char kUserTableFile[] = "%sData\\UserTable.dat";
inline constexpr char kUserRightTableFile[] = "%sData\\UserRightTable.dat";
inline constexpr char kGroupTableFile[] = "%sData\\GroupTable.dat";
inline constexpr char kGroupRightFile[] = "%sData\\GroupRight.dat";
inline constexpr char kUserFtpRightFile[] = "%sData\\UserFtpRightTable.dat";
inline constexpr char kGroupFtpRightFile[] = "%sData\\GroupFtpRight.dat";
inline constexpr char kExtRightFile[] = "%sData\\ExtRightTable.dat";
// The table serial number, relative to the current directory.
inline constexpr char kSerialFile[] = "data\\Serial.dat";
// Suffix of the copy each load refreshes.
inline constexpr char kBackupSuffix[] = ".old";

// Record deciphering failures (only these two tables log them).
inline constexpr char kDecryptGroupTable[] =
    "ASIP_Decrypt GROUPTABLE_LEN error!len!=GROUPTABLE_LEN\r\n";
inline constexpr char kDecryptGroupRight[] =
    "ASIP_Decrypt GROUPRIGHTTABLE_LEN error!len!=GROUPRIGHTTABLE_LEN\r\n";

// Record enciphering failures, one per table.
inline constexpr char kEncryptUserTable[] = "Encrypt usertable error!len!=USER_TABLE_LEN\r\n";
inline constexpr char kEncryptUserRight[] =
    "Encrypt USERRIGHTTABLE_LEN error!len!=USERRIGHTTABLE_LEN\r\n";
inline constexpr char kEncryptGroupTable[] = "Encrypt GROUPTABLE_LEN error!len!=GROUPTABLE_LEN\r\n";
inline constexpr char kEncryptGroupRight[] =
    "Encrypt GROUPRIGHTTABLE error!len!=GROUPRIGHTTABLE_LEN\r\n";
inline constexpr char kEncryptUserFtpRight[] =
    "Encrypt FTP_RIGHT_TABLE_LEN error!len!=FTP_RIGHT_TABLE_LEN\r\n";
inline constexpr char kEncryptGroupFtpRight[] =
    "Encrypt FTP_RIGHT_TABLE error!len!=FTP_RIGHT_TABLE_LEN\r\n";

// Our own lines: a table file that could not be written whole (the old file stays), and a
// malformed line of the extended-rights file.
inline constexpr char kSaveFailed[] = "Save table file %s failed: %s\r\n";
inline constexpr char kExtRightBadLine[] = "ExtRightTable.dat line %d invalid: %s\r\n";

}  // namespace tevo::gateway::store::text
