/*
 * Opens an engine on a named device and hands out a P-256 private key, from a buffer or through
 * the device library, and a certificate from a file. ASIP_E_Init_Engine has to come first, since
 * the key and certificate calls refuse a null engine. It only stores the settings and the
 * password: the device library is loaded when a key is requested from the device, so a wrong path
 * or password shows up there. Results are parsed into locals and moved out last, leaving the
 * caller's handle unchanged on failure.
 */
#include "platform/crypto/engine.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/crypto/crypto_state.h"
#include "platform/crypto/device_lib.h"

namespace tevo::crypto {
namespace {

constexpr std::size_t kMaxDeviceName = 40;
constexpr std::uint32_t kMaxKeyObject = 8192;

// Loads the library for this one read and unloads it on return; the parsed key is an OpenSSL
// object and does not depend on it. CDIP_M_Read must be exported, while CDIP_M_Init is called only
// if present.
int KeyFromDevice(const Engine& engine, PrivateKey* key) {
  const DeviceSettings& dev = engine.device();
  std::string why;
  auto lib = DeviceLibrary::Load(dev.libPath, &why);
  if (!lib) return Fail("engine: cannot load device library: " + why);
  if (lib->MRead() == nullptr) return Fail("engine: device library has no CDIP_M_Read");
  if (lib->MInit() != nullptr && lib->MInit()(dev.devType, dev.devNum) != CDIP_OK)
    return Fail("engine: CDIP_M_Init failed");
  std::vector<unsigned char> buf(kMaxKeyObject);
  std::uint32_t len = 0;
  const int rc = lib->MRead()(dev.devNum, engine.password().c_str(), CDIP_OBJ_PRIVATE_KEY,
                              buf.data(), static_cast<std::uint32_t>(buf.size()), &len);
  PrivateKey parsed;
  // A reported length above 8192 would take the parser past the buffer, so it is not parsed;
  // parsed stays empty and the call ends with the "not PKCS#8 DER" failure.
  if (rc == CDIP_OK && len <= buf.size()) parsed = PrivateKey::FromPkcs8Der(buf.data(), len);
  // Wiped before the result codes are looked at, so that the early returns below leave no key
  // bytes in the buffer.
  OPENSSL_cleanse(buf.data(), buf.size());
  if (rc == CDIP_ERR_BAD_PASSWORD) return Fail("engine: wrong device password");
  if (rc != CDIP_OK) return Fail("engine: reading the key from the device failed");
  if (!parsed.valid()) return Fail("engine: the device's key is not PKCS#8 DER");
  if (!IsP256(parsed.get())) return Fail("engine: the device's key is not a P-256 key");
  *key = std::move(parsed);
  return 1;
}

}  // namespace

// The name takes precedence: "soft" gives 0 even with initDevType 2. Another name gives 4 for 2,
// and 1 for a value such as 3.
int DeviceTypeFor(const std::string& deviceName, int initDevType) {
  if (deviceName == "soft") return 0;
  return initDevType == 2 ? 4 : 1;
}

Engine::Engine(std::string deviceName, std::string password, DeviceSettings device)
    : deviceName_(std::move(deviceName)),
      password_(std::move(password)),
      device_(std::move(device)) {}

Engine::~Engine() {
  // std::string releases its buffer without overwriting it, so the password is wiped here.
  if (!password_.empty()) OPENSSL_cleanse(password_.data(), password_.size());
}

// A null password becomes an empty one, and null settings become the defaults, whose empty libPath
// makes a later kKeyFromDevice fail. An engine already in *engine is destroyed when the new one is
// assigned. On bad arguments both *engine and the device model stay as they were.
int ASIP_E_Init_Engine(const char* deviceName, const char* devicePassword, int /*flag*/,
                       EnginePtr* engine, const DeviceSettings* device) {
  if (engine == nullptr || deviceName == nullptr) return Fail("engine: bad arguments");
  const std::string name(deviceName);
  if (name.empty() || name.size() > kMaxDeviceName) return Fail("engine: bad device name");
  *engine = std::make_unique<Engine>(name, devicePassword != nullptr ? devicePassword : "",
                                     device != nullptr ? *device : DeviceSettings{});
  SetDeviceModel(name);
  return 1;
}

int ASIP_E_Set_Default(Engine* engine, std::uint32_t algorithms) {
  if (engine == nullptr) return Fail("engine: not initialised");
  if (algorithms == 0) return Fail("engine: no algorithms selected");
  engine->setDefaults();
  return 1;
}

int ASIP_E_Get_PriKey(Engine* engine, int mode, const unsigned char* keyBuf, int keyLen,
                      PrivateKey* key) {
  if (engine == nullptr || key == nullptr) return Fail("engine: bad arguments");
  // Handled before the buffer checks, because keyBuf and keyLen may be null and 0 in this mode.
  if (mode == kKeyFromDevice) return KeyFromDevice(*engine, key);
  if (mode != kKeyFromBuffer) return Fail("engine: unknown key mode");
  if (keyBuf == nullptr || keyLen <= 0) return Fail("engine: empty key buffer");
  PrivateKey parsed = PrivateKey::FromPkcs8Der(keyBuf, static_cast<std::size_t>(keyLen));
  if (!parsed.valid()) return Fail("engine: the key buffer is not PKCS#8 DER");
  if (!IsP256(parsed.get())) return Fail("engine: the key is not a P-256 key");
  *key = std::move(parsed);
  return 1;
}

int ASIP_E_Get_Cert(Engine* engine, int mode, const char* certFile, Certificate* cert) {
  if (engine == nullptr || cert == nullptr || certFile == nullptr)
    return Fail("engine: bad arguments");
  if (mode != kCertFromFile) return Fail("engine: unknown certificate mode");
  Certificate read = Certificate::ReadFile(certFile);
  if (!read.valid()) return Fail("engine: cannot read the certificate file");
  *cert = std::move(read);
  return 1;
}

int ASIP_E_End_Engine(EnginePtr* engine) {
  // Destroys the Engine and with it the stored password; the device model name set at
  // initialisation remains.
  if (engine != nullptr) engine->reset();
  return 1;
}

}  // namespace tevo::crypto
