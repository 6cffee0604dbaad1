#include "gateway/central/address_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gateway/central/link_state.h"
#include "gateway/central/link_texts.h"
#include "platform/profile.h"

namespace tevo::gateway {

namespace {

namespace pf = platform::profile;

constexpr std::size_t kIdReadCap = kServerIdWidth + 1;  // at most 10 characters read
constexpr std::size_t kValueReadCap = 1024;             // at most 1023 characters read
constexpr std::size_t kIpMaxLen = 29;                   // of the 32-byte field

// Callers check the network type first: NetTypeName gives nullptr for a bad one, and appending
// that to a string is undefined. A server "A01" of the DDN type gives "A01_DDN".
std::string SectionName(const char* id, int netType) {
  return std::string(id) + "_" + NetTypeName(netType);
}

// A zeroed record to fill before it is listed; nullptr when memory runs out.
template <typename T>
std::shared_ptr<T> NewRecord() {
  try {
    return std::make_shared<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The id with blanks and tabs cut at both ends.
std::string TrimmedId(const char* id) {
  std::string s(id);
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Decimal port text to an integer, as atoi reads it (leading digits, else 0), without
// overflow.
std::int32_t PortValue(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // Negative and too large values become 0, as text without leading digits does; strtol clamps on
  // overflow, so "99999999999" also ends up as 0.
  if (value < 0 || value > 0x7fffffffL) return 0;
  return static_cast<std::int32_t>(value);
}

// Replaces the contents of list with those of fresh (same order) in one step under
// AddrListLock, so that a concurrent pick sees the old table or the new one, never a part.
template <typename T>
bool ReplaceList(SharedPtrList<T>* list, const SharedPtrList<T>& fresh) {
  std::vector<std::shared_ptr<const T>> records;
  records.reserve(static_cast<std::size_t>(fresh.GetCount()));
  for (auto pos = fresh.GetHeadPosition(); pos != nullptr; fresh.GetNext(pos))
    records.push_back(fresh.HoldAt(pos));
  platform::CriticalSectionLock guard(AddrListLock());
  list->RemoveAll(0);
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (list->AddHead(*it) < 0) return false;
  return true;
}

template <typename T>
void ClearList(SharedPtrList<T>* list) {
  platform::CriticalSectionLock guard(AddrListLock());
  list->RemoveAll(0);
}

}  // namespace

const char* NetTypeName(int netType) {
  if (netType < 0 || netType > 3) return nullptr;
  return link_text::kNetTypeNames[netType];
}

std::shared_ptr<ServerInfo> NewServerInfo() { return NewRecord<ServerInfo>(); }

std::shared_ptr<ServerAddr> NewServerAddr() { return NewRecord<ServerAddr>(); }

int LoadServerList(const char* infoPath, const char* addrPath, int netType, ServerList* list) {
  if (list == nullptr || infoPath == nullptr || addrPath == nullptr) return 0;
  if (NetTypeName(netType) == nullptr) {
    ClearList(list);
    return 0;
  }

  ServerList fresh;
  char mainServer[kIdReadCap] = {};
  pf::GetPrivateProfileString(link_text::kServerSection, link_text::kMainServerKey, "", mainServer,
                              sizeof mainServer, infoPath);
  const int count =
      pf::GetPrivateProfileInt(link_text::kServerSection, link_text::kNumberKey, 0, infoPath);
  int result = 1;
  // Only the numbered keys the file holds, however large the count.
  for (const int i : pf::NumberedNames(pf::KeysOf(infoPath, link_text::kServerSection),
                                       link_text::kServerIdPrefix, 0, count - 1)) {
    char key[32];
    std::snprintf(key, sizeof key, link_text::kServerIdKey, i);
    char id[kIdReadCap] = {};
    pf::GetPrivateProfileString(link_text::kServerSection, key, "", id, sizeof id, infoPath);
    if (id[0] == '\0') continue;
    if (pf::KeysOf(addrPath, SectionName(id, netType)).empty()) continue;
    std::shared_ptr<ServerInfo> info = NewServerInfo();
    if (info == nullptr) {
      result = 0;
      break;
    }
    std::snprintf(info->id, sizeof info->id, "%-10s", id);
    info->mainFlag = std::strcmp(id, mainServer) == 0 ? 1 : 0;
    if (fresh.AddHead(std::move(info)) < 0) {
      result = 0;
      break;
    }
  }
  return ReplaceList(list, fresh) ? result : 0;
}

int LoadAddressList(const char* addrPath, int netType, const char* key, const ServerList& servers,
                    AddrList* list, int mainOnly) {
  if (addrPath == nullptr || list == nullptr || key == nullptr) return 0;
  if (NetTypeName(netType) == nullptr) {
    ClearList(list);
    return 0;
  }
  AddrList fresh;
  for (auto pos = servers.GetHeadPosition(); pos != nullptr;) {
    const ServerInfo* info = servers.GetNext(pos);
    if (info == nullptr || (mainOnly && info->mainFlag != 1)) continue;
    const std::string section = SectionName(TrimmedId(info->id).c_str(), netType);
    // The result is not checked, so an empty or malformed value of one server does not stop the
    // others from being loaded.
    ParseAddressValue(addrPath, section.c_str(), key, *info, &fresh);
  }
  return ReplaceList(list, fresh) ? 1 : 0;
}

int ParseAddressValue(const char* addrPath, const char* section, const char* key,
                      const ServerInfo& server, AddrList* list) {
  char value[kValueReadCap] = {};
  pf::GetPrivateProfileString(section, key, "", value, sizeof value, addrPath);
  std::string rest(value);
  if (rest.empty()) return 0;

  for (auto bar = rest.find('|'); bar != std::string::npos; bar = rest.find('|')) {
    std::string entry = rest.substr(0, bar);
    rest.erase(0, bar + 1);
    const auto slash = entry.find('/');
    if (slash == std::string::npos) return 0;
    const std::string address = entry.substr(0, slash);
    if (address.size() > kIpMaxLen) return 0;  // would not fit the record whole
    std::string ports = entry.substr(slash + 1);
    for (;;) {
      const auto end = ports.find('/');
      if (end == std::string::npos) return 0;
      std::shared_ptr<ServerAddr> rec = NewServerAddr();
      if (rec == nullptr) return 0;
      std::snprintf(rec->ip, sizeof rec->ip, "%s", address.c_str());
      rec->port = PortValue(ports.substr(0, end));
      std::snprintf(rec->serverId, sizeof rec->serverId, "%s", server.id);
      if (list->AddHead(std::move(rec)) < 0) return 0;
      ports.erase(0, end + 1);
      if (ports.empty()) break;
    }
  }
  return rest.empty() ? 1 : 0;
}

int PickRandomAddress(const AddrList& list, ServerAddrPtr* rec, int* index) {
  thread_local std::mt19937 engine{std::random_device{}()};
  platform::CriticalSectionLock guard(AddrListLock());
  const int n = list.GetCount();
  if (n < 1) return 0;
  const int i = static_cast<int>(engine() % static_cast<unsigned>(n));
  ServerAddrPtr found = list.HoldAt(list.FindIndex(i));
  if (found == nullptr) return 0;
  if (rec) *rec = std::move(found);
  if (index) *index = i;
  return 1;
}

}  // namespace tevo::gateway
