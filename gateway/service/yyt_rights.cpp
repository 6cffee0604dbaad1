#include "gateway/service/yyt_rights.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gateway/service/gate_config_reader.h"
#include "platform/profile.h"

namespace tevo::gateway {
namespace profile = platform::profile;
namespace {

constexpr std::size_t kValueCap = 260;

// A value with an empty default, its trailing blanks removed.
void ReadValue(const char* section, const char* key, const char* path, char (&buf)[kValueCap]) {
  profile::GetPrivateProfileString(section, key, "", buf, sizeof buf, path);
  TrimTrailingSpaces(buf);
}

template <std::size_t N>
void PutPadded(char (&field)[N], const char* value) {
  // Width and precision are both N - 1, so a shorter value is filled with blanks and a longer one
  // is cut. With N = 3, "A" is stored as "A " and "ABC" as "AB".
  std::snprintf(field, N, "%-*.*s", static_cast<int>(N - 1), static_cast<int>(N - 1), value);
}

}  // namespace

std::string YytRightsPath(const char* gatePath) {
  return std::string(gatePath ? gatePath : "") + "Public\\Config\\" + kYytRightsFile;
}

int LoadYytRights(const char* path, YytRightList* list) {
  if (path == nullptr || list == nullptr) return 0;
  list->RemoveAll(kReleaseRecords);
  const int count = profile::GetPrivateProfileInt("yytqx", "NUMBER", 0, path);
  // Only the numbered sections the file holds: a count beyond them would add blank rights.
  for (const int i : profile::NumberedNames(profile::SectionsOf(path), "yytqx_", 1, count)) {
    char section[32];
    std::snprintf(section, sizeof section, "yytqx_%d", i);
    char domain[kValueCap], name[kValueCap], type[kValueCap], kind[kValueCap], desc[kValueCap];
    ReadValue(section, "domain", path, domain);
    ReadValue(section, "name", path, name);
    ReadValue(section, "type", path, type);
    ReadValue(section, "cs", path, kind);
    ReadValue(section, "desc", path, desc);
    std::unique_ptr<YytRightEntry> entry(new (std::nothrow) YytRightEntry{});
    if (!entry) {
      list->RemoveAll(kReleaseRecords);
      return 0;
    }
    PutPadded(entry->ServiceDomain, domain);
    PutPadded(entry->ServiceName, name);
    PutPadded(entry->ServiceType, type);
    entry->RightKind = kind[0];
    std::snprintf(entry->Desc, sizeof entry->Desc, "%.*s", static_cast<int>(sizeof entry->Desc - 1), desc);
    if (list->AddHead(std::move(entry)) < 0) {
      list->RemoveAll(kReleaseRecords);
      return 0;
    }
  }
  return 1;
}

namespace {
// A field padded with spaces to width (the list's form).
std::string Padded(const char* field, std::size_t width) {
  std::string out(field, strnlen(field, width));
  out.resize(width, ' ');
  return out;
}
}  // namespace

bool IsYytRight(const YytRightList& list, const protocol::tagUserRightTable& right) {
  const std::string domain = Padded(right.ServiceDomain, 16);
  const std::string name = Padded(right.ServiceName, 16);
  const std::string type = Padded(right.ServiceType, 2);
  for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
    const YytRightEntry* e = list.GetNext(pos);
    if (e != nullptr && domain == std::string_view(e->ServiceDomain, 16) &&
        name == std::string_view(e->ServiceName, 16) && type == std::string_view(e->ServiceType, 2) &&
        e->RightKind == right.RightKind)
      return true;
  }
  return false;
}

}  // namespace tevo::gateway
