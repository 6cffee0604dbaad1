#pragma once
// Command line of tevoinit.

#include <string>
#include <vector>

namespace tevo::tools::init {

struct Options {
  std::string prefix;          // machine prefix (TEVO_PREFIX of the installed machine)
  std::string site;            // site code, 1-8 characters
  std::string adminPassword;   // gateway administrator password, 1-8 characters
  std::string pin;             // PIN, 1-8 characters
  std::string central;         // simulator directory made by `halvik-sim init`
  std::string gatePath;        // Windows form, ends in '\'
  int gatePort = 8888;
  int fastFtpPort = 8021;
  int netType = 3;             // Internet: direct connection to the loopback simulator
  std::string devicePassword;  // password of the soft device's areas
  int devNum = 1;
  std::string deviceLib;       // native path of libtevosoftdev.so to install
  std::string version;         // value of "ZUDE0001"
  std::string unitName;
  std::string group;
  std::string leaderName;
  std::string leaderPassword;  // empty: a random one is made and printed
  std::string operatorCode;
  std::string operatorName;
  std::string operatorPassword;  // empty: a random one is made and printed
  std::string mailbox;
  int certDays = 730;
  bool force = false;
};

// The text of --help.
std::string UsageText();

// Parses argv (argv[0] is the program). Returns 1 with opts filled, 0 when --help was
// asked (usage printed by the caller), -1 with error set on bad input.
int ParseOptions(const std::vector<std::string>& args, Options& opts, std::string& error);

}  // namespace tevo::tools::init
