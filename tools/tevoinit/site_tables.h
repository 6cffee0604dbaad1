#pragma once
// The first users of a site: one group with its leader, one operator of that group and
// their rights, as the gateway's enciphered record tables and as the central side's user
// lists (SvrUserInfoRecord, 288 bytes each) that the simulator serves.

#include <string>
#include <vector>

#include "tools/tevoinit/options.h"

namespace tevo::tools::init {

// Record lengths on disk.
inline constexpr std::size_t USER_TABLE_LEN = 123;
inline constexpr std::size_t USERRIGHTTABLE_LEN = 54;
inline constexpr std::size_t GROUPTABLE_LEN = 130;
inline constexpr std::size_t GROUPRIGHTTABLE_LEN = 43;
inline constexpr std::size_t FTP_RIGHT_TABLE_LEN = 70;
inline constexpr std::size_t SVR_USER_INFO_LEN = 288;

// The plain records of the six tables, each a fixed-width record of its table's length.
struct SiteTables {
  std::vector<std::string> users;           // USER_TABLE
  std::vector<std::string> userRights;      // USERRIGHTTABLE
  std::vector<std::string> groups;          // GROUPTABLE
  std::vector<std::string> groupRights;     // GROUPRIGHTTABLE
  std::vector<std::string> userFileRights;  // FTP_RIGHT_TABLE of operators
  std::vector<std::string> groupFileRights; // FTP_RIGHT_TABLE of groups
};

// The 32 lowercase hexadecimal characters of the digest of a password cut to 8 characters
// and space-padded to 8, as the login checks it. Empty on failure.
std::string PasswordDigest(const std::string& password);

// The first tables of the site. leaderPassword and operatorPassword are final (not empty).
bool BuildSiteTables(const Options& opts, SiteTables& out);

// The same users as the central side's list: one SvrUserInfoRecord per record, types
// "01" groups, "02" group rights, "03" group file rights, "04" operators, "05" operator
// rights, "06" operator file rights, in that order.
std::string CentralUserInfo(const Options& opts, const SiteTables& tables);

// A table file: each record enciphered by itself with the record cipher under the PIN
// (8 characters, space-padded). False when a record does not encipher to its own length.
bool EncipherTable(const std::vector<std::string>& records, std::size_t recordLen,
                   const std::string& pin, std::string& out);

// Deciphers a table file under the PIN; the records in file order. False on a failure.
bool DecipherTable(const std::string& file, std::size_t recordLen, const std::string& pin,
                   std::vector<std::string>& out);

}  // namespace tevo::tools::init
