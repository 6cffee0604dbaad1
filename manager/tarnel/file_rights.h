#pragma once
// A group's extended file rights at the gateway: the list (group request "09"), the
// 70-byte right record (OwnerId 8, MailBox 8, FileType 50, FileOps 4 of '1'/'0' for upload,
// download, rename, delete), the add, delete and change requests the manager builds
// itself, and the mailbox list file the file-type dialog offers.

#include <array>
#include <string>
#include <vector>

#include "manager/tarnel/pane_data.h"
#include "tobrin/share_class.h"

namespace tevo::manager {

inline constexpr const char* kAllMailBoxes = "********";
inline constexpr std::size_t kFileRightLen = 70;

struct FileRight {
  std::string mailBox;   // "********" for every mailbox
  std::string fileType;  // a file name pattern
  std::array<bool, 4> ops{};  // upload, download, rename, delete
};

// The 70-byte record of a right of group.
std::string FileRightRecord(const std::string& group, const FileRight& right);
// The rights of a reply's data (70 bytes each).
std::vector<FileRight> ParseFileRights(std::string_view data);

// The group's rights; false with the error text when the request failed.
bool GroupFileRights(client::ShareClass& s, const std::string& group, std::vector<FileRight>& out, std::string& error);

// Service types of the requests: "10" add, "11" delete, "12" change (old then new record).
// true on "0000"; otherwise error holds the reply's note (or the session's error).
bool FileRightRequest(client::ShareClass& s, const char* serviceType, const std::string& body, std::string& error);

// Rebuilds "<home>\data\mailbox.dat" from the mailbox lists of areas 0, 1 and 3: every
// number once, at most 500, keys 1..n and "Number" of section "MailBox". The numbers.
std::vector<std::string> RebuildMailBoxList(client::ShareClass& s);
// The numbers of the mailbox list file.
std::vector<std::string> ReadMailBoxList(const client::ShareClass& s);

}  // namespace tevo::manager
