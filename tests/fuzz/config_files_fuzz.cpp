// The configuration files the central side sends: "serverinfo.conf" with "gateaddr.conf"
// (one input holds both, split at a "--" line), "srvdir.conf" and "yytqx.conf".
#include <string>

#include "gateway/central/address_tables.h"
#include "gateway/central/srv_dir.h"
#include "gateway/service/yyt_rights.h"
#include "tests/fuzz/fuzz_support.h"

// Results are ignored throughout: the loaders only have to survive the bytes, whatever they
// return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevo::gateway;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The text before the first "--" line becomes the server file and the next part the address
  // file. Without a separator, Part 1 is empty and the address file is written empty.
  const std::string info = tevo::fuzz::WriteScratchFile("serverinfo.conf", tevo::fuzz::Bytes(tevo::fuzz::Part(input, 0)));
  const std::string addr = tevo::fuzz::WriteScratchFile("gateaddr.conf", tevo::fuzz::Bytes(tevo::fuzz::Part(input, 1)));
  const std::string whole = tevo::fuzz::WriteScratchFile("whole.conf", {data, size});

  for (int netType = 0; netType < 4; ++netType) {
    ServerList servers;
    // The address loads take the server list as input, so they run only once it has loaded.
    if (LoadServerList(info.c_str(), addr.c_str(), netType, &servers) == 1) {
      AddrList addresses;
      (void)LoadAddressList(addr.c_str(), netType, "client", servers, &addresses, 0);
      (void)LoadAddressList(addr.c_str(), netType, "server", servers, &addresses, 0);
      (void)LoadAddressList(addr.c_str(), netType, "FastFtp", servers, &addresses, 1);
      addresses.RemoveAll(0);  // records belong to the link state
    }
    // Outside the if, so a list partly filled by a failed load is emptied too.
    servers.RemoveAll(0);
  }
  ServiceList services;
  LoginServiceList loginServices;
  (void)LoadSrvDir(whole.c_str(), &services, &loginServices);
  // Unlike the lists above, these are emptied with kReleaseRecords.
  services.RemoveAll(kReleaseRecords);
  loginServices.RemoveAll(kReleaseRecords);
  YytRightList yyt;
  (void)LoadYytRights(whole.c_str(), &yyt);
  yyt.RemoveAll(kReleaseRecords);
  return 0;
}
