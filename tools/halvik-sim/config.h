#pragma once
// The simulator's directory (see README.md): paths inside it and halvik.ini.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tevo::tools::halvik {

struct ServerConf {
  std::string id;           // 1-10 characters
  bool main = false;
  int port = 0;             // 0: any free port at run time
  int fastFtpPort = 0;      // plain TCP fast file server; 0 = none
  int hallPort = 0;         // business-hall web server (TLS); 0 = none
  std::string transPrefix;  // 4 characters
};

struct SimConfig {
  std::filesystem::path dir;
  std::string mainServer;
  std::string configVersion = "0000000001";
  bool checkUsers = true;
  std::vector<ServerConf> servers;
  char securityDefault = '0';
  std::map<std::string, char> security;  // "NAME/TT" -> SecurityType
};

// Paths inside the directory.
namespace layout {
std::filesystem::path Ini(const std::filesystem::path& dir);
std::filesystem::path RootPem(const std::filesystem::path& dir);
std::filesystem::path RootDer(const std::filesystem::path& dir);
std::filesystem::path RootKey(const std::filesystem::path& dir);
std::filesystem::path Serial(const std::filesystem::path& dir);
std::filesystem::path ServerDir(const std::filesystem::path& dir, const std::string& id);
std::filesystem::path SiteDir(const std::filesystem::path& dir, const std::string& siteCode);
std::filesystem::path TransIdFile(const std::filesystem::path& dir, const std::string& id);
std::filesystem::path FramesLog(const std::filesystem::path& dir);
std::filesystem::path EventLog(const std::filesystem::path& dir);
std::filesystem::path ControlSocket(const std::filesystem::path& dir);
}  // namespace layout

// Reads halvik.ini; false with a reason when it is missing or inconsistent.
bool LoadConfig(const std::filesystem::path& dir, SimConfig& out, std::string& why);

// SecurityType of ids granted for a service (trimmed name and type).
char SecurityTypeFor(const SimConfig& cfg, const std::string& name, const std::string& type);

// Next serial number from ca/serial.txt, advancing the file.
long TakeSerial(const std::filesystem::path& dir);

}  // namespace tevo::tools::halvik
