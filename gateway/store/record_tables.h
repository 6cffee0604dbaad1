#pragma once
// The gateway's six enciphered record tables: operators, operator rights, groups, group
// rights, operator file rights and group file rights. Each lives in memory as a
// RecordList and on disk as "%sData\<name>.dat" under GatePath: the records back to back,
// each enciphered by itself under the PIN, no header.

#include <cstdint>
#include <filesystem>
#include <vector>
#include <string>
#include <string_view>

#include "gateway/store/record_cipher.h"
#include "gateway/store/record_list.h"
#include "gateway/store/table_records.h"
#include "gateway/store/table_serial.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::store {

using UserTable = RecordList<USER_TABLE>;
using UserRightTable = RecordList<USERRIGHTTABLE>;
using GroupTable = RecordList<GROUPTABLE>;
using GroupRightTable = RecordList<GROUPRIGHTTABLE>;
using FileRightTable = RecordList<FTP_RIGHT_TABLE>;
using ExtRightList = RecordList<EXT_RIGHT>;
using SiteRightList = RecordList<protocol::CliSystemRight>;

// Where the table files live and what every save touches.
struct TableFiles {
  std::string gatePath;                  // GatePath, ending in a backslash
  TableSerial* serial = nullptr;         // bumped after each save of a non-empty table
  const RecordCipher* cipher = nullptr;  // nullptr: AsipRecordCipher()
};

// The in-memory tables, created at start-up and shared by every thread.
struct TableSet {
  UserTable users;
  UserRightTable userRights;
  GroupTable groups;
  GroupRightTable groupRights;
  FileRightTable userFileRights;
  FileRightTable groupFileRights;
  ExtRightList extRights;
  SiteRightList siteRights;  // no operation fills it
};

// Load: refreshes "<file>.old" with the file, empties the list (records held elsewhere
// stay alive) and adds each record that deciphers at the head, so memory holds the file's
// order reversed; the first record that fails ends the load. Result: records loaded, or
// -1 when the file cannot be opened (the list is then empty).
int LoadUserTable(UserTable& list, std::string_view pin, const TableFiles& files);
int LoadUserRightTable(UserRightTable& list, std::string_view pin, const TableFiles& files);
int LoadGroupTable(GroupTable& list, std::string_view pin, const TableFiles& files);
int LoadGroupRightTable(GroupRightTable& list, std::string_view pin, const TableFiles& files);
int LoadUserFtpRightTable(FileRightTable& list, std::string_view pin, const TableFiles& files);
int LoadGroupFtpRightTable(FileRightTable& list, std::string_view pin, const TableFiles& files);

// Save: writes the records head first, whole or not at all (temporary file renamed over
// the table), then increments the serial. Result: records written; 0 for an empty list
// (the file is left empty and the serial unchanged); -1 when a record fails to encipher or
// the file cannot be written, in which case the previous file stays as it was.
int SaveUserTable(const UserTable& list, std::string_view pin, const TableFiles& files);
int SaveUserRightTable(const UserRightTable& list, std::string_view pin, const TableFiles& files);
int SaveGroupTable(const GroupTable& list, std::string_view pin, const TableFiles& files);
int SaveGroupRightTable(const GroupRightTable& list, std::string_view pin, const TableFiles& files);
int SaveUserFtpRightTable(const FileRightTable& list, std::string_view pin,
                          const TableFiles& files);
int SaveGroupFtpRightTable(const FileRightTable& list, std::string_view pin,
                           const TableFiles& files);

// The file content of a table under a PIN, made in memory (written by the caller).
struct TableImage {
  std::filesystem::path path;  // the table's native file path
  std::string bytes;
  int records = -1;            // -1: a record failed to encipher
};
// The six tables enciphered under pin, in the order users, user rights, user file rights,
// groups, group rights, group file rights. Each table is read under its lock.
std::vector<TableImage> EncipherAllTables(const TableSet& tables, std::string_view pin,
                                          const TableFiles& files);

// Loads the six tables in start-up order: users, user rights, groups, group rights, user
// file rights, group file rights. Returns the number of tables that loaded (0..6).
int LoadAllTables(TableSet& tables, std::string_view pin, const TableFiles& files);

// Lookups: the first record from the head whose key is the code (SameCode rule), or
// nullptr. The record stays valid for as long as it is held.
UserTable::Ptr FindUser(const UserTable& list, std::string_view operatorCode);
UserTable::Ptr FindUserByGroup(const UserTable& list, std::string_view groupCode);
UserRightTable::Ptr FindUserRight(const UserRightTable& list, std::string_view operatorCode);
UserRightTable::Ptr FindUserRightByGroup(const UserRightTable& list, std::string_view groupCode);
GroupTable::Ptr FindGroup(const GroupTable& list, std::string_view groupCode);
GroupRightTable::Ptr FindGroupRight(const GroupRightTable& list, std::string_view groupCode);
FileRightTable::Ptr FindUserFtpRight(const FileRightTable& list, std::string_view operatorCode);
FileRightTable::Ptr FindGroupFtpRight(const FileRightTable& list, std::string_view groupCode);

// Adds at the head under the table's lock; returns the new count.
int AddUser(UserTable& list, const USER_TABLE& record);
int AddGroup(GroupTable& list, const GROUPTABLE& record);

// "<gatePath>" put into a file name format such as "%sData\UserTable.dat".
std::string TableFilePath(const char* format, std::string_view gatePath);

}  // namespace tevo::gateway::store
