/*
 * Reads the settings of the configured crypto device and builds the paths of its files.
 * ReadDeviceSettings works in two steps: the default section names the device, and that name is in
 * turn the section holding the other keys. The path functions join strings and do not check that
 * the result exists.
 */
#include "gateway/security/device_settings.h"

#include <filesystem>

#include "gateway/security/security_texts.h"
#include "platform/profile.h"

namespace tevo::gateway::security {
namespace profile = platform::profile;

std::string DeviceSettingsPath(std::string_view gatePath) {
  return std::string(gatePath) + texts::kDeviceSettingsFile;
}

DeviceSettingsFile ReadDeviceSettings(const std::string& settingsPath) {
  DeviceSettingsFile s;
  const char* file = settingsPath.c_str();
  char buf[261] = {};
  // The limit here is kDeviceNameMax + 1 and not the size of buf, which cuts the name to
  // kDeviceNameMax characters.
  profile::GetPrivateProfileString(texts::kDefaultSection, texts::kKeyDevice, "", buf,
                                   kDeviceNameMax + 1, file);
  s.device = buf;
  // Without a name there is no section to read. Callers recognise this case by the empty device
  // field.
  if (s.device.empty()) return s;
  const char* section = s.device.c_str();
  profile::GetPrivateProfileString(section, texts::kKeyPriKeyFromFile, "", buf, sizeof buf, file);
  s.priKeyFromFile = buf;
  profile::GetPrivateProfileString(section, texts::kKeyDevLib, "", buf, sizeof buf, file);
  s.devLib = buf;
  s.devNum = profile::GetPrivateProfileInt(section, texts::kKeyDevNum, 1, file);
  s.initDevType = profile::GetPrivateProfileInt(section, texts::kKeyInitDevType, 1, file);
  s.saveCertEnabled = profile::GetPrivateProfileInt(section, texts::kKeySaveCertEnabled, 0, file);
  return s;
}

std::string DeviceFilePath(std::string_view gatePath, std::string_view device,
                           std::string_view file) {
  std::string base(gatePath);
  // GatePath ends in a backslash; the format adds one more, which the path layer collapses.
  return base + "\\ssl\\" + std::string(device) + "\\" + std::string(file);
}

std::string DeviceLibraryPath(const std::string& devLib) {
  if (devLib.empty() || devLib[0] == '/') return devLib;  // a native absolute path
  std::string path = devLib;
  for (char& c : path)
    if (c == '/') c = '\\';
  // "C:\x.dll" counts as absolute by its colon, "\x.dll" by its leading backslash; "lib\x.dll" is
  // relative and goes on.
  const bool absolute = path.size() >= 2 && (path[1] == ':' || path[0] == '\\');
  if (absolute) return path;
  std::error_code ec;
  // A relative path is taken from the executable's directory, not the working directory: for
  // /opt/gate/bin/gate, "x.so" becomes /opt/gate/bin/x.so. If the link cannot be read, the path
  // stays relative.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return path;
  return self.parent_path().string() + "/" + path;
}

}  // namespace tevo::gateway::security
