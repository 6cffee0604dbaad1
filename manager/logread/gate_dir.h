#pragma once
// Where the manager finds the gateway's files on this machine: GatePath of the gateway's
// registry key, the crypto-device settings file under it, the current device and the site
// certificate file. Every call reads afresh; nothing is cached.

#include <optional>
#include <string>
#include <string_view>

namespace tevo::manager::logread {

inline constexpr const char* kGateRegKey = "SOFTWARE\\TEVO2000";
inline constexpr const char* kDefaultGatePath = "c:\\Tevo2000\\";
inline constexpr std::size_t kGatePathCap = 256;
inline constexpr std::size_t kDeviceNameCap = 9;

// GatePath as stored (at most 256 bytes); nullopt when the registry has none or cannot
// be read.
std::optional<std::string> ReadGatePath();
// GatePath, or the configured default when it is absent.
std::string GatePathOrDefault();

// gatePath with every "/" turned into "\" and a final "\" added when missing.
std::string WithBackslash(std::string_view gatePath);

// "<GatePath>\localpub/cdip.conf".
std::string DeviceSettingsFile(std::string_view gatePath);
// Key "device" of section "default" of the settings file, at most 9 bytes ("" when none).
std::string CurrentDevice(std::string_view gatePath);
// "<GatePath>SSL\<device>\signcert.der".
std::string SiteCertFile(std::string_view gatePath, std::string_view device);

}  // namespace tevo::manager::logread
