#include "tools/halvik-sim/publish.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/sites.h"

namespace tevo::tools::halvik {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Copies from into to through "<to>.part" and a rename; false with why.
bool ReplaceWith(const fs::path& from, const fs::path& to, std::string& why) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  const fs::path part = to.string() + ".part";
  if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
    why = "cannot copy " + from.string() + ": " + ec.message();
    return false;
  }
  fs::rename(part, to, ec);
  if (ec) {
    why = "cannot rename " + part.string() + ": " + ec.message();
    fs::remove(part, ec);
    return false;
  }
  return true;
}

// A remote name as a path below the area: '\' and '/' separate, no "..", no root.
bool AreaPath(const std::string& remote, fs::path& out) {
  std::string r = remote;
  for (char& c : r)
    if (c == '\\') c = '/';
  fs::path p(r);
  if (r.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  out = p;
  return true;
}

std::string FastFile(SimRun& run, const std::vector<std::string>& w) {
  if (w.size() != 3) return "error usage: fastfile REMOTE PATH";
  fs::path rel;
  if (!AreaPath(w[1], rel)) return "error bad remote name " + w[1];
  std::string why;
  if (!ReplaceWith(w[2], run.cfg.dir / "files" / "FASTER_FTP" / rel, why)) return "error " + why;
  run.journal.Event("control", "fast file " + rel.string() + " published");
  return "ok " + rel.string();
}

std::string FastVersion(SimRun& run, const std::vector<std::string>& w) {
  if (w.size() != 3 || w[2].size() > 16) return "error usage: fastversion KEY VALUE";
  std::lock_guard lock(run.siteFilesMutex);
  IniFile ini;
  if (!ini.Load(layout::Ini(run.cfg.dir))) return "error cannot read halvik.ini";
  ini.Set("fastftp", w[1], w[2]);
  if (!ini.Save(layout::Ini(run.cfg.dir))) return "error cannot write halvik.ini";
  return "ok " + w[1] + "=" + w[2];
}

// One more than a 20-digit version.
std::string NextVersion(std::string v) {
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (*it >= '0' && *it < '9') {
      ++*it;
      return v;
    }
    *it = '0';
  }
  return v;
}

std::string UserList(SimRun& run, const std::vector<std::string>& w) {
  if (w.size() != 3 && w.size() != 4) return "error usage: userlist SITE PATH [VERSION]";
  if (w.size() == 4 && w[3].size() != kUserVersionLen) return "error the version has 20 characters";
  std::error_code ec;
  const auto size = fs::file_size(w[2], ec);
  if (ec || size % kUserRecordLen != 0) return "error " + w[2] + " is not a whole number of 288-byte records";
  std::lock_guard lock(run.siteFilesMutex);
  const fs::path dir = layout::SiteDir(run.cfg.dir, w[1]);
  IniFile ini;
  if (!ini.Load(dir / "site.ini")) return "error unknown site " + w[1];
  std::string why;
  if (!ReplaceWith(w[2], dir / "userinfo.dat", why)) return "error " + why;
  const std::string version =
      w.size() == 4 ? w[3] : NextVersion(ini.GetOr("site", "UserInfoVersion", std::string(kUserVersionLen, '0')));
  ini.Set("site", "UserInfoVersion", version);
  if (!ini.Save(dir / "site.ini")) return "error cannot write site.ini";
  run.journal.Event("control", "user lists of " + w[1] + " replaced, version " + version);
  return "ok " + version;
}

}  // namespace

std::optional<std::string> PublishCommand(SimRun& run, const std::string& line) {
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return std::nullopt;
  if (w[0] == "fastfile") return FastFile(run, w);
  if (w[0] == "fastversion") return FastVersion(run, w);
  if (w[0] == "userlist") return UserList(run, w);
  return std::nullopt;
}

}  // namespace tevo::tools::halvik
