// Requests about the site itself, answered by the central side: its information, its
// password and rights, certificate requests and the mailbox lists.
#include <cstring>
#include <string>

#include "client/requests/request_core.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "protocol/admin_records.h"

namespace tevo::client {

namespace text = session::text;
using requests::ListRules;
using session::Fail;

namespace {

// Sends the site's own requests and delivers their replies in the form each caller needs. The user
// requests start from a zeroed record, which StartUserRequest refuses to fill without a login, and
// go through DoUserRequest under a two-digit type. DoCerNewRequest and GetMailBox use other
// services and call ApplicationRequest directly. Replies stay in m_InBuf: user information and
// mailbox numbers are copied out, while right lists and certificate data are read in place and
// must be used before the next request.
const char* Or(const char* s) { return s == nullptr ? "" : s; }

// The lengths 35 and 84 must match the tables beside them, since records are found by multiplying
// with them. With both text switches off, an empty list and an unreadable size both count as 0
// without a message.
constexpr ListRules kHaveRights{requests::kHaveRightList, 35, protocol::comfmt_HaveRight, true, false, false};
constexpr ListRules kAllRights{requests::kAllRightList, 84, protocol::comfmt_AllRight, true, false, false};

// Eight characters of a mailbox number and their terminator.
constexpr int kMailEntry = 9;
constexpr int kMailEntries = kMailBoxListLen / kMailEntry - 1;  // 255 numbers and the empty end

// A zeroed request with the site's user id; false (text set) when not logged in.
bool StartUserRequest(ShareClass& s, TevoUserRequest& request) {
  request = TevoUserRequest{};
  if (!s.m_bLogin) {
    s.m_strErrMsg = text::kNotLoggedIn;
    return false;
  }
  protocol::SetField(request.UserId, s.m_strUserId);
  return true;
}

// The index of an area's mailbox list and its service; -1 for another area.
int MailArea(int area, const char*& service) {
  // Area numbers and list indexes differ: area 3 uses list 2, and area 2 is refused. For a refused
  // area service is left as it was.
  switch (area) {
    case 0: service = "FTP_A_QS"; return 0;
    case 1: service = "FTP_B_QS"; return 1;
    case 3: service = "FTP_SG"; return 2;
    default: return -1;
  }
}

}  // namespace

int ShareClass::DoUserRequest(const char* type, TevoUserRequest* request) {
  if (request == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  // The reply's data is still in m_InBuf afterwards, so callers read it before sending anything
  // else.
  return requests::ApplicationRequest(*this, text::kTevoManager, Or(type),
                                      requests::Wire(request, protocol::comfmt_UserReq, 26));
}

int ShareClass::GetUserInfo(struct GetUserInfo* out) {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  if (DoUserRequest("00", &request) != 1) return 0;
  // A null out is allowed: the request is still sent and only its result is reported.
  if (out != nullptr) {
    *out = {};
    const requests::ReplyData data = requests::CurrentReplyData(*this);
    // Convert has no length to stop at, so a short reply must be refused first. Bytes beyond 204
    // are ignored.
    if (data.length < 204) return Fail(*this, text::kFail, text::kBadReplyData);
    protocol::Convert(out, data.bytes, protocol::comfmt_UserInfo);
  }
  return 1;
}

int ShareClass::VertUserPass(const char* password) {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  protocol::SetField(request.Password, Or(password));
  // 0 covers a refusal as well as a failed exchange; m_strResultCode holds the code when a reply
  // was read.
  return DoUserRequest("01", &request);
}

int ShareClass::ChangeUserPass(const char* newPassword) {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  protocol::SetField(request.Password, Or(newPassword));
  return DoUserRequest("02", &request);
}

ListHandle ShareClass::GetUserHaveRight() {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  if (DoUserRequest("03", &request) != 1) return 0;
  // The handle must be made before another request replaces the reply. Callers get 0 when there is
  // no list.
  return requests::MakeHandle(*this, requests::kHaveRightList);
}

int ShareClass::GetUserHaveRightNum(ListHandle handle) { return requests::ListCount(*this, handle, kHaveRights); }

// The same list under a second name: handles from GetUserHaveRight and from VertPassGetInfo with a
// password share one family, so either set of accessors reads both.
int ShareClass::VertPassGetInfoNums(ListHandle handle) { return GetUserHaveRightNum(handle); }

int ShareClass::GetUserHaveRightInfo(ListHandle handle, int index, TevoHaveRightReply* out) {
  return requests::ListRecord(*this, handle, index, out, kHaveRights);
}

int ShareClass::VertPassGetInfo(ListHandle handle, int index, TevoHaveRightReply* out) {
  return GetUserHaveRightInfo(handle, index, out);
}

int ShareClass::ChangeUserCert(const char* text, char flag) {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  protocol::SetField(request.CertText, Or(text));
  request.CertFlag = flag;
  return DoUserRequest("04", &request);
}

ListHandle ShareClass::GetAllRight() {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  // StartUserRequest serves only as the login check here. The record is blanked again so that the
  // request goes out without a user id.
  request = TevoUserRequest{};
  if (DoUserRequest("05", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kAllRightList);
}

int ShareClass::GetAllRightNum(ListHandle handle) { return requests::ListCount(*this, handle, kAllRights); }

int ShareClass::GetAllRightInfo(ListHandle handle, int index, TevoAllRightReply* out) {
  return requests::ListRecord(*this, handle, index, out, kAllRights);
}

ListHandle ShareClass::VertPassGetInfo(const char* password) {
  TevoUserRequest request;
  if (!StartUserRequest(*this, request)) return 0;
  protocol::SetField(request.Password, Or(password));
  if (DoUserRequest("06", &request) != 1) return 0;
  // Uses the family of GetUserHaveRight, as the replies are read with the same 35-byte records.
  return requests::MakeHandle(*this, requests::kHaveRightList);
}

int ShareClass::DoCerNewRequest(const char* path, char** data, int* length) {
  if (!m_bLogin) return Fail(*this, text::kFail, text::kNotLoggedIn);
  std::string bytes;
  // A null path is reported like a file that cannot be opened, with an empty name in the text.
  if (path == nullptr ||
      platform::fileutil::ReadWholeFile(platform::NativePath(path), bytes) != platform::fileutil::ReadResult::Ok) {
    return Fail(*this, text::kFail, session::Format(text::kOpenFileFailed, Or(path)));
  }
  if (requests::ApplicationRequest(*this, text::kTevoZsxt, "01", bytes) != 1) return 0;
  const requests::ReplyData reply = requests::CurrentReplyData(*this);
  // The caller gets a pointer into m_InBuf, not a copy. It must not be freed, has no terminator of
  // its own, and is good only until the next reply; length gives its extent.
  if (data != nullptr) *data = reinterpret_cast<char*>(const_cast<unsigned char*>(reply.bytes));
  if (length != nullptr) *length = reply.length;
  return 1;
}

int ShareClass::GetMailBox(int area) {
  const char* service = nullptr;
  const int list = MailArea(area, service);
  if (list < 0) return Fail(*this, text::kFail, text::kBadArgument);
  if (requests::ApplicationRequest(*this, service, "06", {}) != 1) return 0;
  const requests::ReplyData reply = requests::CurrentReplyData(*this);
  char* out = m_MailBox[list];
  // Cleared only after a good reply, so a failed request keeps the previous list. The zeros also
  // terminate each number and the list.
  std::memset(out, 0, kMailBoxListLen);
  int entries = 0;
  // Reads in steps of 8 and writes in steps of 9: the second number comes from offset 8 and goes
  // to offset 9. A 20-byte reply yields two numbers, and the last 4 bytes are skipped.
  for (int at = 0; at + 8 <= reply.length && entries < kMailEntries; at += 8) {
    const std::string number =
        session::Trim(session::TrimRight(std::string_view(reinterpret_cast<const char*>(reply.bytes + at), 8)));
    // The first blank number ends the list, even if others follow it.
    if (number.empty()) break;
    std::memcpy(out + entries * kMailEntry, number.data(), number.size());
    ++entries;
  }
  return 1;
}

}  // namespace tevo::client
