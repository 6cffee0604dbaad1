// The crypto-device settings file "localpub/cdip.conf" and the library path it names.
#include <string>

#include "gateway/security/device_settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sec = tevo::gateway::security;
  const std::string path = tevo::fuzz::WriteScratchFile("cdip.conf", {data, size});
  const sec::DeviceSettingsFile settings = sec::ReadDeviceSettings(path);
  (void)sec::DeviceLibraryPath(settings.devLib);
  (void)sec::DeviceFilePath("c:\\tevo2000\\", settings.device, "signcert.der");
  return 0;
}
