#include "gateway/admin/group_manager.h"

#include <vector>

#include "gateway/admin/admin_util.h"
#include "gateway/admin/manager_steps.h"
#include "gateway/admin/rights_texts.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using protocol::SetField;
using store::FTP_RIGHT_TABLE;
using store::GROUPRIGHTTABLE;
using store::GROUPTABLE;
using store::USER_TABLE;
using store::USERRIGHTTABLE;
using Group = store::GroupTable::Ptr;

constexpr std::size_t kGroupRequestLen = 197;

AdminResult ListOf(std::vector<unsigned char> data) {
  return Reply1(ListReply(std::move(data)));
}

protocol::UserInfoRecord GroupRecord(const AdminContext& c, std::string_view action, const GROUPTABLE& g) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroup, action);
  CopyMemberFields(r, g);
  SetField(r.Address, Text(g.IpAddress));
  SetField(r.UserId, Text(g.GroupId));
  SetField(r.OperName, Text(g.LeaderName));
  r.StatusFlag = Blank(g.StatusFlag);
  return r;
}

protocol::UserInfoRecord GroupRightRecord(const AdminContext& c, std::string_view action,
                                          const GROUPRIGHTTABLE& g) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroupRight, action);
  SetField(r.UserId, Text(g.GroupId));
  CopyServiceFields(r, g);
  r.RightKind = Blank(g.RightKind);
  return r;
}

protocol::UserInfoRecord GroupFileRecord(const AdminContext& c, std::string_view action,
                                         const FTP_RIGHT_TABLE& f) {
  protocol::UserInfoRecord r = BlankUserInfo(c.siteCode, text::kRecGroupFileRight, action);
  SetField(r.UserId, Text(f.OwnerId));
  SetField(r.MailBox, Text(f.MailBox));
  SetField(r.FileType, Text(f.FileType));
  SetField(r.FileOps, Text(f.FileOps));
  return r;
}

GROUPTABLE GroupOf(const protocol::TevoGroupRequest& q) {
  GROUPTABLE g{};
  CopyMemberFields(g, q);
  SetField(g.IpAddress, Text(q.IpAddress));
  SetField(g.GroupId, Text(q.GroupId));
  SetField(g.LeaderName, Text(q.LeaderName));
  g.StatusFlag = q.StatusFlag;
  return g;
}

GROUPRIGHTTABLE RightOf(const protocol::TevoGroupRequest& q, std::string_view group) {
  GROUPRIGHTTABLE r{};
  SetField(r.GroupId, group);
  CopyServiceFields(r, q);
  r.RightKind = q.RightKind;
  return r;
}

bool SameDomainNameKind(const GROUPRIGHTTABLE& a, const GROUPRIGHTTABLE& b) {
  return SameCode(Text(a.GroupId), Text(b.GroupId)) && Text(a.ServiceDomain) == Text(b.ServiceDomain) &&
         Text(a.ServiceName) == Text(b.ServiceName) && a.RightKind == b.RightKind;
}

bool OfGroup(std::string_view code, std::string_view group) { return SameCode(code, group); }

// Every file right of the group's operators.
void RemoveMemberFileRights(store::TableSet& tables, std::string_view group) {
  for (const auto& u : tables.users.FindAll([&](const USER_TABLE& u) { return OfGroup(Text(u.UserId), group); })) {
    const std::string code(Text(u->OperatorId));
    tables.userFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return SameCode(Text(r.OwnerId), code); });
  }
}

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
  if (auto refused = ReportChange(c, GroupRecord(c, text::kActAdd, g))) return Reply1(*refused);
  const auto same = [&](const GROUPTABLE& x) { return SameCode(Text(x.GroupId), Text(g.GroupId)); };
  if (!AddHeadUnless(c.tables.groups, g, same)) return Reply1(Refuse(Reply::kAddGroupFailed));
  return Reply1(Ok());
}

AdminResult DeleteGroup(const AdminContext& c, const Group& group) {
  if (auto refused = ReportChange(c, GroupRecord(c, text::kActDelete, *group))) return Reply1(*refused);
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
  if (auto refused = ReportChange(c, GroupRecord(c, text::kActChange, now))) return Reply1(*refused);
  const std::string code(Text(group->GroupId));
  if (!c.tables.groups.UpdateFirst([&](const GROUPTABLE& g) { return OfGroup(Text(g.GroupId), code); },
                                   [&](GROUPTABLE& g) { g = now; }))
    return Reply1(Refuse(Reply::kGroupMissing));
  return Reply1(Ok());
}

AdminResult ListGroupRights(const AdminContext& c, const Group& group) {
  const std::string code(Text(group->GroupId));
  const auto rights = c.tables.groupRights.FindAll([&](const GROUPRIGHTTABLE& r) { return OfGroup(Text(r.GroupId), code); });
  return ListOf(WireList(rights, store::GROUPRIGHTTABLE_LEN, protocol::comfmt_GroupRightOut.fields));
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
  if (auto refused = ReportChange(c, GroupRightRecord(c, text::kActAdd, want))) return Reply1(*refused);
  c.tables.groupRights.AddTail(want);
  return Reply1(Ok());
}

AdminResult DeleteGroupRight(const AdminContext& c, const GROUPRIGHTTABLE& want) {
  const auto exact = [&](const GROUPRIGHTTABLE& r) {
    return SameDomainNameKind(r, want) && Text(r.ServiceType) == Text(want.ServiceType);
  };
  if (c.tables.groupRights.FindFirst(exact) == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = ReportChange(c, GroupRightRecord(c, text::kActDelete, want))) return Reply1(*refused);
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
  return ListOf(WireList(c.tables.groups.Snapshot(), store::GROUPTABLE_LEN, protocol::comfmt_GroupOut.fields));
}

AdminResult ListGroupFileRights(const AdminContext& c, const Group& group) {
  const std::string code(Text(group->GroupId));
  return ListOf(FileRightList(
      c.tables.groupFileRights.FindAll([&](const FTP_RIGHT_TABLE& r) { return OfGroup(Text(r.OwnerId), code); })));
}

AdminResult AddGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  return AddFileRightIn(c, c.tables.groupFileRights, want, Reply::kGroupRightExists,
                        GroupFileRecord(c, text::kActAdd, want));
}

AdminResult DeleteGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& want) {
  AdminResult r = DeleteFileRightIn(c, c.tables.groupFileRights, want, [&](const FTP_RIGHT_TABLE& found) {
    return GroupFileRecord(c, text::kActDelete, found);
  });
  if (!r.reply.ok()) return r;
  // The group's file rights are its operators' ceiling: theirs go too.
  RemoveMemberFileRights(c.tables, Text(want.OwnerId));
  return r;
}

AdminResult ChangeGroupFileRight(const AdminContext& c, const FTP_RIGHT_TABLE& old, FTP_RIGHT_TABLE now) {
  SetField(now.OwnerId, Text(old.OwnerId));
  return ChangeFileRightIn(c, c.tables.groupFileRights, old, now, GroupFileRecord(c, text::kActChange, now));
}

}  // namespace

void RemoveGroupFileRights(store::TableSet& tables, std::string_view groupCode) {
  tables.groupFileRights.RemoveIf([&](const FTP_RIGHT_TABLE& r) { return OfGroup(Text(r.OwnerId), groupCode); });
  RemoveMemberFileRights(tables, groupCode);
}

AdminResult GroupManager(const AdminContext& c, const protocol::RequestHead& head,
                         std::span<const unsigned char> body) {
  const std::string_view type = protocol::FieldText(head.ServiceType);
  if (type == "08") return ListGroups(c);
  if (IsOneOf(type, {"10", "11", "12"})) {
    FTP_RIGHT_TABLE first{}, second{};
    if (!FileRightsFromWire(body, type == "12", first, second)) return Reply1(Refuse(Reply::kBadDataSize));
    if (store::FindGroup(c.tables.groups, Text(first.OwnerId)) == nullptr) return Reply1(Refuse(Reply::kGroupMissing));
    if (type == "10") return AddGroupFileRight(c, first);
    if (type == "11") return DeleteGroupFileRight(c, first);
    return ChangeGroupFileRight(c, first, second);
  }
  if (!IsOneOf(type, {"00", "01", "02", "03", "04", "05", "06", "09"})) return Reply1(Refuse(Reply::kBadBusinessType));
  protocol::TevoGroupRequest q{};
  if (!FromWire(&q, body, 0, kGroupRequestLen, protocol::comfmt_GroupReqIn.fields))
    return Reply1(Refuse(Reply::kBadDataSize));
  if (type == "00") return AddGroup(c, q);
  const Group group = store::FindGroup(c.tables.groups, Text(q.GroupId));
  if (group == nullptr) return Reply1(Refuse(Reply::kGroupMissing));
  if (type == "01") return DeleteGroup(c, group);
  if (type == "02") {
    GROUPTABLE now = *group;
    SetField(now.Password, Text(q.Password));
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
