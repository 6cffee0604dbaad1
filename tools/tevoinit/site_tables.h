#pragma once
// The first users of a site: one group with its leader, one operator of that group and
// their rights, as the gateway's enciphered record tables (written by the store's own
// savers) and as the central side's user lists (SvrUserInfoRecord, 288 bytes each) that
// the simulator serves.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gateway/store/table_records.h"
#include "tools/tevoinit/options.h"

namespace tevo::tools::init {

// The in-memory records of the six tables, in file order.
struct SiteTables {
  std::vector<gateway::store::USER_TABLE> users;
  std::vector<gateway::store::USERRIGHTTABLE> userRights;
  std::vector<gateway::store::GROUPTABLE> groups;
  std::vector<gateway::store::GROUPRIGHTTABLE> groupRights;
  std::vector<gateway::store::FTP_RIGHT_TABLE> userFileRights;
  std::vector<gateway::store::FTP_RIGHT_TABLE> groupFileRights;
};

// The 32 lowercase hexadecimal characters of the digest of a password cut to 8 characters
// and space-padded to 8, as the login checks it. Empty on failure.
std::string PasswordDigest(const std::string& password);

// The first tables of the site. The leader and operator passwords are final (not empty).
bool BuildSiteTables(const Options& opts, SiteTables& out);

// The same users as the central side's list: one SvrUserInfoRecord per record, types
// "01" groups, "02" group rights, "03" group file rights, "04" operators, "05" operator
// rights, "06" operator file rights, in that order.
std::string CentralUserInfo(const Options& opts, const SiteTables& tables);

// The six table files enciphered under the PIN, made by the store's savers in the folder
// staging (native path; its "Data" folder is made and left there): pairs of the file name
// under GatePath ("Data\UserTable.dat", ...) and its bytes.
bool MakeTableFiles(const SiteTables& tables, const std::string& pin,
                    const std::filesystem::path& staging,
                    std::vector<std::pair<std::string, std::string>>& out, std::string& error);

}  // namespace tevo::tools::init
