// The file commands: AREA is a number 0..5 or the area's service name.
#include "tools/tevo-client/file_commands.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gbk.h"
#include "protocol/ftp_records.h"
#include "tobrin/dbf_impl.h"

namespace tevo::tools::client {

using tevo::client::ListHandle;
using tevo::client::ShareClass;

namespace {

std::string Console(const std::string& gbk) { return platform::GbkToConsole(gbk); }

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

int BadUsage(const char* text) {
  std::fprintf(stderr, "tevo-client: %s\n", text);
  return 2;
}

// The arguments as GBK; false (message printed) when one does not convert.
bool Gbk(const Options& o, std::size_t first, std::vector<std::string>& out) {
  for (std::size_t i = first; i < o.args.size(); ++i) {
    std::string g;
    if (!platform::ConsoleToGbk(o.args[i], g)) {
      std::fprintf(stderr, "tevo-client: %s does not convert to GBK\n", o.args[i].c_str());
      return false;
    }
    out.push_back(g);
  }
  return true;
}

int CmdLs(ShareClass& s, const Options& o) {
  if (o.args.empty() || o.args.size() > 2) return BadUsage("ls needs AREA [DIR]");
  const int area = Area(o.args[0]);
  if (area < 0) return BadUsage("unknown file area");
  std::vector<std::string> names;
  if (!Gbk(o, 1, names)) return 1;
  const ListHandle dir = s.DoDir(names.empty() ? "" : names[0].c_str(), area);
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
  if (o.args.size() < 2 || o.args.size() > 3) return BadUsage("get needs AREA REMOTE [LOCAL]");
  const int area = Area(o.args[0]);
  if (area < 0) return BadUsage("unknown file area");
  std::vector<std::string> names;
  if (!Gbk(o, 1, names)) return 1;
  std::string local = o.args.size() == 3 ? o.args[2] : "";
  if (local.empty()) {
    // The remote name's last part, which must be a plain file name.
    std::string base = names[0].substr(names[0].find_last_of("\\/") == std::string::npos
                                           ? 0
                                           : names[0].find_last_of("\\/") + 1);
    if (base.empty() || base == "." || base == ".." || base.find(':') != std::string::npos)
      return BadUsage("the remote name gives no local file name: give LOCAL");
    local = Console(base);
  }
  if (s.DownloadFile(local.c_str(), names[0].c_str(), area) != 1) return Failed(s, "get");
  return 0;
}

int CmdPut(ShareClass& s, const Options& o) {
  if (o.args.size() != 3) return BadUsage("put needs AREA LOCAL REMOTE");
  const int area = Area(o.args[0]);
  if (area < 0) return BadUsage("unknown file area");
  std::vector<std::string> names;
  if (!Gbk(o, 2, names)) return 1;
  if (s.UploadFile(o.args[1].c_str(), names[0].c_str(), area) != 1) return Failed(s, "put");
  return 0;
}

int CmdMv(ShareClass& s, const Options& o) {
  if (o.args.size() != 3) return BadUsage("mv needs AREA OLD NEW");
  const int area = Area(o.args[0]);
  if (area < 0) return BadUsage("unknown file area");
  std::vector<std::string> names;
  if (!Gbk(o, 1, names)) return 1;
  if (s.FtpRenFile(names[0].c_str(), names[1].c_str(), area) != 1) return Failed(s, "mv");
  return 0;
}

int CmdRm(ShareClass& s, const Options& o) {
  if (o.args.size() != 2) return BadUsage("rm needs AREA REMOTE");
  const int area = Area(o.args[0]);
  if (area < 0) return BadUsage("unknown file area");
  std::vector<std::string> names;
  if (!Gbk(o, 1, names)) return 1;
  if (s.FtpDelFile(names[0].c_str(), area) != 1) return Failed(s, "rm");
  return 0;
}

// The local version table against the installed versions of its products.
int CmdVersions(ShareClass& s, const Options& o) {
  if (!o.args.empty()) return BadUsage("versions takes no arguments");
  tevo::client::CDbfImpl table;
  if (table.Open(s.m_strHomePath + "\\public\\config\\version.dbf", tevo::client::kDbfReadOnly) != 1) {
    std::fprintf(stderr, "tevo-client: no version table in %s\\public\\config\n", s.m_strHomePath.c_str());
    return 1;
  }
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
  if (!o.args.empty()) return BadUsage("sync takes no arguments");
  if (s.SyncConfigFiles() != 1) return Failed(s, "sync");
  const int news = s.IsHaveNewMsg();
  if (news < 0) return Failed(s, "sync");
  std::printf("configuration files in step%s\n", news == 1 || s.m_cNewBulletin == '1' ? "; new bulletins" : "");
  return 0;
}

}  // namespace

Command FileCommand(const std::string& name) {
  if (name == "ls") return CmdLs;
  if (name == "get") return CmdGet;
  if (name == "put") return CmdPut;
  if (name == "mv") return CmdMv;
  if (name == "rm") return CmdRm;
  if (name == "versions") return CmdVersions;
  if (name == "sync") return CmdSync;
  return nullptr;
}

}  // namespace tevo::tools::client
