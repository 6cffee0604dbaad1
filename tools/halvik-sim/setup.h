#pragma once
// Creating a simulator directory ("init") and adding a site to it ("site").

#include <filesystem>
#include <string>
#include <vector>

#include "tools/halvik-sim/config.h"

namespace tevo::tools::halvik {

struct InitOptions {
  int servers = 2;
  int basePort = 0;  // 0: free loopback ports found now
};

bool InitDirectory(const std::filesystem::path& dir, const InitOptions& opt, std::string& why);

// Writes the address files the gateway fetches (serverinfo.conf, gateaddr.conf) for servers.
bool PublishAddresses(const std::filesystem::path& dir, const std::vector<ServerConf>& servers,
                      std::string& why);
// Records the servers' ports in halvik.ini and publishes them, for a run that bound other ports.
bool RecordPorts(const std::filesystem::path& dir, const std::vector<ServerConf>& servers,
                 std::string& why);

struct SiteOptions {
  std::string siteCode;        // 1-8 characters
  std::string password;        // empty: any gateway password is accepted
  std::string organization = "HALVIK";
  std::string userInfoVersion = "00000000000000000001";
};

// Issues a site certificate and key (sites/SITE/site.pem, site.der, site.key) and writes
// site.ini; an existing userinfo.dat is kept.
bool AddSite(const std::filesystem::path& dir, const SiteOptions& opt, std::string& why);

}  // namespace tevo::tools::halvik
