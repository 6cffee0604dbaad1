/*
 * Builds the TLS client context in a fixed sequence: settings, engine, certificate, private key,
 * then the context itself. An Initialiser gathers the parts in its own SecureContext; Steps stops
 * at the first failure, and Run moves the result to the caller only when all steps have passed.
 * Ownership of the engine follows that move, so the destructor ends an engine only while the
 * Initialiser still holds it. After a success the caller owns the parts and gives them back
 * through EndSecureContext.
 */
#include "gateway/security/secure_context.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "gateway/security/device_info.h"
#include "gateway/security/device_settings.h"
#include "gateway/security/key_file.h"
#include "gateway/security/security_texts.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/crypto_state.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::security {
namespace crypto = tevo::crypto;
using platform::LogText;

namespace {

constexpr std::size_t kCodeLen = 8;
constexpr std::size_t kGenerationTextMin = 16;  // authority texts this long use "root.der"

// Site code and certificate owner are compared in this form: "0012" matches "0012" with four
// trailing spaces, and characters past the eighth are ignored.
std::string Pad8(std::string_view code) {
  std::string s(code.substr(0, kCodeLen));
  s.resize(kCodeLen, ' ');
  return s;
}

// The local date as year, month and day digits. tm_mon counts from 0, so 2 prints as "03"; the
// zero padding makes text order equal to date order, which the validity check relies on.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[40];
  std::snprintf(day, sizeof day, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return day;
}

// Passing ec selects the overload that does not throw, so a path that cannot be examined counts as
// absent, as does a directory.
bool FileThere(const std::string& windowsPath) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::NativePath(windowsPath), ec);
}

// One run of the initialisation; the engine it opens is ended unless it succeeds.
class Initialiser {
 public:
  Initialiser(const char* siteCode, const char* pin, const char* devicePassword,
              const GateConfig& config, const StartErrorReport& report)
      : siteCode_(siteCode ? siteCode : ""),
        pin_(pin ? pin : ""),
        devicePassword_(devicePassword ? devicePassword : ""),
        gatePath_(config.GatePath),
        settingsPath_(DeviceSettingsPath(config.GatePath)),
        report_(report) {}
  ~Initialiser() {
    // The PIN and the device password are secrets: not left behind in these copies.
    OPENSSL_cleanse(pin_.data(), pin_.size());
    OPENSSL_cleanse(devicePassword_.data(), devicePassword_.size());
    if (sc_.engine && crypto::ASIP_E_End_Engine(&sc_.engine) != 1)
      std::printf("%s", texts::kConsoleEndEngine);
  }

  // genFlag may be null. On failure neither it nor *out is written.
  int Run(SecureContext* out, int* genFlag) {
    if (!Steps()) return -1;
    if (genFlag != nullptr) *genFlag = sc_.certGeneration;
    *out = std::move(sc_);
    return 0;
  }

 private:
  bool Fail(std::string_view reason) {
    Report(report_, reason);
    return false;
  }

  // exported_ is set before the attempt, so a failed export also uses up the one retry that the
  // loop in Steps allows.
  bool Export(const std::string& certPath) {
    exported_ = true;
    return ExportCertificate(certPath, settingsPath_, devicePassword_.c_str()) == 1;
  }

  bool Steps() {
    LogText("%s", texts::kLogSslInit);
    InitSslLocks();
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1) {
      LogText("%s", texts::kLogLibraryInit);
      return Fail(texts::kReasonLibraryInit);
    }

    // The device in use and where its key lives.
    const DeviceSettingsFile settings = ReadDeviceSettings(settingsPath_);
    // A missing settings file ends here too, since it reads as all defaults with an empty device
    // name.
    if (settings.device.empty()) {
      LogText("%s", texts::kLogNoDefaultDevice);
      return Fail(texts::kReasonNoDefaultDevice);
    }
    if (settings.priKeyFromFile.empty()) {
      LogText(texts::kLogNoPriKeyFromFile, settings.device.c_str());
      return Fail(texts::kReasonNoPriKeyFromFile);
    }

    // The engine on that device.
    crypto::DeviceSettings device;
    device.libPath = DeviceLibraryPath(settings.devLib);
    device.devNum = settings.devNum;
    device.devType = crypto::DeviceTypeFor(settings.device, settings.initDevType);
    if (crypto::ASIP_E_Init_Engine(settings.device.c_str(), devicePassword_.c_str(), 1,
                                   &sc_.engine, &device) != 1) {
      LogText(texts::kLogInitEngine, crypto::LastErrorText());
      return Fail(texts::kReasonInitEngine);
    }
    if (crypto::ASIP_E_Set_Default(sc_.engine.get(), crypto::kAllAlgorithms) != 1) {
      LogText(texts::kLogSetDefault, crypto::LastErrorText());
      return Fail(texts::kReasonSetDefault);
    }

    // The result is ignored, so unlike the steps around it this one cannot stop start-up.
    ReadDeviceInfo(settingsPath_, devicePassword_.c_str(), &sc_.deviceInfo);
    sc_.deviceName = settings.device;

    // The user certificate, exported from the device when it is missing.
    const std::string certPath = DeviceFilePath(gatePath_, settings.device, texts::kUserCertFile);
    // An export made here sets exported_, which makes a later certificate or context failure final
    // instead of retried.
    if (!FileThere(certPath)) {
      LogText(texts::kLogNoUserCert, certPath.c_str());
      LogText("%s", texts::kLogTryExport);
      if (!Export(certPath)) {
        LogText("%s", texts::kLogExportFailed);
        return Fail(texts::kReasonNoUserCert);
      }
    }

    crypto::CertInfo info;
    if (crypto::ASIP_GetCertInfo(certPath.c_str(), 0, &info) != 1) {
      LogText("%s", texts::kLogCertInfo);
      return Fail(texts::kReasonCertInfo);
    }
    const std::string owner = Pad8(info.ownerCode);
    if (owner != Pad8(siteCode_)) {
      LogText(texts::kLogOwnerMismatch, siteCode_.c_str(), owner.c_str());
      return Fail(texts::kReasonOwnerMismatch);
    }

    // The authority file by the authority text's length (first 40 characters).
    const std::size_t authorityLen = std::min<std::size_t>(info.authority.size(), 40);
    sc_.certGeneration = authorityLen >= kGenerationTextMin ? 1 : 0;
    const std::string rootPath = DeviceFilePath(
        gatePath_, settings.device, sc_.certGeneration == 1 ? texts::kRootDer : texts::kRootPem);

    const std::string today = Today();
    // Both ends are inclusive: the certificate still passes on its last valid day. The comparison
    // is by text, so both bounds must have the form Today returns.
    if (today < info.FirstValidDay() || today > info.LastValidDay())
      return Fail(texts::kReasonValidity);

    // The private key.
    if (settings.priKeyFromFile == "1") {
      // Lives only in this block, so the deciphered key is wiped at its end, on the failure
      // returns as well.
      KeyBytes plain;
      const std::string keyPath = DeviceFilePath(gatePath_, settings.device, texts::kKeyFile);
      // DecipherKeyFile has already reported its own reason, so report receives two for this
      // failure: the specific one, then this general one.
      if (DecipherKeyFile(keyPath, pin_.c_str(), &plain, report_) != 0)
        return Fail(texts::kReasonKeyFile);
      if (crypto::ASIP_E_Get_PriKey(sc_.engine.get(), crypto::kKeyFromBuffer, plain.data(),
                                    plain.size(), &sc_.key) != 1) {
        LogText("%s", texts::kLogGetPriKey);
        return Fail(texts::kReasonGetPriKey);
      }
    } else if (crypto::ASIP_E_Get_PriKey(sc_.engine.get(), crypto::kKeyFromDevice, nullptr, 0,
                                         &sc_.key) != 1) {
      LogText(texts::kLogGetPriKeyDevice, crypto::LastErrorText());
      return Fail(texts::kReasonGetPriKey);
    }

    // The certificate through the engine and the context; each may ask for one export.
    for (;;) {
      if (crypto::ASIP_E_Get_Cert(sc_.engine.get(), crypto::kCertFromFile, certPath.c_str(),
                                  &sc_.cert) != 1) {
        LogText("%s", texts::kLogGetCert);
        if (exported_) return Fail(texts::kReasonLoadCert);
        LogText("%s", texts::kLogExportAfterCert);
        // The result is not needed: if the export failed, the second pass decides whether the file
        // can be loaded.
        Export(certPath);
        continue;
      }
      if (crypto::ASIP_SSL_SetupCtx(rootPath.c_str(), sc_.key, sc_.cert, texts::kCipherList,
                                    crypto::kSslVerifyPeer, &sc_.ctx) != 1) {
        LogText(texts::kLogSetupCtx, crypto::LastErrorText());
        if (exported_) return Fail(texts::kReasonSetupCtx);
        LogText("%s", texts::kLogTryExport);
        if (!Export(certPath)) LogText("%s", texts::kLogExportFailed);
        // Goes back to the certificate load, not just the context setup, because the export may
        // have rewritten the file that sc_.cert was read from.
        continue;
      }
      return true;
    }
  }

  std::string siteCode_;
  std::string pin_;
  std::string devicePassword_;
  std::string gatePath_;
  std::string settingsPath_;
  // A reference, so the caller's callback must outlive this object.
  const StartErrorReport& report_;
  SecureContext sc_;
  bool exported_ = false;
};

}  // namespace

int InitSecureContext(const char* siteCode, const char* pin, const char* devicePassword,
                      const GateConfig& config, SecureContext* out, int* genFlag,
                      const StartErrorReport& report) {
  // Tested before anything is opened; this failure reports no reason.
  if (out == nullptr) return -1;
  Initialiser init(siteCode, pin, devicePassword, config, report);
  return init.Run(out, genFlag);
}

void EndSecureContext(SecureContext* sc) {
  if (sc == nullptr) return;
  // The context is released first, then the key and certificate it was set up with. The engine
  // goes last, because both were obtained through it.
  sc->ctx.reset();
  sc->key = crypto::PrivateKey();
  sc->cert = crypto::Certificate();
  if (sc->engine && crypto::ASIP_E_End_Engine(&sc->engine) != 1)
    std::printf("%s", tevo::gateway::security::texts::kConsoleEndEngine);
}

void InitSslLocks() {}
void ReleaseSslLocks() {}

}  // namespace tevo::gateway::security
