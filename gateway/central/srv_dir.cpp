#include "gateway/central/srv_dir.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/profile.h"

namespace tevo::gateway {
namespace profile = platform::profile;

namespace {

constexpr std::size_t kValueCap = 261;  // 260 characters per value

// The value with its trailing blanks removed ("" when missing).
std::string Value(const char* file, const std::string& section, const char* key) {
  char buf[kValueCap] = {};
  profile::GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf, file);
  std::string v(buf);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// The value formatted "%-<N-1>s" and cut to the field.
template <std::size_t N>
void Field(char (&out)[N], const std::string& v) {
  // The width pads and the precision cuts, both to N-1. For serverId, N is 11: "S1" becomes "S1"
  // plus eight blanks and the last byte holds the terminator.
  std::snprintf(out, N, "%-*.*s", static_cast<int>(N - 1), static_cast<int>(N - 1), v.c_str());
}

int Count(const char* file, const char* section) {
  // A missing NUMBER reads as 0, so the loop of that list does not run.
  return profile::GetPrivateProfileInt(section, "NUMBER", 0, file);
}

// Moves the entries of `from` into `to` (emptied first, releasing its entries), keeping
// their order.
template <typename List>
void MoveEntries(List& from, List& to) {
  to.RemoveAll(kReleaseRecords);
  std::vector<typename List::Hold> entries;
  while (from.GetCount() > 0) entries.push_back(from.RemoveHead());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) to.AddHead(std::move(*it));
}

}  // namespace

std::string SrvDirPath(const char* gatePath) {
  return std::string(gatePath != nullptr ? gatePath : "") + "Public\\Config\\" + kSrvDirFile;
}

int LoadSrvDir(const char* path, ServiceList* serviceList, LoginServiceList* loginServiceList) {
  if (path == nullptr || serviceList == nullptr || loginServiceList == nullptr) return 0;

  // Only the numbered sections the file holds: a count beyond them would add blank routes.
  const std::vector<std::string> sections = profile::SectionsOf(path);
  loginServiceList->RemoveAll(kReleaseRecords);
  const int logins = Count(path, "loginservice");
  for (const int i : profile::NumberedNames(sections, "loginservice_", 1, logins)) {
    const std::string section = "loginservice_" + std::to_string(i);
    std::unique_ptr<LoginServiceEntry> e(new (std::nothrow) LoginServiceEntry{});
    if (!e) return 0;
    Field(e->serverId, Value(path, section, "serverid"));
    Field(e->pdtId, Value(path, section, "pdtid"));
    if (loginServiceList->AddHead(std::move(e)) < 0) return 0;
  }

  serviceList->RemoveAll(kReleaseRecords);
  const int services = Count(path, "service");
  for (const int i : profile::NumberedNames(sections, "service_", 1, services)) {
    const std::string section = "service_" + std::to_string(i);
    std::unique_ptr<ServiceRouteEntry> e(new (std::nothrow) ServiceRouteEntry{});
    if (!e) return 0;
    Field(e->ServiceDomain, Value(path, section, "domain"));
    Field(e->ServiceName, Value(path, section, "name"));
    Field(e->ServiceType, Value(path, section, "type"));
    Field(e->serverId, Value(path, section, "serverid"));
    e->relationType = Value(path, section, "rltiontype").c_str()[0];
    e->serverType = Value(path, section, "servtype").c_str()[0];
    if (serviceList->AddHead(std::move(e)) < 0) return 0;
  }
  return 1;
}

int ReloadSrvDir(const char* path, ServiceList* serviceList, LoginServiceList* loginServiceList,
                 platform::Mutex& lock) {
  if (path == nullptr || serviceList == nullptr || loginServiceList == nullptr) return 0;
  ServiceList services;
  LoginServiceList logins;
  if (LoadSrvDir(path, &services, &logins) != 1) {
    services.RemoveAll(kReleaseRecords);
    logins.RemoveAll(kReleaseRecords);
    return 0;
  }
  platform::MutexLock guard(lock);
  MoveEntries(logins, *loginServiceList);
  MoveEntries(services, *serviceList);
  return 1;
}

}  // namespace tevo::gateway
