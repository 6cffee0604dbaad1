#include "tools/halvik-sim/setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/pki.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace fs = std::filesystem;

namespace {

// Free loopback ports for init: each socket stays bound until init ends, so no port is
// handed out twice.
class PortPicker {
 public:
  PortPicker() = default;
  // A copy would close the same descriptors a second time.
  PortPicker(const PortPicker&) = delete;
  PortPicker& operator=(const PortPicker&) = delete;
  ~PortPicker() {
    for (int fd : fds_) ::close(fd);
  }
  // Ports below the kernel's ephemeral range first: between init and run no outgoing
  // connection can take one of them. Any free port when none of those is.
  int Next() {
    std::uniform_int_distribution<int> below(kLowPort, kEphemeralStart - 1);
    // Bind gives 0 for a port that is taken, so a busy one costs one of the 64 tries.
    for (int attempt = 0; attempt < 64; ++attempt) {
      if (const int port = Bind(below(random_)); port != 0) return port;
    }
    // Port 0 lets the kernel choose. This can still return 0, which InitDirectory reports as no
    // free port.
    return Bind(0);
  }

 private:
  static constexpr int kLowPort = 20000;
  static constexpr int kEphemeralStart = 32768;

  // Returns the port really bound, or 0 on failure. The socket never listens; being bound is
  // enough to make a later bind to the same port fail.
  int Bind(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      return 0;
    }
    // From here the destructor closes it; the failure path above has to do so itself.
    fds_.push_back(fd);
    return ntohs(a.sin_port);
  }

  std::mt19937 random_{std::random_device{}()};
  std::vector<int> fds_;
};

// Stops at the first write that fails, so the files before it may already exist.
bool WriteCertPair(const fs::path& dir, const std::string& base, X509* cert, EVP_PKEY* key) {
  return WriteCertPem(dir / (base + ".pem"), cert) && WriteCertDer(dir / (base + ".der"), cert) &&
         WriteKeyPem(dir / (base + ".key"), key);
}

}  // namespace

bool PublishAddresses(const fs::path& dir, const std::vector<ServerConf>& servers, std::string& why) {
  fs::path conf = dir / "files" / "FASTER_FTP" / "public" / "Config";
  std::error_code ec;
  fs::create_directories(conf, ec);
  IniFile info, gate;
  info.Set("server", "MainServer", servers.at(0).id);
  info.Set("server", "NUMBER", std::to_string(servers.size()));
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const ServerConf& s = servers[i];
    info.Set("server", "serverid_" + std::to_string(i), s.id);
    for (const char* net : {"DDN", "Dialup", "SDH", "Internet"}) {
      std::string sec = s.id + "_" + net;
      std::string tls = "127.0.0.1/" + std::to_string(s.port) + "/|";
      gate.Set(sec, "client", tls);
      gate.Set(sec, "server", tls);
      if (s.fastFtpPort > 0) gate.Set(sec, "FastFtp", "127.0.0.1/" + std::to_string(s.fastFtpPort) + "/|");
      if (s.hallPort > 0) gate.Set(sec, "Wsyytclient", "127.0.0.1/" + std::to_string(s.hallPort) + "/|");
    }
  }
  if (!info.Save(conf / "serverinfo.conf") || !gate.Save(conf / "gateaddr.conf")) {
    why = "cannot write the address files in " + conf.string();
    return false;
  }
  return true;
}

bool RecordPorts(const fs::path& dir, const std::vector<ServerConf>& servers, std::string& why) {
  IniFile ini;
  if (!ini.Load(layout::Ini(dir))) {
    why = "cannot read " + layout::Ini(dir).string();
    return false;
  }
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const std::string sec = "server_" + std::to_string(i);
    ini.Set(sec, "Port", std::to_string(servers[i].port));
    ini.Set(sec, "FastFtpPort", std::to_string(servers[i].fastFtpPort));
    ini.Set(sec, "WsyytPort", std::to_string(servers[i].hallPort));
  }
  if (!ini.Save(layout::Ini(dir))) {
    why = "cannot write " + layout::Ini(dir).string();
    return false;
  }
  return PublishAddresses(dir, servers, why);
}

bool InitDirectory(const fs::path& dir, const InitOptions& opt, std::string& why) {
  if (opt.servers < 1 || opt.servers > 9) {
    why = "--servers must be 1..9";
    return false;
  }
  if (opt.basePort < 0 || opt.basePort + opt.servers + 2 > 65536) {
    why = "--base-port out of range";
    return false;
  }
  std::error_code ec;
  if (fs::exists(dir) && !fs::is_empty(dir, ec)) {
    why = dir.string() + " exists and is not empty";
    return false;
  }
  for (const char* sub : {"ca", "servers", "sites", "state"}) fs::create_directories(dir / sub, ec);
  if (ec) {
    why = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  {
    std::FILE* f = std::fopen(layout::Serial(dir).c_str(), "w");
    if (f == nullptr) {
      why = "cannot write " + layout::Serial(dir).string();
      return false;
    }
    std::fputs("1\n", f);
    std::fclose(f);
  }
  PkeyPtr rootKey = NewP256Key();
  CertRequest rootReq{"HALVIK ROOT CA", "HALVIK", "", TakeSerial(dir), 7300, true, false};
  X509Ptr root = IssueCertificate(rootReq, rootKey.get(), nullptr, nullptr);
  if (!root || !WriteCertPem(layout::RootPem(dir), root.get()) ||
      !WriteCertDer(layout::RootDer(dir), root.get()) ||
      !WriteKeyPem(layout::RootKey(dir), rootKey.get())) {
    why = "cannot make the authority";
    return false;
  }
  PortPicker picker;
  IniFile ini;
  std::vector<ServerConf> servers;
  ini.Set("halvik", "MainServer", "HALVIK0001");
  ini.Set("halvik", "NUMBER", std::to_string(opt.servers));
  ini.Set("halvik", "ConfigVersion", "0000000001");
  ini.Set("halvik", "CheckUsers", "1");
  for (int i = 0; i < opt.servers; ++i) {
    char id[32], prefix[32];
    std::snprintf(id, sizeof id, "HALVIK%04d", i + 1);
    std::snprintf(prefix, sizeof prefix, "%04d", 1000 + i + 1);
    int port = opt.basePort > 0 ? opt.basePort + i : picker.Next();
    // The main server also runs the fast file server, on the port after the TLS ports.
    int fastPort = i != 0 ? 0 : opt.basePort > 0 ? opt.basePort + opt.servers : picker.Next();
    int hallPort = i != 0 ? 0 : opt.basePort > 0 ? opt.basePort + opt.servers + 1 : picker.Next();
    if (port == 0 || (i == 0 && (fastPort == 0 || hallPort == 0))) {
      why = "no free loopback port";
      return false;
    }
    auto sdir = layout::ServerDir(dir, id);
    fs::create_directories(sdir, ec);
    PkeyPtr key = NewP256Key();
    CertRequest req{id, "HALVIK", "", TakeSerial(dir), 3650, false, true};
    X509Ptr cert = IssueCertificate(req, key.get(), root.get(), rootKey.get());
    if (!cert || !WriteCertPair(sdir, "server", cert.get(), key.get())) {
      why = "cannot make the certificate of " + std::string(id);
      return false;
    }
    std::string sec = "server_" + std::to_string(i);
    ini.Set(sec, "Id", id);
    ini.Set(sec, "Main", i == 0 ? "1" : "0");
    ini.Set(sec, "Port", std::to_string(port));
    ini.Set(sec, "FastFtpPort", std::to_string(fastPort));
    ini.Set(sec, "WsyytPort", std::to_string(hallPort));
    ini.Set(sec, "TransPrefix", prefix);
    servers.push_back({id, i == 0, port, fastPort, hallPort, prefix});
  }
  ini.Set("security", "Default", "0");
  ini.Set("security", "TEVO_MANAGER/10", "0");
  ini.Set("security", "TEVO_MANAGER/13", "0");
  ini.Set("security", "TEVO_MANAGER/15", "0");
  ini.Set("fastftp", "srvdirversion", "0000000001");
  ini.Set("fastftp", "addrversion", "0000000001");
  ini.Set("fastftp", "srvinfoversion", "0000000001");
  if (!ini.Save(layout::Ini(dir))) {
    why = "cannot write " + layout::Ini(dir).string();
    return false;
  }
  if (!PublishAddresses(dir, servers, why)) return false;
  // The central copies of the configuration files the gateway fetches over the fast channel.
  fs::path conf = dir / "files" / "FASTER_FTP" / "public" / "Config";
  fs::create_directories(conf, ec);
  IniFile srvdir;
  srvdir.Set("loginservice", "NUMBER", "0");
  srvdir.Set("service", "NUMBER", "0");
  // The site's address file, fetched through the file areas at the gateway's logon.
  IniFile address;
  address.Set("address", "Central", "127.0.0.1");
  bool areas = true;
  for (const char* area : {"FTP_A_BULLET", "FTP_SG_BULLET"}) {
    fs::create_directories(dir / "files" / area / "Config", ec);
    areas = areas && address.Save(dir / "files" / area / "Config" / "address.conf");
  }
  if (!areas || !srvdir.Save(conf / "srvdir.conf")) {
    why = "cannot write the configuration files in " + conf.string();
    return false;
  }
  return true;
}

bool AddSite(const fs::path& dir, const SiteOptions& opt, std::string& why) {
  // Trimmed before the length check: " AB12 " counts as 4 characters. The trimmed form becomes the
  // directory name, the certificate's name and the SiteCode entry.
  std::string code = Trim(opt.siteCode);
  if (code.empty() || code.size() > 8 || code.find(' ') != std::string::npos) {
    why = "the site code must be 1-8 characters without blanks";
    return false;
  }
  // The version is a fixed-width text, so leading zeros count and a shorter number is refused, not
  // padded.
  if (opt.userInfoVersion.size() != kUserVersionLen) {
    why = "the user-list version must be 20 characters";
    return false;
  }
  X509Ptr root = ReadCertPem(layout::RootPem(dir));
  PkeyPtr rootKey = ReadKeyPem(layout::RootKey(dir));
  if (!root || !rootKey) {
    why = "cannot read the authority in " + (dir / "ca").string();
    return false;
  }
  auto sdir = layout::SiteDir(dir, code);
  std::error_code ec;
  fs::create_directories(sdir, ec);
  PkeyPtr key = NewP256Key();
  CertRequest req{code, opt.organization, "", TakeSerial(dir), 3650, false, false};
  X509Ptr cert = IssueCertificate(req, key.get(), root.get(), rootKey.get());
  if (!cert || !WriteCertPair(sdir, "site", cert.get(), key.get())) {
    why = "cannot make the site certificate in " + sdir.string();
    return false;
  }
  // Starts from an empty IniFile; an existing site.ini is not loaded first.
  IniFile ini;
  ini.Set("site", "SiteCode", code);
  // Only a digest is stored. Without a password the key is missing, and HandleSiteUser then
  // refuses types "01" and "06" until a "02" request has stored one.
  if (!opt.password.empty()) ini.Set("site", "GatePasswordSha256", PasswordDigest(opt.password));
  ini.Set("site", "UserInfoVersion", opt.userInfoVersion);
  if (!ini.Save(sdir / "site.ini")) {
    why = "cannot write " + (sdir / "site.ini").string();
    return false;
  }
  return true;
}

}  // namespace tevo::tools::halvik
