#include "gateway/admin/group_manager.h"

#include <optional>
#include <vector>

#include "gateway/admin/admin_util.h"
#include "gateway/admin/file_pattern.h"
#include "gateway/admin/rights_texts.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using store::FTP_RIGHT_TABLE;
using store::GROUPRIGHTTABLE;
using store::GROUPTABLE;
using store::USER_TABLE;
using store::USERRIGHTTABLE;
using Group = store::GroupTable::Ptr;

constexpr std::size_t kGroupRequestLen = 197;
constexpr std::size_t kFileRightLen = 70;

template <std::size_t N>
void Put(char (&field)[N], std::string_view value) {
  protocol::SetField(field, value.substr(0, N - 1));
}

AdminResult Reply1(ServiceReply r) { return AdminResult{std::move(r), {}}; }

AdminResult ListOf(std::vector<unsigned char> data) {
  return Reply1(ListReply(std::move(data)));
}

std::optional<ServiceReply> Report(const AdminContext& c, const protocol::UserInfoRecord& rec) {
  std::string err;
  if (TransUserInfoToSvr(c.exchange, rec, err) >= 0) return std::nullopt;
  return Refuse(protocol::ReplyOf(Reply::kCentralRefused).code, err);
}

char Blank(char c) { return c == '\0' ? ' ' : c; }

protocol::UserInfoRecord GroupRecord(const AdminContext& c, std::string_view action, const GROUPTABLE& g) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroup, action);
  Put(r.UnitName, Text(g.UnitName));
  Put(r.Address, Text(g.IpAddress));
  Put(r.UserId, Text(g.GroupId));
  Put(r.OperName, Text(g.LeaderName));
  Put(r.Password, Text(g.Password));
  Put(r.Extra1, Text(g.Extra1));
  Put(r.Extra2, Text(g.Extra2));
  Put(r.Extra3, Text(g.Extra3));
  r.StatusFlag = Blank(g.StatusFlag);
  return r;
}

protocol::UserInfoRecord GroupRightRecord(const AdminContext& c, std::string_view action,
                                          const GROUPRIGHTTABLE& g) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroupRight, action);
  Put(r.UserId, Text(g.GroupId));
  Put(r.ServiceDomain, Text(g.ServiceDomain));
  Put(r.ServiceName, Text(g.ServiceName));
  Put(r.ServiceType, Text(g.ServiceType));
  r.RightKind = Blank(g.RightKind);
  return r;
}

protocol::UserInfoRecord GroupFileRecord(const AdminContext& c, std::string_view action,
                                         const FTP_RIGHT_TABLE& f) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroupFileRight, action);
  Put(r.UserId, Text(f.OwnerId));
  Put(r.MailBox, Text(f.MailBox));
  Put(r.FileType, Text(f.FileType));
  Put(r.FileOps, Text(f.FileOps));
  return r;
}

GROUPTABLE GroupOf(const protocol::TevoGroupRequest& q) {
  GROUPTABLE g{};
  Put(g.UnitName, Text(q.UnitName));
  Put(g.IpAddress, Text(q.IpAddress));
  Put(g.GroupId, Text(q.GroupId));
  Put(g.LeaderName, Text(q.LeaderName));
  Put(g.Password, Text(q.Password));
  Put(g.Extra1, Text(q.Extra1));
  Put(g.Extra2, Text(q.Extra2));
  Put(g.Extra3, Text(q.Extra3));
  g.StatusFlag = q.StatusFlag;
  return g;
}

GROUPRIGHTTABLE RightOf(const protocol::TevoGroupRequest& q, std::string_view group) {
  GROUPRIGHTTABLE r{};
  Put(r.GroupId, group);
  Put(r.ServiceDomain, Text(q.ServiceDomain));
  Put(r.ServiceName, Text(q.ServiceName));
  Put(r.ServiceType, Text(q.ServiceType));
  r.RightKind = q.RightKind;
  return r;
}

bool SameDomainNameKind(const GROUPRIGHTTABLE& a, const GROUPRIGHTTABLE& b) {
  return SameCode(Text(a.GroupId), Text(b.GroupId)) && Text(a.ServiceDomain) == Text(b.ServiceDomain) &&
         Text(a.ServiceName) == Text(b.ServiceName) && a.RightKind == b.RightKind;
}

bool SameFileRight(const FTP_RIGHT_TABLE& a, const FTP_RIGHT_TABLE& b) {
  return SameCode(Text(a.OwnerId), Text(b.OwnerId)) &&
         TrimView(Text(a.MailBox)) == TrimView(Text(b.MailBox)) &&
         TrimView(Text(a.FileType)) == TrimView(Text(b.FileType)) && Text(a.FileOps) == Text(b.FileOps);
}

bool OfGroup(std::string_view code, std::string_view group) { return SameCode(code, group); }

// --- the operations ---

AdminResult AddGroup(const AdminContext& c, const protocol::TevoGroupRequest& q) {
  switch (CheckNewCode(Text(q.GroupId))) {
    case CodeCheck::kChinese: return Reply1(Refuse(Reply::kGroupCodeHanzi));
    case CodeCheck::kInvalid: return Reply1(Refuse(text::kBadGroupCode));
    case CodeCheck::kOk: break;
  }
  if (store::FindGroup(c.tables.groups, Text(q.GroupId)) != nullptr) return Reply1(Refuse(text::kGroupExists));
  if (store::FindUser(c.tables.users, Text(q.GroupId)) != nullptr) return Reply1(Refuse(Reply::kNameUsedByOperator));
  const GROUPTABLE g = GroupOf(q);
  if (auto refused = Report(c, GroupRecord(c, text::kActAdd, g))) return Reply1(*refused);
  const bool added = c.tables.groups.WithLock([&](store::GroupTable::Locked& groups) {
    for (const auto& x : groups.Snapshot())
      if (SameCode(Text(x->GroupId), Text(g.GroupId))) return false;
    return groups.AddHead(g) > 0;
  });
  if (!added) return Reply1(Refuse(Reply::kAddGroupFailed));
  return Reply1(Ok());
}

AdminResult DeleteGroup(const AdminContext& c, const Group& group) {
  if (auto refused = Report(c, GroupRecord(c, text::kActDelete, *group))) return Reply1(*refused);
  const std::string code(Text(group->GroupId));
  RemoveGroupFileRights(c.tables, code);
  if (!c.tables.groups.RemoveFirst([&](const GROUPTABLE& g) { return OfGroup(Text(g.GroupId), code); }))
    return Reply1(Refuse(Reply::kDeleteGroupFailed));
  c.tables.groupRights.RemoveIf([&](const GROUPRIGHTTABLE& r) { return OfGroup(Text(r.GroupId), code); });
  c.tables.userRights.RemoveIf([&](const USERRIGHTTABLE& r) { return OfGroup(Text(r.UserId), code); });
  c.tables.users.RemoveIf([&](const USER_TABLE& u) { return OfGroup(Text(u.UserId), code); });
  return AdminResult{Ok(), std::string(TrimView(code))};
}

AdminResult ChangeGroup(const AdminContext& c, const Group& group, const GROUPTABLE& now) {
  if (auto refused = Report(c, GroupRecord(c, text::kActChange, now))) return Reply1(*refused);
  const std::string code(Text(group->GroupId));
  if (!c.tables.groups.UpdateFirst([&](const GROUPTABLE& g) { return OfGroup(Text(g.GroupId), code); },
                                   [&](GROUPTABLE& g) { g = now; }))
    return Reply1(Refuse(Reply::kGroupMissing));
  return Reply1(Ok());
}

AdminResult ListGroupRights(const AdminContext& c, const Group& group) {
  const std::string code(Text(group->GroupId));
  std::vector<unsigned char> data;
  for (const auto& r : c.tables.groupRights.FindAll([&](const GROUPRIGHTTABLE& r) { return OfGroup(Text(r.GroupId), code); }))
    AppendWire(data, r.get(), store::GROUPRIGHTTABLE_LEN, protocol::comfmt_GroupRightOut.fields);
  return ListOf(std::move(data));
}

AdminResult AddGroupRight(const AdminContext& c, const GROUPRIGHTTABLE& want) {
  const bool all = Text(want.ServiceType) == text::kAllTypes;
  for (;;) {
    const auto same = c.tables.groupRights.FindAll([&](const GROUPRIGHTTABLE& r) { return SameDomainNameKind(r, want); });
    bool removed = false;
    for (const auto& r : same) {
      const std::string_view type = Text(r->ServiceType);
      if (type == text::kAllTypes || (!all && type == Text(want.ServiceType))) return Reply1(Refuse(Reply::kGroupRightExists));
      if (all) {
        // A right for every type replaces the group's rights for single types at once.
        c.tables.groupRights.RemoveFirst([&](const GROUPRIGHTTABLE& x) { return &x == r.get(); });
        removed = true;
      }
    }
    if (!removed) break;
    if (c.saveGroupRights) c.saveGroupRights();
  }
  if (auto refused = Report(c, GroupRightRecord(c, text::kActAdd, want))) return Reply1(*refused);
  c.tables.groupRights.AddTail(want);
  return Reply1(Ok());
}

AdminResult DeleteGroupRight(const AdminContext& c, const GROUPRIGHTTABLE& want) {
  const auto exact = [&](const GROUPRIGHTTABLE& r) {
    return SameDomainNameKind(r, want) && Text(r.ServiceType) == Text(want.ServiceType);
  };
  if (c.tables.groupRights.FindFirst(exact) == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = Report(c, GroupRightRecord(c, text::kActDelete, want))) return Reply1(*refused);
  if (!c.tables.groupRights.RemoveFirst(exact)) return Reply1(Refuse(Reply::kRightMissing));
  // The operator rights the group right covered go with it.
  const bool all = Text(want.ServiceType) == text::kAllTypes;
  c.tables.userRights.RemoveIf([&](const USERRIGHTTABLE& r) {
    return SameCode(Text(r.UserId), Text(want.GroupId)) && Text(r.ServiceDomain) == Text(want.ServiceDomain) &&
           Text(r.ServiceName) == Text(want.ServiceName) && r.RightKind == want.RightKind &&
           (all || Text(r.ServiceType) == Text(want.ServiceType));
  });
  return Reply1(Ok());
}

AdminResult ListGroups(const AdminContext& c) {
  std::vector<unsigned char> data;
  for (const auto& g : c.tables.groups.Snapshot())
    AppendWire(data, g.get(), store::GROUPTABLE_LEN, protocol::comfmt_GroupOut.fields);
  return ListOf(std::move(data));
}

AdminResult ListGroupFileRights(const AdminContext& c, const Group& group) {
  const std::string code(Text(group->GroupId));
  std::vector<unsigned char> data;
  for (const auto& r : c.tables.groupFileRights.FindAll([&](const FTP_RIGHT_TABLE& r) { return OfGroup(Text(r.OwnerId), code); }))
    AppendWire(data, r.get(), kFileRightLen, protocol::comfmt_FileRightOut.fields);
  return ListOf(std::move(data));
}

AdminResult AddGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  const auto covers = [&](const FTP_RIGHT_TABLE& r) {
    const std::string_view box = TrimView(Text(r.MailBox));
    return SameCode(Text(r.OwnerId), Text(want.OwnerId)) &&
           (box == text::kAllMailboxes || box == TrimView(Text(want.MailBox))) &&
           MatchFilePattern(TrimView(Text(r.FileType)), TrimView(Text(want.FileType)));
  };
  if (c.tables.groupFileRights.FindFirst(covers) != nullptr) return Reply1(Refuse(Reply::kGroupRightExists));
  if (auto refused = Report(c, GroupFileRecord(c, text::kActAdd, want))) return Reply1(*refused);
  c.tables.groupFileRights.AddTail(want);
  return Reply1(Ok());
}

AdminResult DeleteGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  const auto match = [&](const FTP_RIGHT_TABLE& r) { return SameFileRight(r, want); };
  const auto found = c.tables.groupFileRights.FindFirst(match);
  if (found == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = Report(c, GroupFileRecord(c, text::kActDelete, *found))) return Reply1(*refused);
  if (!c.tables.groupFileRights.RemoveFirst(match)) return Reply1(Refuse(Reply::kRightMissing));
  // The group's file rights are its operators' ceiling: theirs go too.
  const std::string group(Text(want.OwnerId));
  for (const auto& u : c.tables.users.FindAll([&](const USER_TABLE& u) { return OfGroup(Text(u.UserId), group); })) {
    const std::string code(Text(u->OperatorId));
    c.tables.userFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); });
  }
  return Reply1(Ok());
}

AdminResult ChangeGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& old, FTP_RIGHT_TABLE now) {
  Put(now.OwnerId, Text(old.OwnerId));
  const auto match = [&](const FTP_RIGHT_TABLE& r) { return SameFileRight(r, old); };
  if (c.tables.groupFileRights.FindFirst(match) == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = Report(c, GroupFileRecord(c, text::kActChange, now))) return Reply1(*refused);
  if (!c.tables.groupFileRights.UpdateFirst(match, [&](FTP_RIGHT_TABLE& r) { r = now; }))
    return Reply1(Refuse(Reply::kRightMissing));
  return Reply1(Ok());
}

}  // namespace

void RemoveGroupFileRights(store::TableSet& tables, std::string_view groupCode) {
  tables.groupFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return OfGroup(Text(r.OwnerId), groupCode); });
  for (const auto& u : tables.users.FindAll([&](const USER_TABLE& u) { return OfGroup(Text(u.UserId), groupCode); })) {
    const std::string code(Text(u->OperatorId));
    tables.userFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); });
  }
}

AdminResult GroupManager(const AdminContext& c, const protocol::RequestHead& head,
                         std::span<const unsigned char> body) {
  const std::string_view type = protocol::FieldText(head.ServiceType);
  if (type == "08") return ListGroups(c);
  if (type == "10" || type == "11" || type == "12") {
    FTP_RIGHT_TABLE first{}, second{};
    if (!FromWire(&first, body, 0, kFileRightLen, protocol::comfmt_FileRight))
      return Reply1(Refuse(Reply::kBadDataSize));
    if (type == "12" && !FromWire(&second, body, kFileRightLen, kFileRightLen, protocol::comfmt_FileRight))
      return Reply1(Refuse(Reply::kBadDataSize));
    if (store::FindGroup(c.tables.groups, Text(first.OwnerId)) == nullptr) return Reply1(Refuse(Reply::kGroupMissing));
    if (type == "10") return AddGroupFileRight(c, first);
    if (type == "11") return DeleteGroupFileRight(c, first);
    return ChangeGroupFileRight(c, first, second);
  }
  static constexpr std::string_view kTypes[] = {"00", "01", "02", "03", "04", "05", "06", "09"};
  bool known = false;
  for (std::string_view t : kTypes) known = known || t == type;
  if (!known) return Reply1(Refuse(Reply::kBadBusinessType));
  protocol::TevoGroupRequest q{};
  if (!FromWire(&q, body, 0, kGroupRequestLen, protocol::comfmt_GroupReqIn.fields))
    return Reply1(Refuse(Reply::kBadDataSize));
  if (type == "00") return AddGroup(c, q);
  const Group group = store::FindGroup(c.tables.groups, Text(q.GroupId));
  if (group == nullptr) return Reply1(Refuse(Reply::kGroupMissing));
  if (type == "01") return DeleteGroup(c, group);
  if (type == "02") {
    GROUPTABLE now = *group;
    Put(now.Password, Text(q.Password));
    return ChangeGroup(c, group, now);
  }
  if (type == "03") return ListGroupRights(c, group);
  if (type == "04") {
    GROUPTABLE now = GroupOf(q);
    return ChangeGroup(c, group, now);
  }
  if (type == "05") return AddGroupRight(c, RightOf(q, Text(group->GroupId)));
  if (type == "06") return DeleteGroupRight(c, RightOf(q, Text(group->GroupId)));
  return ListGroupFileRights(c, group);
}

}  // namespace tevo::gateway::admin
