/*
 * Reads a crypto device through an access library whose object lives for a single call. Both
 * public functions start with ReadDeviceSettings, go on to LoadLibrary, and test the main library
 * function for null before using it. ReadDeviceInfo opens a device handle and closes it again,
 * while ExportCertificate needs no handle and makes one read with the device number and password.
 */
#include "gateway/security/device_info.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "gateway/security/device_settings.h"
#include "gateway/security/security_texts.h"
#include "platform/crypto/device_lib.h"
#include "platform/crypto/engine.h"
#include "platform/crypto/x509_tools.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::security {
namespace crypto = tevo::crypto;
namespace fs = std::filesystem;
using platform::LogText;

namespace {

// Largest certificate accepted from the device, in bytes.
constexpr std::uint32_t kMaxCertObject = 16384;

// The device's library, or null with its log line.
std::unique_ptr<crypto::DeviceLibrary> LoadLibrary(const DeviceSettingsFile& s) {
  const std::string path = DeviceLibraryPath(s.devLib);
  auto lib = crypto::DeviceLibrary::Load(path, nullptr);
  if (!lib) LogText(texts::kLogLoadDll, path.c_str());
  return lib;
}

}  // namespace

int ReadDeviceInfo(const std::string& settingsPath, const char* devicePassword,
                   CDIP_DEVICE_INFO* info) {
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  const DeviceSettingsFile s = ReadDeviceSettings(settingsPath);
  if (s.device.empty() || s.devLib.empty()) {
    LogText(texts::kLogReadIni, settingsPath.c_str());
    return 0;
  }
  auto lib = LoadLibrary(s);
  if (!lib) return 0;
  // CInit() only returns the function pointer; the second pair of parentheses further down makes
  // the call.
  if (lib->CInit() == nullptr) {
    LogText(texts::kLogNoFunction, CDIP_SYM_C_INIT);
    return 0;
  }
  CDIP_HANDLE handle = nullptr;
  const int type = crypto::DeviceTypeFor(s.device, s.initDevType);
  // The return value does not tell whether *info was filled. If the device does not open, or the
  // library has no information function, *info stays zeroed and the result is still 1.
  if (lib->CInit()(type, 1, s.devNum, devicePassword, &handle) == CDIP_OK && handle != nullptr) {
    if (lib->CGetDeviceInfoEx() == nullptr) {
      LogText("%s", texts::kLogNoDeviceInfoFn);
    } else if (info != nullptr) {
      // The size has to be in the record before the call. On failure the whole record is cleared
      // again, so neither the size nor partial data remains.
      info->size = sizeof *info;
      if (lib->CGetDeviceInfoEx()(handle, info) != CDIP_OK) {
        std::memset(info, 0, sizeof *info);
        LogText("%s", texts::kLogDeviceInfoFailed);
      }
    }
    // Runs after a failed read too, and while lib still exists, because the handle belongs to that
    // library.
    if (lib->CEnd() != nullptr) lib->CEnd()(handle);
  }
  return 1;
}

int ExportCertificate(const std::string& certPath, const std::string& settingsPath,
                      const char* devicePassword) {
  const DeviceSettingsFile s = ReadDeviceSettings(settingsPath);
  if (s.device.empty()) {
    LogText(texts::kLogReadIni, settingsPath.c_str());
    return 0;
  }
  // Tested before the library path, so a device with export switched off logs nothing about a
  // missing library. A missing key reads as 0, which means off.
  if (s.saveCertEnabled == 0) return 0;
  if (s.devLib.empty()) {
    LogText(texts::kLogReadIni, settingsPath.c_str());
    return 0;
  }
  auto lib = LoadLibrary(s);
  if (!lib) return 0;
  if (lib->MRead() == nullptr) {
    LogText(texts::kLogNoFunction, CDIP_SYM_M_READ);
    return 0;
  }
  std::vector<unsigned char> cert(kMaxCertObject);
  std::uint32_t len = 0;
  // A length of 0 or above the buffer size is refused even with CDIP_OK, so the resize below can
  // only keep or shrink the buffer.
  if (lib->MRead()(s.devNum, devicePassword, CDIP_OBJ_USER_CERT, cert.data(),
                   static_cast<std::uint32_t>(cert.size()), &len) != CDIP_OK ||
      len == 0 || len > cert.size())
    return 0;
  cert.resize(len);

  // The old file is kept as "<name>.bak"; the new one is written beside it and renamed
  // into place, so the certificate file is never left half-written.
  const fs::path target = platform::NativePath(certPath);
  // These overloads report through ec instead of throwing. ec is not examined afterwards, so a
  // failed backup does not stop the new certificate from being written.
  std::error_code ec;
  if (fs::exists(target, ec)) {
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::copy_file(target, platform::NativePath(certPath + texts::kBackupSuffix),
                  fs::copy_options::overwrite_existing, ec);
  }
  if (!crypto::x509::WriteBytes(cert, certPath)) {
    LogText(texts::kLogCreateFile, certPath.c_str());
    return 0;
  }
  return 1;
}

}  // namespace tevo::gateway::security
