#pragma once
// The crypto device reached through its access library (loaded by path): its information
// for the device report to the central side, and the user certificate exported from it.

#include <string>

#include "platform/crypto/cdip.h"

namespace tevo::gateway::security {

// Reads the device information through the library of the settings file: loads it,
// opens the device (its type, area 1, its number, devicePassword) and reads the
// information into *info (zero-filled first; left so when the device call fails). 1 when
// the settings are usable (also when the device call itself fails, which is only
// logged), 0 otherwise.
int ReadDeviceInfo(const std::string& settingsPath, const char* devicePassword,
                   CDIP_DEVICE_INFO* info);

// Exports the user certificate (object 3) from the device into certPath when the
// device's SaveCertEnabled allows it. An existing file is first copied to "<certPath>.bak";
// the new one replaces it whole. 1 when read and written, 0 otherwise.
int ExportCertificate(const std::string& certPath, const std::string& settingsPath,
                      const char* devicePassword);

}  // namespace tevo::gateway::security
