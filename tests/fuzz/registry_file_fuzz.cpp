// The machine's registry file as any process may have left it: every key and value read,
// then one change written (a damaged file must be refused, never overwritten half-read).
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reg = tevo::platform::registry;
  tevo::fuzz::ScratchDir();
  const std::filesystem::path file = tevo::platform::MachinePrefix() / "system.reg";
  tevo::fuzz::WriteScratchFile("system.reg", {data, size});
  std::filesystem::copy_file(tevo::fuzz::ScratchDir() + "/system.reg", file,
                             std::filesystem::copy_options::overwrite_existing);
  for (const char* key : {"SOFTWARE\\TEVO2000", "SOFTWARE"}) {
    std::vector<std::pair<std::string, reg::Value>> values;
    (void)reg::EnumValues(key, values);
    for (const auto& [name, value] : values) {
      reg::Value again;
      (void)reg::Read(key, name, again);
    }
    std::vector<std::string> subkeys;
    (void)reg::EnumSubkeys(key, subkeys);
  }
  (void)reg::WriteString("SOFTWARE\\TEVO2000", "FuzzValue", "text");
  (void)reg::ImportFile(tevo::fuzz::ScratchDir() + "/system.reg");
  return 0;
}
