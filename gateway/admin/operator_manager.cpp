/*
 * Serves the operator-management requests: operators, their service rights and their file rights.
 * OperatorManager decodes the body and picks a handler by the type text. A handler that changes
 * something looks up the operator, checks the caller, gets the change accepted by the central
 * side, the business hall or both, and only then writes the tables. Lookups return shared records,
 * and writes search the table again by key, because other sessions may change it during a report.
 */
#include "gateway/admin/operator_manager.h"

#include <cstring>
#include <optional>
#include <vector>

#include "gateway/admin/admin_util.h"
#include "gateway/admin/central_report_texts.h"
#include "gateway/admin/file_pattern.h"
#include "gateway/admin/file_rights.h"
#include "gateway/admin/manager_steps.h"
#include "gateway/admin/rights_texts.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using protocol::SetField;
using store::USER_TABLE;
using store::USERRIGHTTABLE;
using store::FTP_RIGHT_TABLE;
using Oper = store::UserTable::Ptr;

// Bytes an operator request must have; a body of 224 bytes fails to decode.
constexpr std::size_t kOperRequestLen = 225;

bool IsLeader(const AdminContext& c) { return c.who.kind == UserKind::kGroupLeader; }
bool IsAdmin(const AdminContext& c) { return c.who.kind == UserKind::kAdministrator; }
bool IsOperator(const AdminContext& c) { return c.who.kind == UserKind::kOperator; }

// "8 bytes as sent": both sides padded to 8, compared exactly.
bool SameEight(std::string_view a, std::string_view b) { return Pad8(a) == Pad8(b); }

// The list reply of the records, as "F1" or "E7".
AdminResult ListOf(std::vector<unsigned char> data, const protocol::MsgType& type) {
  // ListReply builds the reply; its type is then replaced by the one the caller names.
  ServiceReply r = ListReply(std::move(data));
  r.type = type;
  return Reply1(std::move(r));
}

// The central-side report of an operator. It is built from a table record, so a changed password
// must be put into a copy of that record first, as ChangePassword does.
protocol::UserInfoRecord OperatorRecord(const AdminContext& c, std::string_view action,
                                        const USER_TABLE& op) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecOperator, action);
  CopyMemberFields(r, op);
  SetField(r.OperatorId, Text(op.OperatorId));
  SetField(r.UserId, Text(op.UserId));
  SetField(r.OperName, Text(op.OperName));
  r.StatusFlag = Blank(op.StatusFlag);
  return r;
}

// RightKind passes through Blank because a request may leave it NUL, and the stored right keeps
// that NUL.
protocol::UserInfoRecord RightRecord(const AdminContext& c, std::string_view action,
                                     const USERRIGHTTABLE& right) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecOperatorRight, action);
  SetField(r.OperatorId, Text(right.OperatorId));
  SetField(r.UserId, Text(right.UserId));
  CopyServiceFields(r, right);
  SetField(r.RightAttr, Text(right.RightAttr));
  r.RightKind = Blank(right.RightKind);
  return r;
}

// A file right holds only its owner, so the operator's group has to be passed in separately to
// fill UserId.
protocol::UserInfoRecord FileRightRecord(const AdminContext& c, std::string_view action,
                                         const FTP_RIGHT_TABLE& right, std::string_view group) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecOperatorFileRight, action);
  SetField(r.OperatorId, Text(right.OwnerId));
  SetField(r.UserId, group);
  SetField(r.MailBox, Text(right.MailBox));
  SetField(r.FileType, Text(right.FileType));
  SetField(r.FileOps, Text(right.FileOps));
  return r;
}

// The business-hall request naming the operator, from the session's user code.
protocol::YytRequest YytFor(const AdminContext& c, YytOp op, const USER_TABLE& oper) {
  protocol::YytRequest r = BlankYytRequest(c.siteCode, op);
  SetField(r.OperatorId, Text(oper.OperatorId));
  SetField(r.OperName, Text(oper.OperName));
  SetField(r.UnitName, Text(oper.UnitName));
  SetField(r.UserCode, c.who.userCode);
  return r;
}

// Adds the service and kind to a request made by YytFor. RightAttr is not sent to the business
// hall.
void PutRight(protocol::YytRequest& r, const USERRIGHTTABLE& right) {
  r.RightKind = Blank(right.RightKind);
  CopyServiceFields(r, right);
}

// Identity of a service right. RightAttr is left out on purpose of the key: two rights differing
// only there are the same right, so AddRight refuses the second and ChangeRight can find the
// stored one and replace its RightAttr.
bool SameRight(const USERRIGHTTABLE& a, const USERRIGHTTABLE& b) {
  return SameCode(Text(a.OperatorId), Text(b.OperatorId)) &&
         Text(a.ServiceDomain) == Text(b.ServiceDomain) && Text(a.ServiceName) == Text(b.ServiceName) &&
         Text(a.ServiceType) == Text(b.ServiceType) && a.RightKind == b.RightKind;
}

// Does a file right of the operator's group cover the new one? nullopt yes, else the
// refusal text.
std::optional<std::string> GroupFileCover(const AdminContext& c, std::string_view group,
                                          const FTP_RIGHT_TABLE& want) {
  // Separates two refusals: no group right reaches the mailbox, or some do but none suffices.
  bool mailboxSeen = false;
  std::string message;
  for (const auto& g : c.tables.groupFileRights.FindAll(
           [&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), group); })) {
    if (!MailboxApplies(*g, want)) continue;
    mailboxSeen = true;
    // One group right must allow both the operations and the file type. Two rights that each
    // satisfy one half do not add up to a cover.
    if (CheckFileOps(Text(g->FileOps), Text(want.FileOps), message) &&
        MatchFilePattern(TrimView(Text(g->FileType)), TrimView(Text(want.FileType))))
      return std::nullopt;
  }
  if (!mailboxSeen) return std::string(text::kNoFileOperation.note);
  return message;
}

// The request's operator, looked up; nullptr when unknown.
Oper FindOper(const AdminContext& c, std::string_view code) { return store::FindUser(c.tables.users, code); }

// The checks leader, exists (E004) and own group, in that order.
std::optional<ServiceReply> LeaderOwnOperator(const AdminContext& c, const Oper& oper) {
  // The order matters: oper is dereferenced only after the null check, and a caller who is no
  // leader gets the same refusal whether or not the operator exists.
  if (!IsLeader(c)) return Refuse(Reply::kNoRightOperator);
  if (oper == nullptr) return Refuse(Reply::kUserNotFound);
  // An operator's UserId holds its group's code, and a leader's userCode is that same code, so
  // this compares groups.
  if (!SameCode(Text(oper->UserId), c.who.userCode)) return Refuse(Reply::kNoRightOperator);
  return std::nullopt;
}

// --- the operations ---

AdminResult GetOperator(const AdminContext& c, const protocol::CliOperRequest& q) {
  // The lookup comes before the rights check, so an unknown code is answered with kUserMissing for
  // every kind of caller.
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (oper == nullptr) return Reply1(Refuse(Reply::kUserMissing));
  // The administrator reads any operator. Others must belong to the operator's group, and a caller
  // who is an operator may read only its own record.
  if (!IsAdmin(c)) {
    if (!SameCode(Text(oper->UserId), c.who.groupCode)) return Reply1(Refuse(Reply::kNoRightOperator));
    if (IsOperator(c) && !SameCode(Text(oper->OperatorId), c.who.userCode))
      return Reply1(Refuse(Reply::kNoRightOperator));
  }
  std::vector<unsigned char> data;
  AppendWire(data, oper.get(), store::USER_TABLE_LEN, protocol::comfmt_OperInfoOut.fields);
  AdminResult r = ListOf(std::move(data), protocol::msgtype::kListReply);
  // This reply sets both flags; ListRights sets blankTransId alone, and the other lists leave them
  // as ListReply made them.
  r.reply.blankTransId = r.reply.blankClientTransId = true;
  return r;
}

// Uses nothing from the request, which is why OperatorManager lets type "02" through with a short
// body.
AdminResult SiteRights(const AdminContext& c) {
  return ListOf(WireList(c.tables.siteRights.Snapshot(), 95, protocol::comfmt_SystemRightOut.fields),
                protocol::msgtype::kLocalReply);
}

// Adds an operator to the calling leader's own group. The record is filled before the checks but
// goes nowhere until they have passed.
AdminResult AddOperator(const AdminContext& c, const protocol::CliOperRequest& q) {
  USER_TABLE op{};
  CopyMemberFields(op, q);
  SetField(op.UserId, Text(q.UserId));
  SetField(op.OperatorId, Text(q.OperatorId));
  SetField(op.OperName, Text(q.OperName));
  op.StatusFlag = q.StatusFlag;
  if (!IsLeader(c) || !SameCode(Text(q.UserId), c.who.userCode)) return Reply1(Refuse(Reply::kNoRightOperator));
  // The code's form is checked before it is searched for, so a malformed code gets its own refusal
  // rather than a lookup result.
  switch (CheckNewCode(Text(q.OperatorId))) {
    case CodeCheck::kChinese: return Reply1(Refuse(Reply::kOperatorCodeHanzi));
    case CodeCheck::kInvalid: return Reply1(Refuse(text::kBadOperatorCode));
    case CodeCheck::kOk: break;
  }
  // Site, group and operator codes share one name space here: a new operator may not take the
  // site's code, a group's or another operator's.
  if (SameCode(Text(q.OperatorId), c.siteCode)) return Reply1(Refuse(Reply::kOperatorCodeIsSite));
  if (store::FindGroup(c.tables.groups, Text(q.OperatorId)) != nullptr ||
      FindOper(c, Text(q.OperatorId)) != nullptr)
    return Reply1(Refuse(Reply::kUserExists));
  if (auto refused = ReportChange(c, OperatorRecord(c, text::kActAdd, op))) return Reply1(*refused);
  const auto same = [&](const USER_TABLE& u) { return SameCode(Text(u.OperatorId), Text(op.OperatorId)); };
  // Another session may have added the same code during the report, after the check above. The
  // search and the insertion therefore share one hold of the lock, and the later request gets
  // kAddUserFailed.
  if (!AddHeadUnless(c.tables.users, op, same)) return Reply1(Refuse(Reply::kAddUserFailed));
  return Reply1(Ok());
}

// Every file right of the operator, removed without report or reply.
void RemoveOperatorFileRights(const AdminContext& c, std::string_view code) {
  c.tables.userFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); });
}

// Deletes in the order business hall, central side, tables. The tables are touched only when both
// have accepted.
AdminResult DeleteOperator(const AdminContext& c, const protocol::CliOperRequest& q) {
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  std::string err;
  // The reply pairs the code of kNoRightOperator with the text the relay returned in err.
  if (YytRelay(c.exchange, YytOp::kDelUser, YytFor(c, YytOp::kDelUser, *oper), err) < 0)
    return Reply1(Refuse(protocol::ReplyOf(Reply::kNoRightOperator).code, err));
  if (auto refused = ReportChange(c, OperatorRecord(c, text::kActDelete, *oper))) return Reply1(*refused);
  // One copy of the code serves the removals below and the reply, independent of the table record.
  const std::string code(Text(oper->OperatorId));
  RemoveOperatorFileRights(c, code);
  // False means the operator has left the table since the lookup, for instance through a second
  // delete request; its file rights are already removed by then.
  if (!c.tables.users.RemoveFirst([&](const USER_TABLE& u) { return SameCode(Text(u.OperatorId), code); }))
    return Reply1(Refuse(Reply::kDeleteUserFailed));
  c.tables.userRights.RemoveIf([&](const USERRIGHTTABLE& r) { return SameCode(Text(r.OperatorId), code); });
  // The second member names the operator whose session is to stop, with the padding trimmed: "AB12
  // " becomes "AB12".
  return AdminResult{Ok(), std::string(TrimView(code))};
}

AdminResult ListOperators(const AdminContext& c, const protocol::CliOperRequest& q) {
  if (IsOperator(c)) return Reply1(Refuse(Reply::kLeaderOnly));
  // A leader gets its own group whatever UserId the request names; the administrator chooses the
  // group through UserId. An unknown group gives an empty list, not a refusal.
  const std::string group = IsLeader(c) ? c.who.userCode : std::string(Text(q.UserId));
  const auto members = c.tables.users.FindAll([&](const USER_TABLE& u) { return SameCode(Text(u.UserId), group); });
  return ListOf(WireList(members, store::USER_TABLE_LEN, protocol::comfmt_OperInfoOut.fields),
                protocol::msgtype::kLocalReply);
}

// Only the operator itself can change its password; neither a leader nor the administrator can do
// so for it here.
AdminResult ChangePassword(const AdminContext& c, const protocol::CliOperRequest& q) {
  if (!SameCode(Text(q.OperatorId), c.who.userCode)) return Reply1(Refuse(Reply::kNoRightOperator));
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (oper == nullptr) return Reply1(Refuse(Reply::kUserNotFound));
  // All 32 bytes are compared as they stand, so letter case and padding count.
  if (std::memcmp(oper->Password, q.OldPassword, 32) != 0) return Reply1(Refuse(Reply::kOldPasswordWrong));
  // Works on a copy: the table's record is shared with other readers and must not be altered
  // outside UpdateFirst.
  USER_TABLE changed = *oper;
  SetField(changed.Password, Text(q.NewPassword));
  if (auto refused = ReportChange(c, OperatorRecord(c, text::kActChange, changed))) return Reply1(*refused);
  protocol::YytRequest y = YytFor(c, YytOp::kPassword, changed);
  SetField(y.Password, Text(q.NewPassword));
  std::string err;
  if (YytRelay(c.exchange, YytOp::kPassword, y, err) < 0)
    return Reply1(Refuse(protocol::ReplyOf(Reply::kNoRightOperator).code, err));
  const std::string code(Text(oper->OperatorId));
  // Writes the password alone instead of storing the copy, so changes made to the operator's other
  // fields in the meantime are kept.
  c.tables.users.UpdateFirst([&](const USER_TABLE& u) { return SameCode(Text(u.OperatorId), code); },
                             [&](USER_TABLE& u) { SetField(u.Password, Text(q.NewPassword)); });
  return Reply1(Ok());
}

// Operator and group codes come from the stored operator, not from the request. GroupCovers relies
// on this, since it takes UserId as the group whose rights count.
USERRIGHTTABLE RightOf(const protocol::CliOperRequest& q, const USER_TABLE& oper) {
  USERRIGHTTABLE r{};
  SetField(r.UserId, Text(oper.UserId));
  SetField(r.OperatorId, Text(oper.OperatorId));
  CopyServiceFields(r, q);
  SetField(r.RightAttr, Text(q.RightAttr));
  r.RightKind = q.RightKind;
  return r;
}

// Domain, name and kind must be equal; only the type has a wildcard. A group right with kAllTypes
// covers every type of that service, while one with a specific type covers that type alone.
bool GroupCovers(const AdminContext& c, const USERRIGHTTABLE& want) {
  return c.tables.groupRights.FindFirst([&](const store::GROUPRIGHTTABLE& g) {
    return SameCode(Text(g.GroupId), Text(want.UserId)) && Text(g.ServiceDomain) == Text(want.ServiceDomain) &&
           Text(g.ServiceName) == Text(want.ServiceName) && g.RightKind == want.RightKind &&
           (Text(g.ServiceType) == text::kAllTypes || Text(g.ServiceType) == Text(want.ServiceType));
  }) != nullptr;
}

// A business-hall relay's outcome as the reply.
AdminResult RelayReply(const AdminContext& c, YytOp op, const USER_TABLE& oper, const USERRIGHTTABLE& right) {
  protocol::YytRequest y = YytFor(c, op, oper);
  PutRight(y, right);
  // Only an added right sends the operator's password digest along; a deletion goes without it.
  if (op == YytOp::kAddRight) SetField(y.Password, Text(oper.Password));
  std::string err;
  if (YytRelay(c.exchange, op, y, err) < 0)
    return Reply1(Refuse(protocol::ReplyOf(Reply::kNoRightOperator).code, err));
  return Reply1(Ok());
}

// A leader can grant only what its group holds. The right then goes one of two ways: to the
// business hall, or to the central side and the local table.
AdminResult AddRight(const AdminContext& c, const protocol::CliOperRequest& q) {
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  const USERRIGHTTABLE right = RightOf(q, *oper);
  if (!GroupCovers(c, right)) return Reply1(Refuse(Reply::kNoRightOperator));
  // A business-hall right is kept out of the local table and is not reported to the central side;
  // ListRights fetches such rights from the hall. Without an isYytRight function every right takes
  // the local way.
  if (c.isYytRight && c.isYytRight(right)) return RelayReply(c, YytOp::kAddRight, *oper, right);
  if (auto refused = ReportChange(c, RightRecord(c, text::kActAdd, right))) return Reply1(*refused);
  // Duplicates are detected here, after the report, under the same lock hold that inserts the
  // right.
  if (!AddHeadUnless(c.tables.userRights, right, [&](const USERRIGHTTABLE& r) { return SameRight(r, right); }))
    return Reply1(Refuse(Reply::kRightExists));
  return Reply1(Ok());
}

// Unlike AddRight, this does not ask whether the group still covers the right, so a leader can
// withdraw one its group has since lost.
AdminResult DeleteRight(const AdminContext& c, const protocol::CliOperRequest& q) {
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  const USERRIGHTTABLE right = RightOf(q, *oper);
  if (c.isYytRight && c.isYytRight(right)) return RelayReply(c, YytOp::kDelRight, *oper, right);
  if (auto refused = ReportChange(c, RightRecord(c, text::kActDelete, right))) return Reply1(*refused);
  if (!c.tables.userRights.RemoveFirst([&](const USERRIGHTTABLE& r) { return SameRight(r, right); }))
    return Reply1(Refuse(Reply::kRightMissing));
  return Reply1(Ok());
}

// Lists the business hall's rights first, then those of the local table, as records of one format.
AdminResult ListRights(const AdminContext& c, const protocol::CliOperRequest& q) {
  // An operator asking for another code is refused before the lookup, so it does not learn whether
  // that code exists.
  if (IsOperator(c) && !SameEight(Text(q.OperatorId), c.who.userCode))
    return Reply1(Refuse(Reply::kNoRightOperator));
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (oper == nullptr) return Reply1(Refuse(Reply::kUserMissing));
  // A group leader reads the rights of its own operators only.
  if (IsLeader(c) && !SameCode(Text(oper->UserId), c.who.userCode)) return Reply1(Refuse(Reply::kNoRightOperator));
  std::vector<unsigned char> data;
  std::vector<protocol::YytAnswer> hall;
  std::string err;
  if (YytRelay(c.exchange, YytOp::kQuery, YytFor(c, YytOp::kQuery, *oper), err, &hall) < 0) {
    // A failed query does not fail the request. Answers already received are dropped, the failure
    // is logged if a log is set, and the list holds the local rights only.
    hall.clear();
    if (c.log) {
      c.log(FillFormat(report_text::kQueryWsyytFailLog, {std::string(TrimView(Text(oper->OperatorId))), err}));
    }
  }
  for (const protocol::YytAnswer& a : hall) {
    // The hall's answer supplies service and kind; the operator comes from the lookup, and UserId
    // and RightAttr stay zeroed.
    USERRIGHTTABLE r{};
    SetField(r.OperatorId, Text(oper->OperatorId));
    CopyServiceFields(r, a);
    r.RightKind = a.RightKind;
    AppendWire(data, &r, store::USERRIGHTTABLE_LEN, protocol::comfmt_UserRightOut.fields);
  }
  const std::string code(Text(oper->OperatorId));
  for (const auto& r : c.tables.userRights.FindAll(
           [&](const USERRIGHTTABLE& r) { return SameCode(Text(r.OperatorId), code); }))
    AppendWire(data, r.get(), store::USERRIGHTTABLE_LEN, protocol::comfmt_UserRightOut.fields);
  AdminResult r = ListOf(std::move(data), protocol::msgtype::kListReply);
  r.reply.blankTransId = true;
  return r;
}

// Changes RightAttr only. The other request fields select the stored right, so moving a right to
// another service takes a delete and an add.
AdminResult ChangeRight(const AdminContext& c, const protocol::CliOperRequest& q) {
  const Oper oper = FindOper(c, Text(q.OperatorId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  const USERRIGHTTABLE right = RightOf(q, *oper);
  const auto match = [&](const USERRIGHTTABLE& r) { return SameRight(r, right); };
  if (c.tables.userRights.FindFirst(match) == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = ReportChange(c, RightRecord(c, text::kActChange, right))) return Reply1(*refused);
  // Searches again with the same match, since the right may have been removed during the report.
  if (!c.tables.userRights.UpdateFirst(match, [&](USERRIGHTTABLE& r) { SetField(r.RightAttr, Text(q.RightAttr)); }))
    return Reply1(Refuse(Reply::kRightMissing));
  return Reply1(Ok());
}

// --- file rights ---

AdminResult ListFileRights(const AdminContext& c, const protocol::CliOperRequest& q) {
  if (IsOperator(c) && !SameEight(Text(q.OperatorId), c.who.userCode))
    return Reply1(Refuse(Reply::kNoRightOperator));
  std::vector<store::FileRightTable::Ptr> rights;
  // The text that stands for every mailbox stands here, in the operator field, for every operator
  // of the leader's group.
  if (TrimView(Text(q.OperatorId)) == text::kAllMailboxes) {
    if (!IsLeader(c)) return Reply1(Refuse(Reply::kOperatorNoSuchRight));
    // Collects rights operator by operator, so the list is grouped by owner. An operator without
    // file rights adds nothing.
    for (const auto& u : c.tables.users.FindAll([&](const USER_TABLE& u) { return SameCode(Text(u.UserId), c.who.userCode); })) {
      const std::string code(Text(u->OperatorId));
      for (auto& r : c.tables.userFileRights.FindAll([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); }))
        rights.push_back(std::move(r));
    }
  } else {
    const Oper oper = FindOper(c, Text(q.OperatorId));
    if (oper == nullptr) return Reply1(Refuse(Reply::kUserMissing));
    if (IsLeader(c) && !SameCode(Text(oper->UserId), c.who.userCode)) return Reply1(Refuse(Reply::kNoRightOperator));
    const std::string code(Text(oper->OperatorId));
    rights = c.tables.userFileRights.FindAll([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); });
  }
  return ListOf(FileRightList(rights), protocol::msgtype::kListReply);
}

AdminResult AddFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  const Oper oper = FindOper(c, Text(want.OwnerId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  const std::string group(Text(oper->UserId));
  // The group must cover the new right before the operator's own table is searched for a
  // duplicate. The refusal carries the cover check's text under the code of kNoRightOperator.
  if (auto message = GroupFileCover(c, group, want))
    return Reply1(Refuse(protocol::ReplyOf(Reply::kNoRightOperator).code, *message));
  return AddFileRightIn(c, c.tables.userFileRights, want, Reply::kRightExists,
                        FileRightRecord(c, text::kActAdd, want, group));
}

AdminResult DeleteFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  const Oper oper = FindOper(c, Text(want.OwnerId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  // The report is built from the stored right, not from the request's copy of it.
  return DeleteFileRightIn(c, c.tables.userFileRights, want, [&](const FTP_RIGHT_TABLE& found) {
    return FileRightRecord(c, text::kActDelete, found, Text(oper->UserId));
  });
}

// Takes the new record by value because its owner is overwritten below. Both the operator lookup
// and the leader check go by the old record's owner.
AdminResult ChangeFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& old, FTP_RIGHT_TABLE now) {
  const Oper oper = FindOper(c, Text(old.OwnerId));
  if (auto refused = LeaderOwnOperator(c, oper)) return Reply1(*refused);
  const std::string group(Text(oper->UserId));
  SetField(now.OwnerId, Text(old.OwnerId));  // a change keeps the right with its operator
  // Only the new right needs the group's cover; the old one may have lost it and can still be
  // changed.
  if (auto message = GroupFileCover(c, group, now))
    return Reply1(Refuse(protocol::ReplyOf(Reply::kNoRightOperator).code, *message));
  return ChangeFileRightIn(c, c.tables.userFileRights, old, now, FileRightRecord(c, text::kActChange, now, group));
}

}  // namespace

// Entry point of the operator services. File-right changes have a body layout of their own and are
// split off first; the other types share one request record.
AdminResult OperatorManager(const AdminContext& c, const protocol::RequestHead& head,
                            std::span<const unsigned char> body) {
  const std::string_view type = protocol::FieldText(head.ServiceType);
  if (IsOneOf(type, {"14", "15", "16"})) {
    FTP_RIGHT_TABLE first{}, second{};
    // Only "16" needs the second record; "14" and "15" leave it zeroed and unused.
    if (!FileRightsFromWire(body, type == "16", first, second)) return Reply1(Refuse(Reply::kBadDataSize));
    if (type == "14") return AddFileRight(c, first);
    if (type == "15") return DeleteFileRight(c, first);
    return ChangeFileRight(c, first, second);
  }
  // Unknown types are refused before the body is decoded: "05" with an empty body gets
  // kBadBusinessType, not kBadDataSize.
  if (!IsOneOf(type, {"00", "02", "03", "04", "07", "08", "09", "10", "11", "12", "13"})) return Reply1(Refuse(Reply::kBadBusinessType));
  protocol::CliOperRequest q{};
  if (!FromWire(&q, body, 0, kOperRequestLen, protocol::comfmt_OperReqIn.fields)) {
    if (type != "02") return Reply1(Refuse(Reply::kBadDataSize));
  }
  if (type == "00") return GetOperator(c, q);
  if (type == "02") return SiteRights(c);
  if (type == "03") return AddOperator(c, q);
  if (type == "04") return DeleteOperator(c, q);
  if (type == "07") return ListOperators(c, q);
  if (type == "08") return ChangePassword(c, q);
  if (type == "09") return AddRight(c, q);
  if (type == "10") return DeleteRight(c, q);
  if (type == "11") return ListRights(c, q);
  if (type == "12") return ChangeRight(c, q);
  // Only "13" is left at this point. A type added to the list above without its own branch would
  // end up here too.
  return ListFileRights(c, q);
}

}  // namespace tevo::gateway::admin
