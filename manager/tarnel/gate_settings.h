#pragma once
// The gateway configuration record as the manager edits it: the values of HKLM
// "SOFTWARE\TEVO2000" read whole when a dialog opens and written whole when it saves
// (each value by its name and type, absent ones with their defaults).

#include <cstdint>
#include <optional>
#include <string>

namespace tevo::manager {

struct GateSettings {
  std::string GatePath = "c:\\Tevo2000\\";
  std::string HalvikIp = "127.0.0.1";
  std::uint32_t HalvikPort = 20040;
  // By link type: dial-up, DDN, SDH, internet.
  std::string HalvikIpByType[4] = {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"};
  std::uint32_t HalvikPortByType[4] = {20040, 20040, 20040, 20040};
  std::string Tel = "00000000";
  std::string UserName = "remote";
  std::string PassWord;
  std::string DialUpName = "GateDialUp";
  std::string DeviceName;
  std::string ConfigFile = "DialClient.conf";
  std::string ServiceFile = "DialService.Conf";
  std::uint32_t GatePort = 8888;
  std::uint32_t SslType = 0;
  std::uint32_t DisConnectTime = 30;
  std::uint32_t FirstReq = 0;  // read only
  std::uint32_t NetType = 1;
  std::optional<std::string> ExtFtpRight;  // written only when it was read or set
};

// The names of the link types' values, in the order of HalvikIpByType.
const char* LinkSuffix(int index);
// The index in HalvikIpByType of a NetType (1 dial-up, 0 DDN, 2 SDH, 3 internet), or -1.
int LinkIndexOfNetType(std::uint32_t netType);

// Reads the record; values that are absent or unreadable keep their defaults. false
// when the registry cannot be read at all.
bool ReadGateSettings(GateSettings& out);
// Writes every value of the record except FirstReq. false when a write failed.
bool WriteGateSettings(const GateSettings& settings);

}  // namespace tevo::manager
