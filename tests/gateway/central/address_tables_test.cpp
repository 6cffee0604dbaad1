/*
 * Loads server and address tables from two small configuration files and compares the lists with
 * expected text. A server list is built first for a network type; the address loader then walks
 * that list and reads one key from each server's section. Records are added at the head, so the
 * expected lists run in reverse of the files. Other tests cover damaged values, network types
 * outside the table, random picks, and records and readers that live through a refill.
 */
#include "gateway/central/address_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/central/link_texts.h"
#include "tests/gateway/central/link_test_support.h"

namespace tevo::gateway {
namespace {

// Three servers (one id empty and skipped), each with sections for some network types.
constexpr char kServerInfo[] =
    "[server]\r\n"
    "MainServer=SRV01\r\n"
    "NUMBER=5\r\n"
    "serverid_0=SRV01\r\n"
    "serverid_1=SRV02\r\n"
    "serverid_2=\r\n"
    "serverid_3=SRV03\r\n"
    "serverid_4=SRV04\r\n";

constexpr char kGateAddr[] =
    "[SRV01_DDN]\r\n"
    "client=10.0.0.1/7001/7002/|10.0.0.2/7003/|\r\n"
    "FastFtp=10.0.0.1/8021/|\r\n"
    "[SRV02_DDN]\r\n"
    "client=10.0.1.1/7001/|\r\n"
    "FastFtp=10.0.1.1/8021/|\r\n"
    "[SRV02_Dialup]\r\n"
    "client=10.9.9.9/7001/\r\n"
    "[SRV01_Internet]\r\n"
    "client=1.2.3.4/443/|\r\n"
    "[SRV03_Internet]\r\n"
    "client=5.6.7.8/443/|5.6.7.9/444\r\n"
    "[SRV04_SDH]\r\n";  // a section without keys counts as none

// Renders the list head first as text, so one comparison covers content, order and the main server
// mark.
std::vector<std::string> Servers(const ServerList& list) {
  std::vector<std::string> out;
  for (auto pos = list.GetHeadPosition(); pos;) {
    const ServerInfo* info = list.GetNext(pos);
    out.push_back(std::string(info->id) + (info->mainFlag ? "*" : ""));
  }
  return out;
}

// The id is printed with its padding to ten characters, so the part after '@' starts at index 11.
std::vector<std::string> Addresses(const AddrList& list) {
  std::vector<std::string> out;
  for (auto pos = list.GetHeadPosition(); pos;) {
    const ServerAddr* a = list.GetNext(pos);
    out.push_back(std::string(a->serverId) + "@" + a->ip + ":" + std::to_string(a->port));
  }
  return out;
}

// Both files are written while the fixture is constructed, so they exist before a test body runs.
class AddressTablesTest : public ::testing::Test, public testing::LinkTestBase {
 protected:
  std::string info_ = WriteFile("Public/Config/serverinfo.conf", kServerInfo);
  std::string addr_ = WriteFile("Public/Config/gateaddr.conf", kGateAddr);
};

// One row per network type, with the lists expected from the two shared files.
struct TypeCase {
  int netType;
  std::vector<std::string> servers;  // head first; '*' marks the main server
  std::vector<std::string> client;   // head first
  std::vector<std::string> fastFtp;  // main server only
};

TEST_F(AddressTablesTest, ListsFollowTheNetworkType) {
  // Type 0 shows the order: SRV01 and SRV02 are read in turn, which leaves SRV02 at the head. The
  // address load then starts with SRV02, and SRV01's three ports each go in front, so 7003 ends up
  // first.
  const std::vector<TypeCase> cases = {
      {0,
       {"SRV02     ", "SRV01     *"},
       {"SRV01     @10.0.0.2:7003", "SRV01     @10.0.0.1:7002", "SRV01     @10.0.0.1:7001",
        "SRV02     @10.0.1.1:7001"},
       {"SRV01     @10.0.0.1:8021"}},
      // The only client value lacks its final '|': nothing of it is loaded.
      {1, {"SRV02     "}, {}, {}},
      {2, {}, {}, {}},
      // The entry before the one without '|' is loaded; the main server has no FastFtp.
      {3, {"SRV03     ", "SRV01     *"}, {"SRV01     @1.2.3.4:443", "SRV03     @5.6.7.8:443"}, {}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE("NetType " + std::to_string(c.netType));
    ServerList servers;
    AddrList client, fast;
    ASSERT_EQ(LoadServerList(info_.c_str(), addr_.c_str(), c.netType, &servers), 1);
    EXPECT_EQ(Servers(servers), c.servers);
    // The last argument chooses the servers: 0 loads addresses of the whole server list, 1 those
    // of the main server only.
    EXPECT_EQ(LoadAddressList(addr_.c_str(), c.netType, link_text::kClientKey, servers, &client, 0),
              1);
    EXPECT_EQ(Addresses(client), c.client);
    EXPECT_EQ(LoadAddressList(addr_.c_str(), c.netType, link_text::kFastFtpKey, servers, &fast, 1),
              1);
    EXPECT_EQ(Addresses(fast), c.fastFtp);
  }
}

TEST_F(AddressTablesTest, TypeOutsideTheTableFailsAndLeavesListsEmpty) {
  ServerList servers;
  AddrList client;
  ASSERT_EQ(LoadServerList(info_.c_str(), addr_.c_str(), 0, &servers), 1);
  ASSERT_EQ(LoadAddressList(addr_.c_str(), 0, "client", servers, &client, 0), 1);
  // Makes sure there is something to clear; otherwise the zero counts below would prove nothing.
  ASSERT_GT(client.GetCount(), 0);
  for (int type : {4, -1}) {
    // The call fails with 0 and still empties the list, so addresses of the former network type do
    // not linger.
    EXPECT_EQ(LoadAddressList(addr_.c_str(), type, "client", servers, &client, 0), 0);
    EXPECT_EQ(client.GetCount(), 0);
  }
  EXPECT_EQ(LoadServerList(info_.c_str(), addr_.c_str(), 4, &servers), 0);
  EXPECT_EQ(servers.GetCount(), 0);
  EXPECT_EQ(LoadAddressList(nullptr, 0, "client", servers, &client, 0), 0);
}

TEST_F(AddressTablesTest, MissingServerInfoGivesAnEmptyList) {
  ServerList servers;
  const std::string missing = (dir() / "none.conf").string();
  // A server file that does not exist counts as success with no servers, unlike a network type
  // outside the table.
  EXPECT_EQ(LoadServerList(missing.c_str(), addr_.c_str(), 0, &servers), 1);
  EXPECT_EQ(servers.GetCount(), 0);
}

// A result of 0 does not mean an empty list: entries read before the faulty one stay loaded.
struct ValueCase {
  const char* value;
  int result;
  std::vector<std::string> loaded;  // head first, "ip:port"
};

TEST_F(AddressTablesTest, ParseAddressValueCases) {
  const std::string ip30(30, '1');
  const std::vector<ValueCase> cases = {
      {"1.1.1.1/80/|", 1, {"1.1.1.1:80"}},
      {"1.1.1.1/80/81/|2.2.2.2/90/|", 1, {"2.2.2.2:90", "1.1.1.1:81", "1.1.1.1:80"}},
      {"1.1.1.1/80/|2.2.2.2/90/", 0, {"1.1.1.1:80"}},
      {"1.1.1.1/80/|2.2.2.2|3.3.3.3/1/|", 0, {"1.1.1.1:80"}},
      {"1.1.1.1|", 0, {}},
      {"1.1.1.1/80|", 0, {}},
      {"1.1.1.1/80/81|", 0, {"1.1.1.1:80"}},
      {"", 0, {}},
      {"halvik.example/20040/|", 1, {"halvik.example:20040"}},
  };
  ServerInfo server{};
  // Pads the id to ten characters, the form the loaded server records have, which the cut at 11
  // below relies on.
  std::snprintf(server.id, sizeof server.id, "%-10s", "SRV01");
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string file = WriteFile("v.conf", std::string("[S]\nk=") + c.value + "\n");
    AddrList list;
    EXPECT_EQ(ParseAddressValue(file.c_str(), "S", "k", server, &list), c.result);
    std::vector<std::string> got;
    // Drops the ten id characters and the '@', leaving ip:port.
    for (const std::string& a : Addresses(list)) got.push_back(a.substr(11));
    EXPECT_EQ(got, c.loaded);
  }
  // An address too long for its record is refused, not cut.
  const std::string file = WriteFile("v.conf", "[S]\nk=" + ip30 + "/80/|\n");
  AddrList list;
  EXPECT_EQ(ParseAddressValue(file.c_str(), "S", "k", server, &list), 0);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(AddressTablesTest, RandomPickCoversTheListAndMatchesItsIndex) {
  AddrList list;
  ServerAddrPtr rec;
  int index = -1;
  // An empty list gives 0 and no pick.
  EXPECT_EQ(PickRandomAddress(list, &rec, &index), 0);

  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<ServerAddr> record = NewServerAddr();
    record->port = i;
    list.AddHead(record);
  }
  std::set<int> seen;
  // With even picks, the chance that 300 draws miss one of three records is below one in 10^50, so
  // the check on seen does not fail by bad luck.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(PickRandomAddress(list, &rec, &index), 1);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 3);
    // The pointers are compared, not the contents: the pick hands out the list's own record, and
    // index must lead to that same one.
    EXPECT_EQ(rec.get(), list.GetAt(list.FindIndex(index)));
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(AddressTablesTest, RecordsOfAClearedTableStayReadable) {
  ServerList servers;
  AddrList client;
  ASSERT_EQ(LoadServerList(info_.c_str(), addr_.c_str(), 0, &servers), 1);
  ASSERT_EQ(LoadAddressList(addr_.c_str(), 0, "client", servers, &client, 0), 1);
  // HoldAt shares ownership of the record, which is what keeps it alive once the list lets go of
  // it.
  const ServerAddrPtr held = client.HoldAt(client.GetHeadPosition());
  const std::string before = held->ip;
  // A refill (as after new address files) clears the list; the held record is intact.
  ASSERT_EQ(LoadAddressList(addr_.c_str(), 3, "client", servers, &client, 0), 1);
  EXPECT_EQ(std::string(held->ip), before);
}

TEST_F(AddressTablesTest, RefillIsOneStepForConcurrentPicks) {
  ServerList servers;
  AddrList client;
  ASSERT_EQ(LoadServerList(info_.c_str(), addr_.c_str(), 0, &servers), 1);
  ASSERT_EQ(LoadAddressList(addr_.c_str(), 0, "client", servers, &client, 0), 1);
  // Each refill reads the same files and ends with this count again, so any other count seen under
  // the lock is a half-filled list.
  const int full = client.GetCount();
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::thread picker([&] {
    while (!done) {
      // The picker takes the same lock as the table code; a refill that released it between
      // clearing and filling would show up here.
      std::lock_guard<platform::CriticalSection> guard(AddrListLock());
      if (client.GetCount() != full) ++partial;
    }
  });
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(LoadAddressList(addr_.c_str(), 0, "client", servers, &client, 0), 1);
  done = true;
  picker.join();
  // Counted in the thread and judged after the join, when the picker can no longer add to it.
  EXPECT_EQ(partial.load(), 0);
  EXPECT_EQ(client.GetCount(), full);
}

}  // namespace
}  // namespace tevo::gateway
