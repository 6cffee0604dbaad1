#pragma once
// The crypto-device settings file "localpub/cdip.conf" under GatePath (INI form): the
// device in use and, in the device's own section, where its key lives and how its access
// library is reached.

#include <string>
#include <string_view>

namespace tevo::gateway::security {

inline constexpr std::size_t kDeviceNameMax = 40;

struct DeviceSettingsFile {
  std::string device;          // [Default] device; empty when missing
  std::string priKeyFromFile;  // [device] PriKeyFromFile; "1": key from the key file
  std::string devLib;          // [device] DevLib, as written (forward slashes allowed)
  int devNum = 1;              // [device] DevNum
  int initDevType = 1;         // [device] InitDevType
  int saveCertEnabled = 0;     // [device] SaveCertEnabled
};

// "<gatePath>localpub/cdip.conf" (gatePath ends in a backslash).
std::string DeviceSettingsPath(std::string_view gatePath);

// Reads the settings file (a Windows-form or native path). Missing keys take their
// defaults; a missing file reads as all defaults (device empty).
DeviceSettingsFile ReadDeviceSettings(const std::string& settingsPath);

// "%s\ssl\%s\%s" with GatePath, the device name and the file name.
std::string DeviceFilePath(std::string_view gatePath, std::string_view device,
                           std::string_view file);

// The device library's path to load: '/' becomes '\' as the system writes it; a relative
// path is taken against the program's own folder (where the system loads it from).
std::string DeviceLibraryPath(const std::string& devLib);

}  // namespace tevo::gateway::security
