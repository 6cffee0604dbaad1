#pragma once
// "srvdir.conf": the central server directory. Its login services name the servers that a
// client of a given product also logs on to; its services are the route entries that the
// route choice reads to find the server of a request.

#include <string>

#include "gateway/common/ptr_list.h"
#include "platform/mutex.h"

namespace tevo::gateway {

inline constexpr char kSrvDirFile[] = "srvdir.conf";  // in "%sPublic\Config\"

// One login service: a client whose product id matches logs on to that server as well.
struct LoginServiceEntry {
  char serverId[11];  // "%-10s"
  char pdtId[9];      // "%-8s"
};

// One route entry.
struct ServiceRouteEntry {
  char ServiceDomain[17];  // "%-16s"
  char ServiceName[17];    // "%-16s"
  char ServiceType[3];     // "%-2s"
  char serverId[11];       // "%-10s"
  char relationType;       // first character of "rltiontype" (NUL when empty)
  char serverType;         // first character of "servtype" (NUL when empty)
};

using LoginServiceList = OwningPtrList<LoginServiceEntry>;
using ServiceList = OwningPtrList<ServiceRouteEntry>;

// "<gatePath>Public\Config\srvdir.conf".
std::string SrvDirPath(const char* gatePath);

// Reads the file at path (Windows form or native): empties loginServiceList (releasing
// its entries) and fills it from sections "loginservice_1" .. "loginservice_<NUMBER>",
// then does the same for serviceList from "service_1" .. "service_<NUMBER>". Each entry is
// added at the head, so a list holds its entries in the reverse order of their numbers.
// Values are cut to their field's width. 1 read (a missing file gives empty lists), 0 an
// argument is missing or memory ran out (the entries read so far stay).
int LoadSrvDir(const char* path, ServiceList* serviceList, LoginServiceList* loginServiceList);

// Reads the file into fresh lists and then, under lock, puts their entries in place of the
// lists' in one step, so a reader holding the lock sees the old directory or the new one.
// 1 replaced; 0 the file could not be read whole (the lists stay as they were).
int ReloadSrvDir(const char* path, ServiceList* serviceList, LoginServiceList* loginServiceList,
                 platform::Mutex& lock);

}  // namespace tevo::gateway
