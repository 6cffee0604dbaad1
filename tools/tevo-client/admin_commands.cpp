// The administration verbs of tevo-client.
#include "tools/tevo-client/admin_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/gbk.h"

namespace tevo::tools::client {
namespace {

using tevo::client::ListHandle;
using tevo::client::ShareClass;

std::string Console(const char* gbk) {
  std::string s(gbk);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return platform::GbkToConsole(s);
}

// An argument in the gateway's code page; false (reported) when it does not convert.
bool Gbk(const std::string& arg, std::string& out) {
  if (platform::ConsoleToGbk(arg, out)) return true;
  std::fprintf(stderr, "tevo-client: %s does not convert to GBK\n", arg.c_str());
  return false;
}

bool Args(const Options& o, std::size_t min, std::size_t max, const char* usage) {
  if (o.args.size() >= min && o.args.size() <= max) return true;
  std::fprintf(stderr, "tevo-client: usage: %s %s\n", o.command.c_str(), usage);
  return false;
}

// A line of standard input without its line end; false at the end of input.
bool StdinLine(std::string& out) {
  if (!std::getline(std::cin, out)) return false;
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// The new password: TEVO_NEW_PASSWORD, or a line of standard input with --new-password-stdin.
bool NewPassword(const Options& o, std::string& out) {
  if (o.newPasswordStdin) {
    if (StdinLine(out)) return true;
  } else if (const char* env = std::getenv("TEVO_NEW_PASSWORD")) {
    out = env;
    return true;
  }
  std::fprintf(stderr, "tevo-client: no new password (set TEVO_NEW_PASSWORD or use --new-password-stdin)\n");
  return false;
}

template <std::size_t N>
void Put(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

int Done(ShareClass& s, int ok, const char* what) {
  if (ok != 1) return Failed(s, what);
  std::printf("ok\n");
  return 0;
}

int CmdGroups(ShareClass& s, const Options&) {
  const ListHandle h = s.GetGroupList();
  if (h == 0) return Failed(s, "group list");
  const int n = s.GetGroupListNum(h);
  for (int i = 0; i < n; ++i) {
    tevo::client::tagGroupTable g{};
    if (s.GetGroupListInfo(h, i, &g) < 0) return Failed(s, "group list");
    std::printf("%-8s %-10s %-15s %s\n", Console(g.GroupId).c_str(), Console(g.LeaderName).c_str(),
                Console(g.IpAddress).c_str(), Console(g.UnitName).c_str());
  }
  return 0;
}

int CmdGroupAdd(ShareClass& s, const Options& o) {
  std::string code, name, unit, password;
  if (!Args(o, 2, 2, "CODE NAME") || !Gbk(o.args[0], code) || !Gbk(o.args[1], name) || !Gbk(o.unit, unit) ||
      !NewPassword(o, password))
    return 2;
  tevo::client::tagGroupTable g{};
  Put(g.UnitName, unit);
  Put(g.GroupId, code);
  Put(g.LeaderName, name);
  Put(g.Password, password);
  g.StatusFlag = '0';
  const int ok = s.DoAddGroup(&g);
  std::fill(password.begin(), password.end(), '\0');
  return Done(s, ok, "group-add");
}

int CmdGroupDel(ShareClass& s, const Options& o) {
  std::string code;
  if (!Args(o, 1, 1, "CODE") || !Gbk(o.args[0], code)) return 2;
  return Done(s, s.DoDelGroup(code.c_str()), "group-del");
}

int CmdGroupRights(ShareClass& s, const Options& o) {
  std::string code;
  if (!Args(o, 1, 1, "CODE") || !Gbk(o.args[0], code)) return 2;
  const ListHandle h = s.GetGroupRight(code.c_str());
  if (h == 0) return Failed(s, "group-rights");
  const int n = s.GetGroupRightNum(h);
  for (int i = 0; i < n; ++i) {
    tevo::client::tagGroupRightTable r{};
    if (s.GetGroupRightInfo(h, i, &r) < 0) return Failed(s, "group-rights");
    std::printf("%-16s %-16s %-2s %c\n", Console(r.ServiceDomain).c_str(), Console(r.ServiceName).c_str(),
                Console(r.ServiceType).c_str(), r.RightKind);
  }
  return 0;
}

// CODE DOMAIN NAME TYPE of a group right.
int GroupRight(ShareClass& s, const Options& o, bool grant) {
  std::string f[4];
  if (!Args(o, 4, 4, "CODE DOMAIN NAME TYPE")) return 2;
  for (int i = 0; i < 4; ++i)
    if (!Gbk(o.args[static_cast<std::size_t>(i)], f[i])) return 2;
  tevo::client::tagGroupRightTable r{};
  Put(r.GroupId, f[0]);
  Put(r.ServiceDomain, f[1]);
  Put(r.ServiceName, f[2]);
  Put(r.ServiceType, f[3]);
  r.RightKind = o.kind;
  return grant ? Done(s, s.DoAddGroupRight(&r), "group-grant") : Done(s, s.DoDelGroupRight(&r), "group-revoke");
}
int CmdGroupGrant(ShareClass& s, const Options& o) { return GroupRight(s, o, true); }
int CmdGroupRevoke(ShareClass& s, const Options& o) { return GroupRight(s, o, false); }

int CmdOperators(ShareClass& s, const Options& o) {
  std::string group;
  if (!Args(o, 0, 1, "[GROUP]") || (!o.args.empty() && !Gbk(o.args[0], group))) return 2;
  const ListHandle h = s.CliGetUserList(group.c_str());
  if (h == 0) return Failed(s, "operators");
  const int n = s.CliGetUserListNum(h);
  for (int i = 0; i < n; ++i) {
    tevo::client::CliOperInfo u{};
    if (s.CliGetUserListInfo(h, i, &u) < 0) return Failed(s, "operators");
    std::printf("%-8s %-8s %-10s %s\n", Console(u.OperatorId).c_str(), Console(u.UserId).c_str(),
                Console(u.OperName).c_str(), Console(u.UnitName).c_str());
  }
  return 0;
}

int CmdOperatorAdd(ShareClass& s, const Options& o) {
  std::string code, name, unit, password;
  if (!Args(o, 2, 2, "CODE NAME") || !Gbk(o.args[0], code) || !Gbk(o.args[1], name) || !Gbk(o.unit, unit) ||
      !NewPassword(o, password))
    return 2;
  tevo::client::CliOperInfo u{};
  Put(u.UnitName, unit);
  Put(u.UserId, s.m_strLoginName);  // a leader adds operators to its own group
  Put(u.OperatorId, code);
  Put(u.OperName, name);
  Put(u.Password, password);
  u.StatusFlag = '0';
  const int ok = s.CliAddOper(&u);
  std::fill(password.begin(), password.end(), '\0');
  return Done(s, ok, "operator-add");
}

int CmdOperatorDel(ShareClass& s, const Options& o) {
  std::string code;
  if (!Args(o, 1, 1, "CODE") || !Gbk(o.args[0], code)) return 2;
  return Done(s, s.CliDelOper(code.c_str()), "operator-del");
}

int CmdOperatorRights(ShareClass& s, const Options& o) {
  std::string code;
  if (!Args(o, 1, 1, "CODE") || !Gbk(o.args[0], code)) return 2;
  const ListHandle h = s.CliGetUserRight(code.c_str());
  if (h == 0) return Failed(s, "operator-rights");
  const int n = s.CliGetUserRightNum(h);
  for (int i = 0; i < n; ++i) {
    tevo::client::tagUserRightTable r{};
    if (s.CliGetUserRightInfo(h, i, &r) < 0) return Failed(s, "operator-rights");
    std::printf("%-16s %-16s %-2s %-3s %c\n", Console(r.ServiceDomain).c_str(), Console(r.ServiceName).c_str(),
                Console(r.ServiceType).c_str(), Console(r.RightAttr).c_str(), r.RightKind);
  }
  return 0;
}

int OperatorRight(ShareClass& s, const Options& o, bool grant) {
  std::string f[4];
  if (!Args(o, 4, 4, "CODE DOMAIN NAME TYPE")) return 2;
  for (int i = 0; i < 4; ++i)
    if (!Gbk(o.args[static_cast<std::size_t>(i)], f[i])) return 2;
  if (grant)
    return Done(s, s.CliAddOperRight(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), o.attr.c_str(), o.kind),
                "grant");
  return Done(s, s.CliDelOperRight(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), o.kind), "revoke");
}
int CmdGrant(ShareClass& s, const Options& o) { return OperatorRight(s, o, true); }
int CmdRevoke(ShareClass& s, const Options& o) { return OperatorRight(s, o, false); }

// Two lines of standard input: the old and the new secret.
bool OldAndNew(std::string& oldText, std::string& newText, const char* what) {
  if (StdinLine(oldText) && StdinLine(newText)) return true;
  std::fprintf(stderr, "tevo-client: give the old and the new %s on standard input, one a line\n", what);
  return false;
}

int CmdPasswd(ShareClass& s, const Options&) {
  std::string oldPw, newPw;
  if (!OldAndNew(oldPw, newPw, "password")) return 2;
  // A group leader's password is its group's; an operator's its own record's.
  const int ok = s.m_nUserType == 1 ? s.DoChangeGroupPass(s.m_strLoginName.c_str(), oldPw.c_str(), newPw.c_str())
                                    : s.CliChangeOperPass(s.m_strLoginName.c_str(), oldPw.c_str(), newPw.c_str());
  std::fill(oldPw.begin(), oldPw.end(), '\0');
  std::fill(newPw.begin(), newPw.end(), '\0');
  return Done(s, ok, "passwd");
}

int CmdChangePin(ShareClass& s, const Options&) {
  std::string oldPin, newPin;
  if (!OldAndNew(oldPin, newPin, "PIN")) return 2;
  const int ok = s.ChangePin(oldPin.c_str(), newPin.c_str());
  std::fill(oldPin.begin(), oldPin.end(), '\0');
  std::fill(newPin.begin(), newPin.end(), '\0');
  return Done(s, ok, "change-pin");
}

struct Verb {
  const char* name;
  AdminCommand run;
};
constexpr Verb kVerbs[] = {
    {"groups", CmdGroups},           {"group-add", CmdGroupAdd},         {"group-del", CmdGroupDel},
    {"group-rights", CmdGroupRights}, {"group-grant", CmdGroupGrant},     {"group-revoke", CmdGroupRevoke},
    {"operators", CmdOperators},     {"operator-add", CmdOperatorAdd},   {"operator-del", CmdOperatorDel},
    {"operator-rights", CmdOperatorRights}, {"grant", CmdGrant},         {"revoke", CmdRevoke},
    {"passwd", CmdPasswd},           {"change-pin", CmdChangePin},
};

}  // namespace

AdminCommand FindAdminCommand(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return v.run;
  return nullptr;
}

}  // namespace tevo::tools::client
