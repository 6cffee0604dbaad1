/*
 * Derives the paths inside the simulator's directory, reads halvik.ini into a SimConfig and hands
 * out serial numbers. LoadConfig stops at the first inconsistency and explains it in why. Security
 * keys are upper-cased on loading and again in SecurityTypeFor, so both sides must keep the same
 * form for a lookup to match. TakeSerial holds its counter in a file and not in memory, so its
 * callers must not run it at the same time.
 */
#include "tools/halvik-sim/config.h"

#include <cctype>
#include <fstream>
#include <set>

#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace fs = std::filesystem;

namespace layout {
fs::path Ini(const fs::path& d) { return d / "halvik.ini"; }
fs::path RootPem(const fs::path& d) { return d / "ca" / "root.pem"; }
fs::path RootDer(const fs::path& d) { return d / "ca" / "root.der"; }
fs::path RootKey(const fs::path& d) { return d / "ca" / "root.key"; }
fs::path Serial(const fs::path& d) { return d / "ca" / "serial.txt"; }
fs::path ServerDir(const fs::path& d, const std::string& id) { return d / "servers" / id; }
// Drops padding and raises the case, so that a padded message field and a trimmed code lead to the
// same folder: "ab12    " and "AB12" both give sites/AB12.
fs::path SiteDir(const fs::path& d, const std::string& siteCode) {
  std::string name;
  for (char c : siteCode)
    if (c != ' ' && c != '\t' && c != '\0')
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return d / "sites" / name;
}
fs::path TransIdFile(const fs::path& d, const std::string& id) {
  return d / "state" / ("transid_" + id + ".txt");
}
fs::path FramesLog(const fs::path& d) { return d / "frames.log"; }
fs::path EventLog(const fs::path& d) { return d / "halvik.log"; }
fs::path ControlSocket(const fs::path& d) { return d / "control.sock"; }
}  // namespace layout

namespace {
// An id becomes part of folder and file names in ServerDir and TransIdFile, so separators and dots
// are kept out.
bool ValidId(const std::string& id) {
  if (id.empty() || id.size() > 10) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}
}  // namespace

bool LoadConfig(const fs::path& dir, SimConfig& out, std::string& why) {
  IniFile ini;
  if (!ini.Load(layout::Ini(dir))) {
    why = "cannot read " + layout::Ini(dir).string();
    return false;
  }
  // Earlier contents are discarded here, and a later failure leaves out partly filled; use it only
  // when the result is true.
  out = SimConfig{};
  out.dir = dir;
  out.mainServer = ini.GetOr("halvik", "MainServer", "");
  out.configVersion = ini.GetOr("halvik", "ConfigVersion", "0000000001");
  out.checkUsers = ini.GetInt("halvik", "CheckUsers", 1) != 0;
  int n = ini.GetInt("halvik", "NUMBER", 0);
  if (n < 1 || n > 99) {
    why = "halvik.ini: NUMBER must be 1..99";
    return false;
  }
  std::set<std::string> ids, prefixes;
  // Sections count from zero: NUMBER=2 reads [server_0] and [server_1]. A missing section yields
  // an empty Id and is refused.
  for (int i = 0; i < n; ++i) {
    std::string sec = "server_" + std::to_string(i);
    ServerConf s;
    s.id = ini.GetOr(sec, "Id", "");
    s.main = ini.GetInt(sec, "Main", 0) == 1;
    // The default -1 makes a missing Port fail the range test, while an explicit 0 passes. The two
    // optional ports default to 0, which switches them off.
    s.port = ini.GetInt(sec, "Port", -1);
    s.fastFtpPort = ini.GetInt(sec, "FastFtpPort", 0);
    s.hallPort = ini.GetInt(sec, "WsyytPort", 0);
    s.transPrefix = ini.GetOr(sec, "TransPrefix", "");
    if (!ValidId(s.id)) {
      why = "halvik.ini: [" + sec + "] Id must be 1-10 letters or digits";
      return false;
    }
    if (s.port < 0 || s.port > 65535 || s.fastFtpPort < 0 || s.fastFtpPort > 65535 ||
        s.hallPort < 0 || s.hallPort > 65535) {
      why = "halvik.ini: [" + sec + "] ports must be 0..65535";
      return false;
    }
    if (s.transPrefix.size() != 4 || DigitsValue(s.transPrefix) < 0) {
      why = "halvik.ini: [" + sec + "] TransPrefix must be 4 digits";
      return false;
    }
    // insert reports false in second when the value is already there, which exposes a duplicate.
    if (!ids.insert(s.id).second || !prefixes.insert(s.transPrefix).second) {
      why = "halvik.ini: [" + sec + "] Id and TransPrefix must be distinct";
      return false;
    }
    out.servers.push_back(s);
  }
  std::string def = ini.GetOr("security", "Default", "0");
  // Only the first character counts, so "12" is taken as '1'; an empty value becomes '0'.
  out.securityDefault = def.empty() ? '0' : def[0];
  for (const auto& key : ini.Keys("security")) {
    if (SameName(key, "Default")) continue;
    std::string v = ini.GetOr("security", key, "0");
    std::string k = key;
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.security[k] = v.empty() ? '0' : v[0];
  }
  return true;
}

char SecurityTypeFor(const SimConfig& cfg, const std::string& name, const std::string& type) {
  // Name "tevo_zsxt " and type "01" give the key "TEVO_ZSXT/01"; a pair without an entry of its
  // own gets the default.
  std::string k = Trim(name) + "/" + Trim(type);
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = cfg.security.find(k);
  return it == cfg.security.end() ? cfg.securityDefault : it->second;
}

long TakeSerial(const fs::path& dir) {
  long serial = 1;
  {
    std::ifstream in(layout::Serial(dir));
    // A file holding 41 returns 41 and leaves 42 behind. With no file the value stays 1, and
    // unreadable text sets it to 0, which is raised to 1 below.
    if (in) in >> serial;
  }
  if (serial < 1) serial = 1;
  // The new number goes to a side file that then replaces the old one, so a reader does not meet a
  // half-written number. The inner block closes the stream before the rename.
  auto tmp = layout::Serial(dir);
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << (serial + 1) << '\n';
  }
  std::error_code ec;
  fs::rename(tmp, layout::Serial(dir), ec);
  return serial;
}

}  // namespace tevo::tools::halvik
