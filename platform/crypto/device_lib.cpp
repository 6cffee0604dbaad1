/*
 * Opens a crypto-device library with dlopen and resolves its known functions once, in the
 * constructor, so that the accessors merely return stored pointers. Load is the way in: it creates
 * an object only for a library that opened, and the destructor closes it again.
 */
#include "platform/crypto/device_lib.h"

#include <dlfcn.h>

#include "platform/path.h"

namespace tevo::crypto {
namespace {

template <typename Fn>
Fn Lookup(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

std::unique_ptr<DeviceLibrary> DeviceLibrary::Load(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error != nullptr) *error = "no device library path";
    return nullptr;
  }
  const std::string native = platform::NativePathString(path);
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* why = dlerror();
      *error = why != nullptr ? why : "dlopen failed";
    }
    return nullptr;
  }
  return std::unique_ptr<DeviceLibrary>(new DeviceLibrary(handle));
}

// A function the library does not export becomes nullptr and does not fail the load, so callers
// must test each pointer before calling it.
DeviceLibrary::DeviceLibrary(void* handle) : handle_(handle) {
  cInit_ = Lookup<CDIP_C_Init_Fn>(handle, CDIP_SYM_C_INIT);
  cGetDeviceInfoEx_ = Lookup<CDIP_C_GetDeviceInfoEx_Fn>(handle, CDIP_SYM_C_GETDEVICEINFOEX);
  cEnd_ = Lookup<CDIP_C_End_Fn>(handle, CDIP_SYM_C_END);
  mInit_ = Lookup<CDIP_M_Init_Fn>(handle, CDIP_SYM_M_INIT);
  mIsExist_ = Lookup<CDIP_M_IsExist_Fn>(handle, CDIP_SYM_M_ISEXIST);
  mFormat_ = Lookup<CDIP_M_Format_Fn>(handle, CDIP_SYM_M_FORMAT);
  mChangePass_ = Lookup<CDIP_M_ChangePass_Fn>(handle, CDIP_SYM_M_CHANGEPASS);
  mRead_ = Lookup<CDIP_M_Read_Fn>(handle, CDIP_SYM_M_READ);
  mWrite_ = Lookup<CDIP_M_Write_Fn>(handle, CDIP_SYM_M_WRITE);
}

// Closing may unmap the library, so pointers taken from the accessors or from Symbol must not be
// used after this object is gone.
DeviceLibrary::~DeviceLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* DeviceLibrary::Symbol(const char* name) const {
  return name != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace tevo::crypto
