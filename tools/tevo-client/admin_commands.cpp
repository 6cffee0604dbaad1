// The administration verbs of tevo-client.
#include "tools/tevo-client/admin_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/gbk.h"

namespace tevo::tools::client {
namespace {

using tevo::client::ListHandle;
using tevo::client::ShareClass;

// A fixed-width GBK field without its padding.
std::string Field(const char* gbk) {
  std::string s(gbk);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An argument in the gateway's code page (the check has made sure it converts).
std::string Gbk(const std::string& arg) {
  std::string out;
  platform::ConsoleToGbk(arg, out);
  return out;
}

// Between min and max arguments, each convertible to GBK.
std::string CheckArgs(const Options& o, std::size_t min, std::size_t max) {
  if (o.args.size() < min || o.args.size() > max)
    return o.command + (min == max ? " takes " + std::to_string(min) : " takes " + std::to_string(min) + " to " +
                                                                           std::to_string(max)) +
           " arguments, not " + std::to_string(o.args.size());
  return CheckGbk(o);
}

std::string CheckOne(const Options& o) { return CheckArgs(o, 1, 1); }
std::string CheckFour(const Options& o) { return CheckArgs(o, 4, 4); }
std::string CheckOptionalGroup(const Options& o) { return CheckArgs(o, 0, 1); }
// CODE NAME of a new group or operator, and its --unit.
std::string CheckNew(const Options& o) {
  std::string unit;
  if (!platform::ConsoleToGbk(o.unit, unit)) return "--unit " + o.unit + " does not convert to GBK";
  return CheckArgs(o, 2, 2);
}

template <std::size_t N>
void Put(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

// A change the gateway has made: "ok", or a JSON record naming it.
int Done(ShareClass& s, const Options& o, int ok) {
  if (ok != 1) return Failed(s, o.command.c_str());
  if (o.output.json) Record().Add("command", o.command).Add("result", "ok").Print(o.output);
  else std::printf("ok\n");
  return kExitDone;
}

int CmdGroups(ShareClass& s, const Options& o) {
  const ListHandle h = s.GetGroupList();
  if (h == 0) return Failed(s, "group list");
  const int n = s.GetGroupListNum(h);
  Table table({{"group", 8}, {"leader", 10}, {"address", 15}, {"unit", 0}});
  for (int i = 0; i < n; ++i) {
    tevo::client::tagGroupTable g{};
    if (s.GetGroupListInfo(h, i, &g) < 0) return Failed(s, "group list");
    table.Add({Field(g.GroupId), Field(g.LeaderName), Field(g.IpAddress), Field(g.UnitName)});
  }
  table.Print(o.output);
  return kExitDone;
}

int CmdGroupAdd(ShareClass& s, const Options& o) {
  tevo::client::tagGroupTable g{};
  Put(g.UnitName, Gbk(o.unit));
  Put(g.GroupId, Gbk(o.args[0]));
  Put(g.LeaderName, Gbk(o.args[1]));
  Put(g.Password, o.secrets.at(0));
  g.StatusFlag = '0';
  const int ok = s.DoAddGroup(&g);
  std::fill(std::begin(g.Password), std::end(g.Password), '\0');
  return Done(s, o, ok);
}

int CmdGroupDel(ShareClass& s, const Options& o) { return Done(s, o, s.DoDelGroup(Gbk(o.args[0]).c_str())); }

int CmdGroupRights(ShareClass& s, const Options& o) {
  const ListHandle h = s.GetGroupRight(Gbk(o.args[0]).c_str());
  if (h == 0) return Failed(s, "group-rights");
  const int n = s.GetGroupRightNum(h);
  Table table({{"domain", 16}, {"service", 16}, {"type", 2}, {"kind", 0}});
  for (int i = 0; i < n; ++i) {
    tevo::client::tagGroupRightTable r{};
    if (s.GetGroupRightInfo(h, i, &r) < 0) return Failed(s, "group-rights");
    table.Add({Field(r.ServiceDomain), Field(r.ServiceName), Field(r.ServiceType), std::string(1, r.RightKind)});
  }
  table.Print(o.output);
  return kExitDone;
}

// CODE DOMAIN NAME TYPE of a group right.
int GroupRight(ShareClass& s, const Options& o, bool grant) {
  tevo::client::tagGroupRightTable r{};
  Put(r.GroupId, Gbk(o.args[0]));
  Put(r.ServiceDomain, Gbk(o.args[1]));
  Put(r.ServiceName, Gbk(o.args[2]));
  Put(r.ServiceType, Gbk(o.args[3]));
  r.RightKind = o.kind;
  return Done(s, o, grant ? s.DoAddGroupRight(&r) : s.DoDelGroupRight(&r));
}
int CmdGroupGrant(ShareClass& s, const Options& o) { return GroupRight(s, o, true); }
int CmdGroupRevoke(ShareClass& s, const Options& o) { return GroupRight(s, o, false); }

int CmdOperators(ShareClass& s, const Options& o) {
  const std::string group = o.args.empty() ? std::string() : Gbk(o.args[0]);
  const ListHandle h = s.CliGetUserList(group.c_str());
  if (h == 0) return Failed(s, "operators");
  const int n = s.CliGetUserListNum(h);
  Table table({{"operator", 8}, {"group", 8}, {"name", 10}, {"unit", 0}});
  for (int i = 0; i < n; ++i) {
    tevo::client::CliOperInfo u{};
    if (s.CliGetUserListInfo(h, i, &u) < 0) return Failed(s, "operators");
    table.Add({Field(u.OperatorId), Field(u.UserId), Field(u.OperName), Field(u.UnitName)});
  }
  table.Print(o.output);
  return kExitDone;
}

int CmdOperatorAdd(ShareClass& s, const Options& o) {
  tevo::client::CliOperInfo u{};
  Put(u.UnitName, Gbk(o.unit));
  Put(u.UserId, s.m_strLoginName);  // a leader adds operators to its own group
  Put(u.OperatorId, Gbk(o.args[0]));
  Put(u.OperName, Gbk(o.args[1]));
  Put(u.Password, o.secrets.at(0));
  u.StatusFlag = '0';
  const int ok = s.CliAddOper(&u);
  std::fill(std::begin(u.Password), std::end(u.Password), '\0');
  return Done(s, o, ok);
}

int CmdOperatorDel(ShareClass& s, const Options& o) { return Done(s, o, s.CliDelOper(Gbk(o.args[0]).c_str())); }

int CmdOperatorRights(ShareClass& s, const Options& o) {
  const ListHandle h = s.CliGetUserRight(Gbk(o.args[0]).c_str());
  if (h == 0) return Failed(s, "operator-rights");
  const int n = s.CliGetUserRightNum(h);
  Table table({{"domain", 16}, {"service", 16}, {"type", 2}, {"attr", 3}, {"kind", 0}});
  for (int i = 0; i < n; ++i) {
    tevo::client::tagUserRightTable r{};
    if (s.CliGetUserRightInfo(h, i, &r) < 0) return Failed(s, "operator-rights");
    table.Add({Field(r.ServiceDomain), Field(r.ServiceName), Field(r.ServiceType), Field(r.RightAttr),
               std::string(1, r.RightKind)});
  }
  table.Print(o.output);
  return kExitDone;
}

int OperatorRight(ShareClass& s, const Options& o, bool grant) {
  const std::string code = Gbk(o.args[0]), domain = Gbk(o.args[1]), name = Gbk(o.args[2]), type = Gbk(o.args[3]);
  if (grant)
    return Done(s, o, s.CliAddOperRight(code.c_str(), domain.c_str(), name.c_str(), type.c_str(), o.attr.c_str(), o.kind));
  return Done(s, o, s.CliDelOperRight(code.c_str(), domain.c_str(), name.c_str(), type.c_str(), o.kind));
}
int CmdGrant(ShareClass& s, const Options& o) { return OperatorRight(s, o, true); }
int CmdRevoke(ShareClass& s, const Options& o) { return OperatorRight(s, o, false); }

int CmdPasswd(ShareClass& s, const Options& o) {
  const std::string& oldPw = o.secrets.at(0);
  const std::string& newPw = o.secrets.at(1);
  // A group leader's password is its group's; an operator's its own record's.
  const int ok = s.m_nUserType == 1 ? s.DoChangeGroupPass(s.m_strLoginName.c_str(), oldPw.c_str(), newPw.c_str())
                                    : s.CliChangeOperPass(s.m_strLoginName.c_str(), oldPw.c_str(), newPw.c_str());
  return Done(s, o, ok);
}

int CmdChangePin(ShareClass& s, const Options& o) {
  return Done(s, o, s.ChangePin(o.secrets.at(0).c_str(), o.secrets.at(1).c_str()));
}

constexpr Verb kVerbs[] = {
    {"groups", "", CheckNoArgs, CmdGroups},
    {"group-add", "CODE NAME", CheckNew, CmdGroupAdd, Secrets::kNewPassword},
    {"group-del", "CODE", CheckOne, CmdGroupDel},
    {"group-rights", "CODE", CheckOne, CmdGroupRights},
    {"group-grant", "CODE DOMAIN NAME TYPE", CheckFour, CmdGroupGrant},
    {"group-revoke", "CODE DOMAIN NAME TYPE", CheckFour, CmdGroupRevoke},
    {"operators", "[GROUP]", CheckOptionalGroup, CmdOperators},
    {"operator-add", "CODE NAME", CheckNew, CmdOperatorAdd, Secrets::kNewPassword},
    {"operator-del", "CODE", CheckOne, CmdOperatorDel},
    {"operator-rights", "CODE", CheckOne, CmdOperatorRights},
    {"grant", "CODE DOMAIN NAME TYPE", CheckFour, CmdGrant},
    {"revoke", "CODE DOMAIN NAME TYPE", CheckFour, CmdRevoke},
    {"passwd", "(old and new password on standard input)", CheckNoArgs, CmdPasswd, Secrets::kOldAndNew},
    {"change-pin", "(old and new PIN on standard input)", CheckNoArgs, CmdChangePin, Secrets::kOldAndNew},
};

}  // namespace

const Verb* FindAdminVerb(const std::string& name) { return FindVerb(kVerbs, name); }

}  // namespace tevo::tools::client
