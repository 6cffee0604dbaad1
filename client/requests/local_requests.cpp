// Requests to the gateway's own services: operators, groups, online users, PIN and gate
// information.
#include <cstring>

#include "client/requests/request_core.h"
#include "client/session/login.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "protocol/admin_records.h"

namespace tevo::client {

namespace text = session::text;
namespace svc = protocol::service;
using requests::ListRules;
using session::Fail;

namespace {

// Turns a null argument into an empty text, because a std::string built from a null pointer or a
// null given to %s is undefined behaviour. The optional text arguments of the requests below pass
// through here, so a caller's null counts as an empty field.
const char* Or(const char* s) { return s == nullptr ? "" : s; }

// The 32-character digest of the first 8 characters of a password, blank-padded to 8.
template <std::size_t N>
void HashPassword(char (&field)[N]) {
  // Takes at most 8 characters and stops earlier at a NUL, so a field filled to its eighth
  // character needs no terminator here.
  std::string eight(field, strnlen(field, 8));
  // Gives the digest an input of exactly 8 characters: "abc" becomes "abc" and five blanks,
  // "abcdefghij" has already been cut to "abcdefgh". A field left zeroed is hashed as eight
  // blanks.
  eight.resize(8, ' ');
  // The digest replaces the plain text in the same field, so this must run once per field; a
  // second run would hash the first 8 characters of the digest.
  protocol::SetField(field, session::HexDigest(eight));
}

// A code blank-padded to 8 ("%-8s").
template <std::size_t N>
void Pad8(char (&field)[N], const char* value) {
  // The width is only a minimum: "12" gets six blanks, while a text longer than 8 characters
  // reaches SetField at full length.
  protocol::SetField(field, session::Format("%-8s", Or(value)));
}

// Each rule set ties a reply family to its record length and conversion table. The family must be
// the one given to MakeHandle by the request that fetches the list, and the count and record
// accessors of one list must share one rule set.
constexpr ListRules kSystemRights{requests::kSystemRightList, 95, protocol::comfmt_SystemRight, false, false, true};
constexpr ListRules kUsers{requests::kUserList, 123, protocol::comfmt_OperInfo, false, true, false};
constexpr ListRules kUserRights{requests::kUserRightList, 54, protocol::comfmt_UserRight, false, false, false};
constexpr ListRules kGroupRights{requests::kGroupRightList, 43, protocol::comfmt_GroupRight, false, false, false};
constexpr ListRules kGroups{requests::kGroupList, 130, protocol::comfmt_Group, false, false, false};
constexpr ListRules kOnline{requests::kOnlineList, 70, protocol::comfmt_OnLine, false, false, false};

// The first record of the reply into out; false when the reply holds none.
bool FirstRecord(ShareClass& s, void* out, int recordLen, const protocol::struct_comfmt* table) {
  // Works on the reply the session holds now, so it has to run straight after the successful
  // request, before another exchange replaces that reply.
  const requests::ReplyData data = requests::CurrentReplyData(s);
  // Keeps Convert from running on a reply shorter than one record: with a length of 123, a reply
  // of 122 bytes is refused and out stays untouched. Bytes beyond the first record are ignored.
  if (data.length < recordLen) return false;
  protocol::Convert(out, data.bytes, table);
  return true;
}

}  // namespace

// An operator-right request ("09" add, "10" delete, "12" change): the operator and the
// right's domain, name, type, attribute (none for a delete) and kind.
static int OperRightRequest(ShareClass& s, const char* type, const char* operatorId, const char* domain,
                            const char* name, const char* serviceType, const char* attr, char kind) {
  CliOperRequest request{};
  protocol::SetField(request.OperatorId, Or(operatorId));
  protocol::SetField(request.ServiceDomain, Or(domain));
  protocol::SetField(request.ServiceName, Or(name));
  protocol::SetField(request.ServiceType, Or(serviceType));
  if (attr != nullptr) protocol::SetField(request.RightAttr, attr);
  request.RightKind = kind;
  return s.DoCliOperRequest(type, &request);
}

// --- Operators ---

int ShareClass::DoCliOperRequest(const char* type, CliOperRequest* request) {
  // The common path of the operator requests: callers fill a zeroed request with plain passwords,
  // and this function digests them, converts the record and sends it. The type code selects the
  // operation.
  if (request == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  protocol::CliOperRequest record{};
  static_assert(sizeof record == sizeof *request);
  // Works on a copy, so the caller's request keeps its plain passwords and can be used again. The
  // assertion compares only sizes; a change to the order of fields must be made in both
  // structures, or the bytes land in the wrong ones.
  std::memcpy(&record, request, sizeof record);
  // All three password fields are digested for every type, including those the operation leaves
  // blank. Callers must therefore never pass a digest.
  HashPassword(record.Password);
  HashPassword(record.OldPassword);
  HashPassword(record.NewPassword);
  return requests::LocalRequest(*this, svc::kOperatorManager, Or(type), requests::Wire(&record, protocol::comfmt_OperReq, 225));
}

// Asks for one operator with type "00". With a null out it only tells whether the request
// succeeded.
int ShareClass::CliGetOperInfo(const char* operatorId, CliOperInfo* out) {
  CliOperRequest request{};
  protocol::SetField(request.OperatorId, Or(operatorId));
  if (DoCliOperRequest("00", &request) != 1) return 0;
  if (out != nullptr) {
    *out = CliOperInfo{};
    // Uses the same length and table as kUsers, so the single record and the list entries have one
    // layout; a change to one needs the other. After a short reply, out stays cleared from the
    // line above.
    if (!FirstRecord(*this, out, 123, protocol::comfmt_OperInfo)) return Fail(*this, text::kFail, text::kBadReplyData);
  }
  return 1;
}

// First step of a list: the request leaves its reply in the session and the handle refers to that
// reply. The count and record accessors then read from it without a new request.
ListHandle ShareClass::CliGetSystemRight() {
  CliOperRequest request{};
  if (DoCliOperRequest("02", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kSystemRightList);
}

int ShareClass::CliGetSystemRightNum(ListHandle handle) { return requests::ListCount(*this, handle, kSystemRights); }

int ShareClass::CliGetSystemRightInfo(ListHandle handle, int index, CliSystemRight* out) {
  return requests::ListRecord(*this, handle, index, out, kSystemRights);
}

// Copies the fields one by one because the request has a different layout from CliOperInfo. The
// codes are padded to 8 characters, the names are not.
int ShareClass::CliAddOper(CliOperInfo* oper) {
  if (oper == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  CliOperRequest request{};
  protocol::SetField(request.UnitName, oper->UnitName);
  Pad8(request.UserId, oper->UserId);
  Pad8(request.OperatorId, oper->OperatorId);
  Pad8(request.Extra1, oper->Extra1);
  Pad8(request.Extra2, oper->Extra2);
  Pad8(request.Extra3, oper->Extra3);
  // Still the plain password; DoCliOperRequest makes the digest.
  protocol::SetField(request.Password, oper->Password);
  protocol::SetField(request.OperName, oper->OperName);
  request.StatusFlag = oper->StatusFlag;
  return DoCliOperRequest("03", &request);
}

int ShareClass::CliDelOper(const char* operatorId) {
  CliOperRequest request{};
  protocol::SetField(request.OperatorId, Or(operatorId));
  return DoCliOperRequest("04", &request);
}

ListHandle ShareClass::CliGetUserList(const char* groupId) {
  CliOperRequest request{};
  // The group id travels in the UserId field, and OperatorId stays empty.
  protocol::SetField(request.UserId, Or(groupId));
  if (DoCliOperRequest("07", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kUserList);
}

int ShareClass::CliGetUserListNum(ListHandle handle) { return requests::ListCount(*this, handle, kUsers); }

int ShareClass::CliGetUserListInfo(ListHandle handle, int index, CliOperInfo* out) {
  return requests::ListRecord(*this, handle, index, out, kUsers);
}

// Both passwords are given in plain text and digested by DoCliOperRequest, so just their first 8
// characters count.
int ShareClass::CliChangeOperPass(const char* operatorId, const char* oldPassword, const char* newPassword) {
  CliOperRequest request{};
  protocol::SetField(request.OperatorId, Or(operatorId));
  protocol::SetField(request.OldPassword, Or(oldPassword));
  protocol::SetField(request.NewPassword, Or(newPassword));
  return DoCliOperRequest("08", &request);
}

int ShareClass::CliAddOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                                const char* attr, char kind) {
  return OperRightRequest(*this, "09", operatorId, domain, name, type, attr, kind);
}

int ShareClass::CliDelOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                                char kind) {
  return OperRightRequest(*this, "10", operatorId, domain, name, type, nullptr, kind);
}

ListHandle ShareClass::CliGetUserRight(const char* operatorId) {
  CliOperRequest request{};
  protocol::SetField(request.OperatorId, Or(operatorId));
  if (DoCliOperRequest("11", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kUserRightList);
}

int ShareClass::CliGetUserRightNum(ListHandle handle) { return requests::ListCount(*this, handle, kUserRights); }

int ShareClass::CliGetUserRightInfo(ListHandle handle, int index, tagUserRightTable* out) {
  return requests::ListRecord(*this, handle, index, out, kUserRights);
}

int ShareClass::CliChangeOperRight(const char* operatorId, const char* domain, const char* name, const char* type,
                                   const char* attr, char kind) {
  return OperRightRequest(*this, "12", operatorId, domain, name, type, attr, kind);
}

// --- Groups ---

int ShareClass::DoGroupRequest(const char* type, TevoGroupRequest* request) {
  // Counterpart of DoCliOperRequest for groups: it copies the request, digests the Password field
  // alone and sends the converted record to the group service.
  if (request == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  protocol::TevoGroupRequest record{};
  static_assert(sizeof record == sizeof *request);
  std::memcpy(&record, request, sizeof record);
  HashPassword(record.Password);
  return requests::LocalRequest(*this, svc::kGroupManager, Or(type), requests::Wire(&record, protocol::comfmt_GroupReq, 197));
}

// Builds a request from the group's table entry, with the group id and leader name padded to 8
// characters. The password stays plain until DoGroupRequest digests it.
int ShareClass::DoAddGroup(tagGroupTable* group) {
  if (group == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  TevoGroupRequest request{};
  protocol::SetField(request.UnitName, group->UnitName);
  protocol::SetField(request.IpAddress, group->IpAddress);
  Pad8(request.GroupId, group->GroupId);
  protocol::SetField(request.LeaderName, session::Format("%-8s", group->LeaderName));
  protocol::SetField(request.Password, group->Password);
  protocol::SetField(request.Extra1, group->Extra1);
  protocol::SetField(request.Extra2, group->Extra2);
  protocol::SetField(request.Extra3, group->Extra3);
  request.StatusFlag = group->StatusFlag;
  return DoGroupRequest("00", &request);
}

int ShareClass::DoDelGroup(const char* groupId) {
  TevoGroupRequest request{};
  protocol::SetField(request.GroupId, Or(groupId));
  return DoGroupRequest("01", &request);
}

int ShareClass::DoChangeGroupPass(const char* groupId, const char* second, const char* newPassword) {
  TevoGroupRequest request{};
  protocol::SetField(request.GroupId, Or(groupId));
  // The new password goes into Password, the field DoGroupRequest digests. Up to 16 characters are
  // copied, but the digest takes only the first 8.
  protocol::SetField(request.Password, std::string(Or(newPassword)).substr(0, 16));
  protocol::SetField(request.Password2, Or(second));
  return DoGroupRequest("02", &request);
}

ListHandle ShareClass::GetGroupRight(const char* groupId) {
  TevoGroupRequest request{};
  protocol::SetField(request.GroupId, Or(groupId));
  if (DoGroupRequest("03", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kGroupRightList);
}

int ShareClass::GetGroupRightNum(ListHandle handle) { return requests::ListCount(*this, handle, kGroupRights); }

int ShareClass::GetGroupRightInfo(ListHandle handle, int index, tagGroupRightTable* out) {
  return requests::ListRecord(*this, handle, index, out, kGroupRights);
}

// Shared by adding and deleting a group right: both send the same fields and differ only in the
// type code, "05" or "06".
static int GroupRightRequest(ShareClass& s, const char* type, const tagGroupRightTable* right) {
  if (right == nullptr) return Fail(s, text::kFail, text::kBadArgument);
  TevoGroupRequest request{};
  protocol::SetField(request.GroupId, right->GroupId);
  protocol::SetField(request.ServiceDomain, right->ServiceDomain);
  protocol::SetField(request.ServiceName, right->ServiceName);
  protocol::SetField(request.ServiceType, right->ServiceType);
  request.RightKind = right->RightKind;
  return s.DoGroupRequest(type, &request);
}

int ShareClass::DoAddGroupRight(tagGroupRightTable* right) { return GroupRightRequest(*this, "05", right); }

int ShareClass::DoDelGroupRight(tagGroupRightTable* right) { return GroupRightRequest(*this, "06", right); }

int ShareClass::DoGetGroupInfo(const char* groupId, tagGroupTable* out) {
  TevoGroupRequest request{};
  protocol::SetField(request.GroupId, Or(groupId));
  if (DoGroupRequest("07", &request) != 1) return 0;
  if (out != nullptr) {
    *out = tagGroupTable{};
    // The length and table must match kGroups, which reads the same record from the list reply.
    if (!FirstRecord(*this, out, 130, protocol::comfmt_Group)) return Fail(*this, text::kFail, text::kBadReplyData);
  }
  return 1;
}

ListHandle ShareClass::GetGroupList() {
  TevoGroupRequest request{};
  // The request goes out zeroed apart from the password digest, so no group is singled out.
  if (DoGroupRequest("08", &request) != 1) return 0;
  return requests::MakeHandle(*this, requests::kGroupList);
}

int ShareClass::GetGroupListNum(ListHandle handle) { return requests::ListCount(*this, handle, kGroups); }

int ShareClass::GetGroupListInfo(ListHandle handle, int index, tagGroupTable* out) {
  return requests::ListRecord(*this, handle, index, out, kGroups);
}

// --- Online users ---

ListHandle ShareClass::GetOnLineUser() {
  // Sends no body, since the list takes no selection.
  if (requests::LocalRequest(*this, svc::kOnline, "01", {}, requests::NoteStyle::kAppFailed) != 1) return 0;
  return requests::MakeHandle(*this, requests::kOnlineList);
}

int ShareClass::GetOnLineNums(ListHandle handle) { return requests::ListCount(*this, handle, kOnline); }

int ShareClass::GetOnLineUserInfo(ListHandle handle, int index, tagManagerOnLine* out) {
  return requests::ListRecord(*this, handle, index, out, kOnline);
}

int ShareClass::DoReset(const char* sessionId) {
  std::string body(Or(sessionId));
  // The body is exactly 8 characters with no record conversion: "AB12" gets four blanks, and a
  // longer id is cut.
  body.resize(8, ' ');
  return requests::LocalRequest(*this, svc::kOnline, "02", body);
}

// --- PIN ---

int ShareClass::DoPinRequest(const char* type, tagPinRequest* request) {
  if (request == nullptr) return Fail(*this, text::kFail, text::kBadArgument);
  // The service name is limited to its first 16 characters before it is sent.
  const std::string name = std::string(text::kPinServiceName).substr(0, 16);
  return requests::LocalRequest(*this, name, Or(type), requests::Wire(request, protocol::comfmt_PinReq, 16));
}

int ShareClass::ChangePin(const char* oldPin, const char* newPin) {
  tagPinRequest request{};
  // Width and precision together give exactly 8 characters: "123" gets five blanks, "1234567890"
  // becomes "12345678".
  protocol::SetField(request.OldPin, session::Format("%-8.8s", Or(oldPin)));
  protocol::SetField(request.NewPin, session::Format("%-8.8s", Or(newPin)));
  return DoPinRequest("00", &request);
}

int ShareClass::ResetPin(const char* newPin) {
  tagPinRequest request{};
  // With no old PIN to give, the field is filled with eight blanks, the same width ChangePin
  // produces.
  protocol::SetField(request.OldPin, "        ");
  protocol::SetField(request.NewPin, session::Format("%-8.8s", Or(newPin)));
  return DoPinRequest("01", &request);
}

// --- Gate information ---

int ShareClass::DoGetGateInfo(tagGateInfoReply* out, char* resultCode) {
  // Cleared before the argument check, so a caller who passes a null out finds an empty code and
  // not an old one.
  if (resultCode != nullptr) resultCode[0] = '\0';
  if (out == nullptr || resultCode == nullptr) return Fail(*this, text::kFail, text::kBadGateInfoArg);
  *out = tagGateInfoReply{};
  const int ok = requests::LocalRequest(*this, svc::kOperatorManager, "18", {});
  // Copied before the result is tested, so the caller gets the code of a failed request too. The
  // caller's buffer must hold 5 bytes: at most 4 characters and the NUL.
  std::snprintf(resultCode, 5, "%s", m_strResultCode.c_str());
  if (ok != 1) return 0;
  // A reply under 9 bytes fails here although the request succeeded; resultCode then still holds
  // the code copied above, and out stays cleared.
  if (!FirstRecord(*this, out, 9, protocol::comfmt_GateInfo)) return Fail(*this, text::kFail, text::kBadReplyData);
  return 1;
}

}  // namespace tevo::client
