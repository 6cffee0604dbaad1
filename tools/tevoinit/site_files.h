#pragma once
// The text files of a new site: registry values (REGEDIT4), crypto-device settings and the
// configuration files that point the gateway at the simulator's loopback ports.

#include <string>

#include "tools/tevoinit/central_dir.h"
#include "tools/tevoinit/options.h"

namespace tevo::tools::init {

// REGEDIT4 text of SOFTWARE\TEVO2000: every gateway value with its default, the ports and
// paths of this site, the configuration versions and "ZUDE0001" = the installed version.
std::string RegistryText(const Options& opts, const Central& central);

// "localpub/cdip.conf": the default device "soft", its key in the key file, DevLib the
// installed library as a Windows-form path with forward slashes.
std::string CdipConfText(const Options& opts);

std::string ServerInfoText(const Central& central);
std::string GateAddrText(const Central& central);
std::string SrvDirText(const Central& central);
std::string YytqxText();
std::string MailboxText(const Options& opts);
std::string ExtRightText();

// "<GatePath>lib/libtevosoftdev.so" with forward slashes.
std::string DeviceLibWindowsPath(const Options& opts);

// The simulator's sites/SITE/site.ini.
std::string SimSiteIniText(const Options& opts, const std::string& userInfoVersion);

}  // namespace tevo::tools::init
