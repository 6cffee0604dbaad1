#pragma once
// Shared steps of version control and the configuration sync.

#include <string>
#include <vector>

#include "tobrin/share_class.h"

namespace tevo::client::version {

// One record of the version table "Public\Config\version.dbf", fields trimmed.
struct VersionRecord {
  std::string pdtId, pdtName, newPdtFlag, version, packNo, pkgType, bVersion, bPackNo, updType, pkgFile, beginDate,
      note;
};

// Reads every record of the session's version table in order; 1 read, 0 the table could
// not be opened (records empty).
int ReadVersionTable(const ShareClass& s, std::vector<VersionRecord>& records);

// The file area of every download of version control: 2, or 4 for "RORE0001".
int FileArea(const ShareClass& s);

// Fetches remote into local in blocks of 20480 bytes until one returns nothing; the bytes
// received, -1 on failure.
long long Fetch(ShareClass& s, const std::string& local, const std::string& remote);

// Brings the local folder in step with the remote folder's listing (pattern "*.*"):
// files whose time stamp differs to the minute are fetched into a temporary name and
// take the final name only when they arrived whole. Names that would leave the folder
// and the site's own files are left alone. 1 done, 0 the listing failed or was empty.
int SyncFolder(ShareClass& s, const std::string& remoteDir, const std::string& localDir, const char* message);

}  // namespace tevo::client::version
