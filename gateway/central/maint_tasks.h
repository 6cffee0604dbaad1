#pragma once
// The tasks that bring the gateway's copies up to date from the central side, run by
// LoginToServers for a task mode: the device report, the user lists (stored into the six
// record tables), the address file (through the central file service on the gateway's
// session) and the three configuration files (through the fast file channel).
//
// Every file written here is written whole beside its target and switched in by one
// rename, so a crash leaves the old or the new version, never a part.

#include <functional>
#include <string>
#include <vector>

#include "gateway/central/fast_channel.h"
#include "gateway/central/server_session.h"
#include "gateway/store/record_tables.h"
#include "platform/crypto/cdip.h"

namespace tevo::gateway {

// What the tasks need of the gateway around them.
struct MaintEnv {
  std::string gatePath;  // GatePath, ending in a backslash
  char siteCode[9] = {};
  char gatePassword[9] = {};
  // Registry string values of the gateway's key: read (1 read, else missing) and write.
  std::function<int(const char* name, char* buf, std::size_t cap)> readValue;
  std::function<int(const char* name, const char* text)> writeValue;
  // Runs save with the running PIN while no PIN change can switch the files over, so no table
  // is written under a PIN that has just been replaced; save's result is passed back.
  std::function<bool(const std::function<bool(const std::string& pin)>& save)> withPin;
  store::TableFiles tableFiles;
  const AddrList* fastFtpAddrs = nullptr;  // "FastFtp", main server only
  std::string deviceName;                  // default device of the device settings
  CDIP_DEVICE_INFO deviceInfo{};
};

// True for a plain file name that stays in its folder: not empty, no separator, no
// drive, not "." or "..".
bool IsPlainFileName(const std::string& name);

// --- User lists ---
// Always 1 (failures are logged).
int UpdateUserInfo(GateTaskSession& s, const MaintEnv& env);
// >= 0 the stored lists are current (also for a central version of twenty '0'); < 0
// update needed (-1 no file, -2 short file, -3 older).
int CompareUserInfoVersion(const std::string& gatePath, const std::string& version);
// 1 written, 0 not.
int SaveUserInfoVersion(const std::string& gatePath, const std::string& version);
// Builds the six tables from the records (in reply order) and saves them all; the number
// of records handled, or -1 when a table could not be written. The in-memory tables are
// not touched.
int StoreUserInfo(const std::vector<std::string>& records, const MaintEnv& env);

// --- Address file ---
// 3 current or fetched, 2 fetch failed.
int UpdateAddressFile(GateTaskSession& s, const MaintEnv& env);
// Fetches remote whole into local (switched in only when complete). 1, or 0.
int DownloadConfigFile(GateTaskSession& s, const std::string& local, const std::string& remote,
                       const char* service);
// One block at offset appended to the open file: its length (0 at the end), or -1.
int FtpDownloadBlock(GateTaskSession& s, std::FILE* file, const std::string& remote, int offset,
                     const char* service);

// --- Configuration files ---
// Mode 0: 1 after trying all three files; modes 3-5: the result of ReplaceConfigFile for
// that file; -1 when the fast channel could not be opened.
int UpdateConfigFiles(const MaintEnv& env, int mode);
// 1 replaced, 0 nothing to do (current or read-only), -1 failed.
int ReplaceConfigFile(FastClient& c, const MaintEnv& env, const std::string& name, const std::string& localVersion,
                      const std::string& centralVersion);

// The tasks of every mode for LoginToServers.
LoginTasks MakeMaintenanceTasks(const MaintEnv& env);

}  // namespace tevo::gateway
