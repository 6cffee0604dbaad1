#pragma once
// The common steps of the request functions: building a local ("E6") or an application
// ("40") request in m_OutBuf, sending it and reading the reply head, and the list
// handles with their checks.

#include <string>
#include <string_view>

#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "tobrin/share_class.h"

namespace tevo::client::requests {

// The kinds of list reply a handle can name.
enum Family {
  kNoList = 0,
  kSystemRightList,
  kUserList,
  kUserRightList,
  kGroupRightList,
  kGroupList,
  kOnlineList,
  kHaveRightList,
  kAllRightList,
  kMxList,
  kDirList,
};

// How a failed local request words its error text.
enum class NoteStyle { kNote, kAppFailed };

// The wire form of a record (wireLen bytes).
std::string Wire(const void* record, const protocol::struct_comfmt* table, std::size_t wireLen);

// The local request "E6" GATE_MANAGER / name / type with the body in wire form; sends it
// enciphered and waits for the reply. 1 when the reply code is "0000".
int LocalRequest(ShareClass& s, std::string_view name, std::string_view type, std::string_view body,
                 NoteStyle style = NoteStyle::kNote);

// The application request "40" HALVIK / service / type with a fresh transaction id; a
// reply "E999" repeats it with a new id, "E998" clears the id list. 1 on "0000".
int ApplicationRequest(ShareClass& s, const char* service, const char* type, std::string_view body);

// The reply head of m_InBuf; false when the packet is too short to hold one.
bool CurrentReplyHead(ShareClass& s, protocol::ReplyHead& head);

// The reply's data: the bytes after the head, as many as DataSize says and the packet
// holds.
struct ReplyData {
  const unsigned char* bytes = nullptr;
  int length = 0;    // usable bytes
  int declared = 0;  // DataSize of the head (-1 when it is not a number)
};
ReplyData CurrentReplyData(ShareClass& s);

// The handle of the current reply for a list of family.
ListHandle MakeHandle(ShareClass& s, int family);
// True when handle names the current reply of family.
bool HandleValid(const ShareClass& s, ListHandle handle, int family);

// The checks and conversions of the list accessors.
struct ListRules {
  int family;
  int recordLen;
  const protocol::struct_comfmt* table;
  bool siteUser;        // needs a login; a foreign handle is "上次结果已经被破坏!"
  bool negativeSizeText;  // "datasize<0" for a size that is not a number
  bool emptyText;         // "datasize=0" for an empty list
};
// Number of records, -1 with m_strErrMsg for a foreign handle.
int ListCount(ShareClass& s, ListHandle handle, const ListRules& rules);
// Converts record index into out: index, or -1 with m_strErrMsg.
int ListRecord(ShareClass& s, ListHandle handle, int index, void* out, const ListRules& rules);

}  // namespace tevo::client::requests
