#pragma once
// The simulator's directory as `halvik-sim init` lays it out: its servers and ports, its
// authority, the serial number counter and the per-site folders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypto/keys.h"

namespace tevo::tools::init {

struct CentralServer {
  std::string id;       // 1-10 characters, no blanks
  bool main = false;
  int port = 0;         // loopback TLS port (logon and sessions)
  int fastFtpPort = 0;  // 0: none
  int wsyytPort = 0;    // business-hall web server; 0: none
};

struct Central {
  std::filesystem::path dir;
  std::string mainServer;
  std::vector<CentralServer> servers;  // in the order of the INI file
};

// Reads DIR/halvik.ini. Returns false with error set when it is missing or unusable.
bool ReadCentral(const std::filesystem::path& dir, Central& out, std::string& error);

// The simulator's folder of a site: sites/SITE, SITE being the code without blanks, upper case.
std::filesystem::path SiteFolder(const Central& central, const std::string& siteCode);

// The authority: its certificate (ca/root.pem) and private key (ca/root.key).
bool ReadAuthority(const Central& central, crypto::Certificate& cert, crypto::PrivateKey& key,
                   std::string& error);

// Removes what a killed install left beside the simulator's serial counter.
void RemoveStraySerialFiles(const Central& central);

// Takes the next certificate serial number from ca/serial.txt and writes it back plus one,
// under an exclusive lock of the file.
bool TakeSerial(const Central& central, std::uint64_t& serial, std::string& error);

}  // namespace tevo::tools::init
