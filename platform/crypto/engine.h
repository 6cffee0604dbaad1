#pragma once
// The crypto engine library: opened on a crypto device, it hands out the private key
// (from a key buffer or from the device) and the certificate. Results: 1 success, 0
// failure with the reason in LastErrorText() (crypto_state.h).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/crypto/keys.h"

namespace tevo::crypto {

// Modes of ASIP_E_Get_PriKey and ASIP_E_Get_Cert.
inline constexpr int kKeyFromBuffer = 0x104;  // key buffer: PKCS#8 DER bytes
inline constexpr int kKeyFromDevice = 0x101;  // read through the device library
inline constexpr int kCertFromFile = 0x102;   // certificate file
inline constexpr std::uint32_t kAllAlgorithms = 0xffff;

// Where the device's access library is and which device to address (from the device's
// section of "localpub/cdip.conf").
struct DeviceSettings {
  std::string libPath;  // "DevLib"
  int devNum = 1;       // "DevNum"
  int devType = 1;      // DeviceTypeFor(name, "InitDevType")
};

// The device type passed to a device library: 0 for "soft", 4 for "InitDevType" 2, else 1.
int DeviceTypeFor(const std::string& deviceName, int initDevType);

class Engine {
 public:
  Engine(std::string deviceName, std::string password, DeviceSettings device);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& deviceName() const { return deviceName_; }
  const DeviceSettings& device() const { return device_; }
  const std::string& password() const { return password_; }
  bool defaultsSet() const { return defaultsSet_; }
  void setDefaults() { defaultsSet_ = true; }

 private:
  // Constant after construction.
  std::string deviceName_;
  std::string password_;  // wiped on destruction
  DeviceSettings device_;
  bool defaultsSet_ = false;
};
using EnginePtr = std::unique_ptr<Engine>;

// Opens the engine on the device (name at most 40 characters, not empty) with its
// password (may be empty). flag is 1 as the system passes it. The device settings are
// needed only for kKeyFromDevice. Also records the device name as the device model of
// certificate information.
int ASIP_E_Init_Engine(const char* deviceName, const char* devicePassword, int flag,
                       EnginePtr* engine, const DeviceSettings* device = nullptr);

// Selects the engine's default algorithms; the system passes kAllAlgorithms.
int ASIP_E_Set_Default(Engine* engine, std::uint32_t algorithms);

// The private key: kKeyFromBuffer parses keyBuf (PKCS#8 DER, keyLen bytes);
// kKeyFromDevice reads object CDIP_OBJ_PRIVATE_KEY of the device with the engine's
// password (keyBuf unused). The key must be a P-256 key.
int ASIP_E_Get_PriKey(Engine* engine, int mode, const unsigned char* keyBuf, int keyLen,
                      PrivateKey* key);

// The certificate from a file (kCertFromFile; DER or PEM; Windows-form or native path).
int ASIP_E_Get_Cert(Engine* engine, int mode, const char* certFile, Certificate* cert);

// Ends the engine (resets *engine). 1 also when it was not open.
int ASIP_E_End_Engine(EnginePtr* engine);

}  // namespace tevo::crypto
