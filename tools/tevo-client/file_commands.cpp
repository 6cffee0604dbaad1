// The file commands: AREA is a number 0..5 or the area's service name.
#include "tools/tevo-client/file_commands.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "protocol/ftp_records.h"
#include "tobrin/dbf_impl.h"

namespace tevo::tools::client {

using tevo::client::ListHandle;
using tevo::client::ShareClass;

namespace {


std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The area number of a number or service name; -1 when it names none.
int Area(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return text[0] - '0';
  for (int i = 0; i <= 5; ++i)
    if (strcasecmp(Trim(std::string(protocol::FtpServiceName(i))).c_str(), text.c_str()) == 0) return i;
  return -1;
}

// The arguments from first on as GBK (the check has made sure they convert).
std::vector<std::string> Gbk(const Options& o, std::size_t first) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < o.args.size(); ++i) {
    std::string g;
    platform::ConsoleToGbk(o.args[i], g);
    out.push_back(g);
  }
  return out;
}

// AREA and between min and max arguments in all; those from gbkFrom on convert to GBK.
std::string CheckArea(const Options& o, std::size_t min, std::size_t max, std::size_t gbkFrom) {
  if (o.args.size() < min || o.args.size() > max)
    return o.command + " takes " + std::to_string(min) + (min == max ? "" : " to " + std::to_string(max)) +
           " arguments, not " + std::to_string(o.args.size());
  if (Area(o.args[0]) < 0) return "unknown file area " + o.args[0] + " (0-5 or the area's service name)";
  return CheckGbk(o, gbkFrom);
}

// The local name of get: LOCAL, or the remote name's last part, which must be a plain
// file name; "" when there is none.
std::string LocalName(const Options& o) {
  if (o.args.size() == 3) return o.args[2];
  const std::string& remote = o.args[1];
  const std::size_t slash = remote.find_last_of("\\/");
  const std::string base = remote.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty() || base == "." || base == ".." || base.find(':') != std::string::npos) return "";
  return base;
}

std::string CheckLs(const Options& o) { return CheckArea(o, 1, 2, 1); }
std::string CheckGet(const Options& o) {
  std::string bad = CheckArea(o, 2, 3, 1);
  if (bad.empty() && LocalName(o).empty()) bad = "the remote name gives no local file name: give LOCAL";
  return bad;
}
std::string CheckPut(const Options& o) { return CheckArea(o, 3, 3, 2); }
std::string CheckMv(const Options& o) { return CheckArea(o, 3, 3, 1); }
std::string CheckRm(const Options& o) { return CheckArea(o, 2, 2, 1); }

int CmdLs(ShareClass& s, const Options& o) {
  const std::vector<std::string> names = Gbk(o, 1);
  const ListHandle dir = s.DoDir(names.empty() ? "" : names[0].c_str(), Area(o.args[0]));
  if (dir == 0) return Failed(s, "ls");
  const int count = s.GetDirFileNums(dir);
  Table table({{"attr", 4}, {"size", 10}, {"date", 8}, {"time", 8}, {"name", 0}});
  for (int i = 0; i < count; ++i) {
    tevo::client::tagDirFileInfo info{};
    if (s.GetDirFileInfo(dir, i, &info) <= 0) return Failed(s, "ls");
    table.Add({info.Attr, std::to_string(info.FileSize), info.FileDate, info.FileTime, info.FileName});
  }
  table.Print(o.output);
  return kExitDone;
}

int CmdGet(ShareClass& s, const Options& o) {
  const std::vector<std::string> names = Gbk(o, 1);
  if (s.DownloadFile(LocalName(o).c_str(), names[0].c_str(), Area(o.args[0])) != 1) return Failed(s, "get");
  return kExitDone;
}

int CmdPut(ShareClass& s, const Options& o) {
  const std::vector<std::string> names = Gbk(o, 2);
  if (s.UploadFile(o.args[1].c_str(), names[0].c_str(), Area(o.args[0])) != 1) return Failed(s, "put");
  return kExitDone;
}

int CmdMv(ShareClass& s, const Options& o) {
  const std::vector<std::string> names = Gbk(o, 1);
  if (s.FtpRenFile(names[0].c_str(), names[1].c_str(), Area(o.args[0])) != 1) return Failed(s, "mv");
  return kExitDone;
}

int CmdRm(ShareClass& s, const Options& o) {
  const std::vector<std::string> names = Gbk(o, 1);
  if (s.FtpDelFile(names[0].c_str(), Area(o.args[0])) != 1) return Failed(s, "rm");
  return kExitDone;
}

// The local version table against the installed versions of its products.
int CmdVersions(ShareClass& s, const Options& o) {
  tevo::client::CDbfImpl table;
  if (table.Open(s.m_strHomePath + "\\public\\config\\version.dbf", tevo::client::kDbfReadOnly) != 1)
    return LocalFailure("no version table in " + s.m_strHomePath + "\\public\\config");
  Table versions({{"product", 8}, {"offered", 7}, {"install", 7}, {"kind", 8}, {"update", 6}, {"package", 0}});
  for (long r = 0; r < table.RecNums(); ++r) {
    const auto f = [&](const char* name) {
      std::string v;
      table.GetFieldValue(r, name, v);
      return Trim(v);
    };
    std::string installed;
    s.GetVersion(f("PDTID"), installed);
    const std::string offered = f("VERSION") + "." + f("PACKNO");
    const bool newer = strcasecmp(offered.c_str(), installed.c_str()) > 0;
    versions.Add({f("PDTID"), offered, installed, f("PKGTYPE") == "0" ? "full" : "upgrade",
                  f("UPDTYPE") == "0" ? "must" : "may", f("PKGFILE") + (newer ? "  (newer)" : "")});
  }
  versions.Print(o.output);
  return kExitDone;
}

int CmdSync(ShareClass& s, const Options& o) {
  if (s.SyncConfigFiles() != 1) return Failed(s, "sync");
  const int news = s.IsHaveNewMsg();
  if (news < 0) return Failed(s, "sync");
  const bool bulletins = news == 1 || s.m_cNewBulletin == '1';
  if (o.output.json) Record().AddBool("in_step", true).AddBool("new_bulletins", bulletins).Print(o.output);
  else std::printf("configuration files in step%s\n", bulletins ? "; new bulletins" : "");
  return kExitDone;
}

constexpr Verb kVerbs[] = {
    {"ls", "AREA [DIR]", CheckLs, CmdLs},
    {"get", "AREA REMOTE [LOCAL]", CheckGet, CmdGet},
    {"put", "AREA LOCAL REMOTE", CheckPut, CmdPut},
    {"mv", "AREA OLD NEW", CheckMv, CmdMv},
    {"rm", "AREA REMOTE", CheckRm, CmdRm},
    {"versions", "", CheckNoArgs, CmdVersions},
    {"sync", "", CheckNoArgs, CmdSync},
};

}  // namespace

const Verb* FindFileVerb(const std::string& name) { return FindVerb(kVerbs, name); }

}  // namespace tevo::tools::client
