/*
 * Finds the gateway's directory in the registry and derives from it, by joining text, the settings
 * file and the certificate file; the current device is then read from that settings file.
 */
#include "manager/logread/gate_dir.h"

#include "platform/profile.h"
#include "platform/registry.h"

namespace tevo::manager::logread {

std::optional<std::string> ReadGatePath() {
  std::string value;
  if (platform::registry::ReadString(kGateRegKey, "GatePath", value) != 1) return std::nullopt;
  // Leaves at most 255 bytes, one less than kGatePathCap.
  if (value.size() > kGatePathCap - 1) value.resize(kGatePathCap - 1);
  return value;
}

std::string GatePathOrDefault() { return ReadGatePath().value_or(kDefaultGatePath); }

std::string WithBackslash(std::string_view gatePath) {
  std::string out(gatePath);
  for (char& c : out)
    if (c == '/') c = '\\';
  // "c:/Gate" becomes "c:\Gate\", and an empty path becomes a single "\".
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

std::string DeviceSettingsFile(std::string_view gatePath) {
  return std::string(gatePath) + "\\localpub/cdip.conf";
}

std::string CurrentDevice(std::string_view gatePath) {
  // Nine bytes for the name and one for the closing NUL.
  char buf[kDeviceNameCap + 1] = {};
  const std::string file = DeviceSettingsFile(gatePath);
  platform::profile::GetPrivateProfileString("default", "device", "", buf, sizeof buf, file.c_str());
  return buf;
}

std::string SiteCertFile(std::string_view gatePath, std::string_view device) {
  return WithBackslash(gatePath) + "SSL\\" + std::string(device) + "\\signcert.der";
}

}  // namespace tevo::manager::logread
