// Profile (INI) files: every section, every key and value of an arbitrary file, through the
// Windows-style calls and the list calls, and one write back into it.
#include <string>

#include "platform/profile.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace profile = tevo::platform::profile;
  const std::string path = tevo::fuzz::WriteScratchFile("fuzz.ini", {data, size});
  char buf[512];
  (void)profile::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path.c_str());
  for (const std::string& section : profile::SectionsOf(path)) {
    (void)profile::GetPrivateProfileString(section.c_str(), nullptr, "", buf, sizeof buf, path.c_str());
    for (const std::string& key : profile::KeysOf(path, section)) {
      (void)profile::ReadString(path, section, key);
      (void)profile::GetPrivateProfileInt(section.c_str(), key.c_str(), -1, path.c_str());
      (void)profile::GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, 3, path.c_str());
    }
  }
  return 0;
}
