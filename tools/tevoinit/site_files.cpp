/*
 * Builds, as strings, the registry import and the configuration files of a site and of its
 * simulator entry. Each public function is a pure formatter over Options and Central: nothing is
 * written to disk here, and InstallSite passes the results to the InstallPlan. Small helpers give
 * the common shapes, "[section]", "key=value" and registry values, with CRLF line ends. Every
 * network address written is the loopback one, with ports taken from the options or the central
 * description.
 */
#include "tools/tevoinit/site_files.h"

#include <openssl/evp.h>

#include <cstdio>

#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

constexpr char kEol[] = "\r\n";

std::string RegString(const std::string& name, const std::string& value) {
  std::string out = "\"" + name + "\"=\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"\r\n";
}

std::string RegDword(const std::string& name, unsigned value) {
  char hex[16];
  // REGEDIT4 dwords are hexadecimal: port 8888 becomes dword:000022b8.
  std::snprintf(hex, sizeof hex, "%08x", value);
  return "\"" + name + "\"=dword:" + hex + "\r\n";
}

std::string Line(const std::string& key, const std::string& value) {
  return key + "=" + value + kEol;
}

std::string Section(const std::string& name) { return "[" + name + "]" + kEol; }

std::string Sha256Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, in lower case: the byte 0xa5 gives "a5", so a SHA-256 digest is 64
    // characters.
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// The first server marked main wins, and without a mark the first in the list serves. The list
// must not be empty, as front() is undefined then.
const CentralServer& MainOf(const Central& central) {
  for (const CentralServer& s : central.servers)
    if (s.main) return s;
  return central.servers.front();
}

}  // namespace

// Must name the same file that AddSiteFiles installs from kDeviceLibFolder and kDeviceLibName.
// gatePath already ends in a separator, so the parts are simply joined.
std::string DeviceLibWindowsPath(const Options& opts) {
  std::string path = opts.gatePath + kDeviceLibFolder + kDeviceLibName;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string RegistryText(const Options& opts, const Central& central) {
  const CentralServer& main = MainOf(central);
  std::string t = "REGEDIT4\r\n\r\n[" + std::string(kRegKey) + "]\r\n";
  t += RegString("GatePath", opts.gatePath);
  t += RegString("HalvikIp", "127.0.0.1");
  t += RegDword("HalvikPort", static_cast<unsigned>(main.port));
  t += RegDword("GatePort", static_cast<unsigned>(opts.gatePort));
  // Where the client library on this machine finds the gateway.
  t += RegString("IpAddress", "127.0.0.1");
  // Same number as GatePort above: one is where the gateway listens, the other where the client
  // looks for it, so they have to change together.
  t += RegDword("Port", static_cast<unsigned>(opts.gatePort));
  t += RegDword("FastFTPPort", static_cast<unsigned>(opts.fastFtpPort));
  t += RegDword("SslType", 0);
  t += RegDword("NetType", static_cast<unsigned>(opts.netType));
  t += RegDword("ResetTime", 360000);
  t += RegDword("DisConnectTime", 30);
  t += RegDword("NoUserTime", 300);
  t += RegString("DialUpName", "GateDialup");
  t += RegString("DeviceName", "");
  t += RegString("Tel", "");  // empty: the gateway's built-in number
  t += RegString("UserName", "remote");
  t += RegString("PassWord", "");
  t += RegString("AddressFile", "address.conf");
  t += RegString("ExtFtpRight", "0");
  t += RegDword("ProxyType", 0);
  t += RegString("ProxyHost", "");
  t += RegDword("ProxyPort", 0);
  t += RegString("ProxyUser", "");
  t += RegString("ProxyPass", "");
  t += RegDword("ReGetUserInfoTime", 600);
  t += RegDword("ReGetSrvDirTime", 1200);
  // All four versions start at the same "none yet" constant, although the matching configuration
  // files are installed along with them.
  t += RegString("GateConfigVersion", kNoVersion);
  t += RegString("SrvDirVersion", kNoVersion);
  t += RegString("GateAddrVersion", kNoVersion);
  t += RegString("SrvInfoVersion", kNoVersion);
  t += RegString("UserType", "1");
  t += RegString(kProductId, opts.version);
  return t;
}

std::string CdipConfText(const Options& opts) {
  // "device_qs" lists the devices the manager offers, each section with its description;
  // RootPath is where the manager goes before it loads a device library.
  std::string t = Section("Default") + Line("device", kDeviceName) + Line("RootPath", opts.gatePath) + kEol;
  // Entries count from 0 here, so NUMBER 1 goes with the key "0". The mailbox file and the service
  // sections below count from 1.
  t += Section("device_qs") + Line("NUMBER", "1") + Line("0", kDeviceName) + kEol;
  t += Section(kDeviceName);
  t += Line("DevDesc", kDeviceDesc);
  t += Line("PriKeyFromFile", "1");
  t += Line("DevLib", DeviceLibWindowsPath(opts));
  t += Line("DevNum", std::to_string(opts.devNum));
  t += Line("InitDevType", "1");
  t += Line("SaveCertEnabled", "1");
  return t;
}

// NUMBER is the count and the keys run from serverid_0 to one less, so two servers give serverid_0
// and serverid_1.
std::string ServerInfoText(const Central& central) {
  std::string t = Section("server");
  t += Line("MainServer", central.mainServer);
  t += Line("NUMBER", std::to_string(central.servers.size()));
  for (std::size_t i = 0; i < central.servers.size(); ++i)
    t += Line("serverid_" + std::to_string(i), central.servers[i].id);
  return t;
}

std::string GateAddrText(const Central& central) {
  std::string t;
  for (const CentralServer& s : central.servers) {
    const std::string addr = "127.0.0.1/" + std::to_string(s.port) + "/|";
    for (const char* type : kNetTypeNames) {
      t += Section(s.id + "_" + type);
      t += Line("client", addr);
      t += Line("server", addr);
      // Only the main server offers this, and a port of 0 or less leaves the key out entirely.
      if (s.main && s.fastFtpPort > 0)
        t += Line("FastFtp", "127.0.0.1/" + std::to_string(s.fastFtpPort) + "/|");
      if (s.main && s.wsyytPort > 0)
        t += Line("Wsyytclient", "127.0.0.1/" + std::to_string(s.wsyytPort) + "/|");
      t += kEol;
    }
  }
  return t;
}

std::string SrvDirText(const Central& central) {
  // The central manager goes to the main server; every other service takes the default
  // route (the first logged-in server).
  std::string t = Section("loginservice") + Line("NUMBER", "0") + kEol;
  // NUMBER must match the count of numbered sections that follow, here just service_1.
  t += Section("service") + Line("NUMBER", "1") + kEol;
  t += Section("service_1");
  t += Line("domain", "HALVIK");
  t += Line("name", "TEVO_MANAGER");
  t += Line("type", "**");
  t += Line("serverid", central.mainServer);
  t += Line("rltiontype", "0");
  t += Line("servtype", "S");
  return t;
}

std::string YytqxText() { return Section("yytqx") + Line("NUMBER", "0"); }

std::string MailboxText(const Options& opts) {
  return Section("MailBox") + Line("Number", "1") + Line("1", opts.mailbox);
}

// Gives a header and eight tab-separated lines, two areas by four operations. RegistryText sets
// ExtFtpRight to "0", so a new site starts with this table unused.
std::string ExtRightText() {
  // Read only when ExtFtpRight is '1': the file services and the operation each one is
  // (service type "01" delete, "02" rename, "03" upload, "04" download).
  struct Op {
    // The two columns number the operations differently: delete is type "01" but operation 3,
    // upload is type "03" but operation 0.
    const char* type;
    const char* level;
  } ops[] = {{"01", "3"}, {"02", "2"}, {"03", "0"}, {"04", "1"}};
  std::string t =
      "# ServiceDomain\tServiceName\tServiceType\tOperation (0 upload, 1 download, 2 rename, 3 delete)\r\n";
  for (const char* area : {"FTP_A_QS", "FTP_A_BULLET"})
    for (const Op& op : ops)
      t += std::string("HALVIK\t") + area + "\t" + op.type + "\t" + op.level + kEol;
  return t;
}

std::string SimSiteIniText(const Options& opts, const std::string& userInfoVersion) {
  // The gateway sends its start parameter: the password taken to 8 characters.
  std::string pw = opts.adminPassword.substr(0, 8);
  while (!pw.empty() && pw.back() == ' ') pw.pop_back();
  // Trailing spaces are gone by now, so "abc" and "abc  " give the same hash. The installer passes
  // the same userInfoVersion that it writes into the gateway's own version file, which keeps the
  // two sides equal.
  std::string t = Section("site");
  t += Line("SiteCode", opts.site);
  t += Line("GatePasswordSha256", Sha256Hex(pw));
  t += Line("UserInfoVersion", userInfoVersion);
  // The mailbox lists the central side gives for the areas whose mailboxes the manager reads.
  t += kEol;
  t += Section("mailboxes");
  // The same single mailbox is listed for each area, matching the one MailboxText writes on the
  // gateway side.
  for (const char* area : {"FTP_A_QS", "FTP_B_QS", "FTP_SG"}) t += Line(area, opts.mailbox);
  return t;
}

}  // namespace tevo::tools::init
