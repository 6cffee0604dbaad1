#pragma once
// The software crypto device of a new site, driven through its device library as the
// gateway and the manager drive it: formatted with the device password, holding the
// authority's and the site's certificates.

#include <string>

namespace tevo::tools::init {

class DeviceLibrary {
 public:
  // Loads the library at nativePath; ok() tells whether it and its functions were found.
  explicit DeviceLibrary(const std::string& nativePath);
  ~DeviceLibrary();
  DeviceLibrary(const DeviceLibrary&) = delete;
  DeviceLibrary& operator=(const DeviceLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // 1 present, 0 absent, -1 error.
  int Exists(int devNum);
  // Formats the device and stores the certificates (objects 2 and 3) and, when keyPkcs8 is
  // not empty, the private key (object 1).
  bool Setup(int devNum, const std::string& password, const std::string& rootDer,
             const std::string& userCertDer, const std::string& keyPkcs8, std::string& error);

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace tevo::tools::init
