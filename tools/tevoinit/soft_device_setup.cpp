/*
 * Loads a crypto-device library at run time and drives it through its function symbols. The
 * constructor either keeps a handle whose four entry points were all found or leaves it null with
 * an error text, and the other methods test that handle before they call the library. Work on a
 * device starts with the library's init for its number, after which it is either probed or
 * formatted and filled.
 */
#include "tools/tevoinit/soft_device_setup.h"

#include <dlfcn.h>

#include "platform/crypto/cdip.h"

namespace tevo::tools::init {
namespace {

constexpr int kSoftDevType = 0;

template <typename Fn>
Fn Find(void* handle, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

DeviceLibrary::DeviceLibrary(const std::string& nativePath) {
  // RTLD_NOW resolves the library's undefined functions here, so an incomplete library fails at
  // load and not in the middle of a setup.
  handle_ = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = ::dlerror();
    error_ = "cannot load the device library " + nativePath + ": " + (e ? e : "?");
    return;
  }
  // Exists and Setup call what Find returns without a null test, which relies on this check.
  for (const char* name : {CDIP_SYM_M_INIT, CDIP_SYM_M_ISEXIST, CDIP_SYM_M_FORMAT, CDIP_SYM_M_WRITE}) {
    if (::dlsym(handle_, name) == nullptr) {
      error_ = std::string("the device library ") + nativePath + " has no " + name;
      ::dlclose(handle_);
      // Keeps the destructor from closing the library a second time.
      handle_ = nullptr;
      return;
    }
  }
}

DeviceLibrary::~DeviceLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

int DeviceLibrary::Exists(int devNum) {
  if (handle_ == nullptr) return -1;
  if (Find<CDIP_M_Init_Fn>(handle_, CDIP_SYM_M_INIT)(kSoftDevType, devNum) != CDIP_OK) return -1;
  int r = Find<CDIP_M_IsExist_Fn>(handle_, CDIP_SYM_M_ISEXIST)(devNum);
  return r == 1 ? 1 : r == 0 ? 0 : -1;
}

bool DeviceLibrary::Setup(int devNum, const std::string& password, const std::string& rootDer,
                          const std::string& userCertDer, const std::string& keyPkcs8,
                          std::string& error) {
  if (handle_ == nullptr) {
    error = error_;
    return false;
  }
  auto init = Find<CDIP_M_Init_Fn>(handle_, CDIP_SYM_M_INIT);
  auto format = Find<CDIP_M_Format_Fn>(handle_, CDIP_SYM_M_FORMAT);
  auto write = Find<CDIP_M_Write_Fn>(handle_, CDIP_SYM_M_WRITE);
  int r = init(kSoftDevType, devNum);
  if (r == CDIP_OK) r = format(devNum, password.c_str());
  // Either step may have failed; r holds the first result that was not CDIP_OK, and no object is
  // written after it.
  if (r != CDIP_OK) {
    error = "cannot format soft device " + std::to_string(devNum) + " (result " + std::to_string(r) + ")";
    return false;
  }
  struct Object {
    int no;
    const std::string& bytes;
  } objects[] = {{CDIP_OBJ_ROOT_CERT, rootDer}, {CDIP_OBJ_USER_CERT, userCertDer},
                 {CDIP_OBJ_PRIVATE_KEY, keyPkcs8}};
  for (const Object& o : objects) {
    // An empty certificate is skipped without an error, just as an empty key is.
    if (o.bytes.empty()) continue;
    r = write(devNum, password.c_str(), o.no, reinterpret_cast<const unsigned char*>(o.bytes.data()),
              static_cast<uint32_t>(o.bytes.size()));
    if (r != CDIP_OK) {
      error = "cannot store object " + std::to_string(o.no) + " on soft device " +
              std::to_string(devNum) + " (result " + std::to_string(r) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace tevo::tools::init
