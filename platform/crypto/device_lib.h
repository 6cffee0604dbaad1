#pragma once
// A crypto-device library loaded by path (dlopen) and its functions (cdip.h). The
// gateway's device report, the certificate export, the manager's device-password dialog
// and the engine's key from the device all go through this one loader.

#include <memory>
#include <string>

#include "platform/crypto/cdip.h"

namespace tevo::crypto {

class DeviceLibrary {
 public:
  // Loads the library at path (Windows-form or native; '\' and '/' both separate).
  // Empty pointer on failure, with dlerror's text in *error when error is given.
  static std::unique_ptr<DeviceLibrary> Load(const std::string& path, std::string* error);
  ~DeviceLibrary();
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;

  // The functions; nullptr for one the library does not export.
  CDIP_C_Init_Fn CInit() const { return cInit_; }
  CDIP_C_GetDeviceInfoEx_Fn CGetDeviceInfoEx() const { return cGetDeviceInfoEx_; }
  CDIP_C_End_Fn CEnd() const { return cEnd_; }
  CDIP_M_Init_Fn MInit() const { return mInit_; }
  CDIP_M_IsExist_Fn MIsExist() const { return mIsExist_; }
  CDIP_M_Format_Fn MFormat() const { return mFormat_; }
  CDIP_M_ChangePass_Fn MChangePass() const { return mChangePass_; }
  CDIP_M_Read_Fn MRead() const { return mRead_; }
  CDIP_M_Write_Fn MWrite() const { return mWrite_; }

  // Looks up any other exported symbol; nullptr when missing.
  void* Symbol(const char* name) const;

 private:
  explicit DeviceLibrary(void* handle);
  void* handle_ = nullptr;
  CDIP_C_Init_Fn cInit_ = nullptr;
  CDIP_C_GetDeviceInfoEx_Fn cGetDeviceInfoEx_ = nullptr;
  CDIP_C_End_Fn cEnd_ = nullptr;
  CDIP_M_Init_Fn mInit_ = nullptr;
  CDIP_M_IsExist_Fn mIsExist_ = nullptr;
  CDIP_M_Format_Fn mFormat_ = nullptr;
  CDIP_M_ChangePass_Fn mChangePass_ = nullptr;
  CDIP_M_Read_Fn mRead_ = nullptr;
  CDIP_M_Write_Fn mWrite_ = nullptr;
};

}  // namespace tevo::crypto
