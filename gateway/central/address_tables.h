#pragma once
// The central server list and the address lists, loaded from "serverinfo.conf" and
// "gateaddr.conf" for the site's network type, and the random pick of an address.
//
// The lists share their records (connect.h): a record picked or filtered out stays readable
// while held, however the list is cleared and refilled. The loaders read the files first
// and then replace a list's contents in one step under AddrListLock.

#include "gateway/central/connect.h"

namespace tevo::gateway {

// Section-name suffix of a network type ("DDN", "Dialup", "SDH", "Internet"), nullptr for
// a type outside 0..3.
const char* NetTypeName(int netType);

// Fills list (cleared first) with every server of infoPath that has a section for netType
// in addrPath, each added at the head. 1 done, 0 bad type or no list.
int LoadServerList(const char* infoPath, const char* addrPath, int netType, ServerList* list);

// Fills list (cleared first) with the addresses under `key` of each server of servers
// (only the main server when mainOnly) for netType. 1 done, 0 bad arguments or type.
int LoadAddressList(const char* addrPath, int netType, const char* key, const ServerList& servers,
                    AddrList* list, int mainOnly);

// Parses one value "addr/port/[port/...]|..." of section/key into records of server,
// added at the head of list. 1 whole value parsed; 0 empty or malformed value (records
// of the entries before the fault stay in the list).
int ParseAddressValue(const char* addrPath, const char* section, const char* key,
                      const ServerInfo& server, AddrList* list);

// Under AddrListLock: a pseudo-random record of list (a share of it) and its index. 1 found,
// 0 empty.
int PickRandomAddress(const AddrList& list, ServerAddrPtr* rec, int* index);

// A zeroed record to fill before it is listed (nullptr when memory runs out).
std::shared_ptr<ServerInfo> NewServerInfo();
std::shared_ptr<ServerAddr> NewServerAddr();

}  // namespace tevo::gateway
