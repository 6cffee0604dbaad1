// The route choice, the server choice of client requests and the transaction-id map of a
// multi-server client session, on session state made in memory (no central side).
#include "gateway/central/server_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace {

// Text fields are blank-padded to their width, so "HALVIK" is stored as six letters and ten
// blanks, the form that Pad gives the looked-up names. The server type stays NUL unless a test
// sets it.
ServiceRouteEntry Route(const char* domain, const char* name, const char* type, const char* server, char relation,
                        char serverType = '\0') {
  ServiceRouteEntry e{};
  std::snprintf(e.ServiceDomain, sizeof e.ServiceDomain, "%-16s", domain);
  std::snprintf(e.ServiceName, sizeof e.ServiceName, "%-16s", name);
  std::snprintf(e.ServiceType, sizeof e.ServiceType, "%-2s", type);
  std::snprintf(e.serverId, sizeof e.serverId, "%-10s", server);
  e.relationType = relation;
  e.serverType = serverType;
  return e;
}

// The UserFlag is derived from the id so that each connection has its own: "HALVIK0002" gives
// "F0002" and three blanks. The id must have at least six characters, because id + 6 skips that
// many.
ServerConnPtr Conn(const char* id, int state, int mainFlag = 0) {
  auto c = std::make_shared<ServerConn>();
  std::snprintf(c->serverId, sizeof c->serverId, "%-10s", id);
  c->mainFlag = mainFlag;
  c->state.store(state);
  c->done.store(1);
  std::snprintf(c->UserFlag, sizeof c->UserFlag, "F%-7s", id + 6);
  return c;
}

// Longer text is cut to n first, so the result is exactly n characters in either case.
std::string Pad(const std::string& s, std::size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

// Ten NULs, built with a count because a string made from a NUL-filled literal would end at the
// first one and come out empty.
const std::string kNoName(10, '\0');

// Every test gets a fresh fixture object, so the changes a test makes to routes, states and lists
// do not reach the next one.
class ServerChoiceTest : public ::testing::Test {
 protected:
  ServerChoiceTest() {
    ServerInfo main{}, other{};
    std::snprintf(main.id, sizeof main.id, "%-10s", "HALVIK0001");
    main.mainFlag = 1;
    std::snprintf(other.id, sizeof other.id, "%-10s", "HALVIK0002");
    // The main server second in the list: the fall-back looks for the flag, not the place.
    choice_.serverList = {other, main};
    choice_.servers = {Conn("HALVIK0001", kConnLoggedOn, 1), Conn("HALVIK0002", kConnLoggedOn),
                       Conn("HALVIK0003", kConnDown)};
  }
  // Runs one route choice and gives the chosen server id, or "none" for a result other than 1, so
  // a whole case fits into one comparison.
  std::string Chosen(std::string_view domain, std::string_view name, std::string_view type,
                     std::string_view named = kNoName) {
    // Without this the id left by the previous case could pass for the answer of this one.
    std::memset(choice_.currentServer, 0, sizeof choice_.currentServer);
    if (ChooseRoute(choice_, domain, name, type, named) != 1) return "none";
    return std::string(choice_.currentServer);
  }
  CentralChoice choice_;
};

TEST_F(ServerChoiceTest, RouteChoiceByEntryRelationAndFallBack) {
  // The two EXACT entries differ only in type: "01" finds its own entry, while "07" has none and
  // ends at "**". The reverse order of results would show that the wildcard was taken too early.
  choice_.routes = {Route("HALVIK", "EXACT", "01", "HALVIK0003", '0'),
                    Route("HALVIK", "EXACT", "**", "HALVIK0002", '0'),
                    Route("*ALL", "ANYDOM", "01", "HALVIK0002", '0'),
                    Route("OTHER", "FIXEDS", "**", "HALVIK0003", '9', 'S'),
                    Route("OTHER", "NAMED", "**", "", '2'),
                    Route("OTHER", "BADREL", "**", "HALVIK0002", '7'),
                    Route("OTHER", "RANDOM", "**", "", '1')};
  struct Case {
    const char* name;
    std::string domain, service, type, named, want;
  };
  const std::string halvik = Pad("HALVIK", 16);
  const Case cases[] = {
      {"exact entry", halvik, Pad("EXACT", 16), "01", kNoName, "HALVIK0003"},
      {"type ** on the second pass", halvik, Pad("EXACT", 16), "07", kNoName, "HALVIK0002"},
      {"*ALL domain for another domain", Pad("YYTMGR", 16), Pad("ANYDOM", 16), "05", kNoName, "HALVIK0002"},
      {"*ALL not for HALVIK: fall-back to the main server", halvik, Pad("ANYDOM", 16), "01", kNoName,
       "HALVIK0001"},
      {"server type S is fixed", Pad("OTHER", 16), Pad("FIXEDS", 16), "01", kNoName, "HALVIK0003"},
      {"named by the client", Pad("OTHER", 16), Pad("NAMED", 16), "01", "HALVIK0002", "HALVIK0002"},
      {"named, but only NULs", Pad("OTHER", 16), Pad("NAMED", 16), "01", kNoName, "none"},
      {"unknown relation type", Pad("OTHER", 16), Pad("BADREL", 16), "01", kNoName, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(c.domain, c.service, c.type, c.named), c.want) << c.name;

  std::set<std::string> picked;
  // Repeated because relation '1' picks at random; the set keeps each result once.
  for (int i = 0; i < 200; ++i) picked.insert(Chosen(Pad("OTHER", 16), Pad("RANDOM", 16), "01"));
  // Each count is 0 or 1, so the sum equals the set's size only if nothing else was picked.
  // HALVIK0003, which is down, or a "none" would make the set larger than the sum.
  EXPECT_TRUE(picked.count("HALVIK0001") + picked.count("HALVIK0002") == picked.size()) << "only logged-on servers";
  // This and the clearing below change the shared state for good, so they must stay behind the
  // table and the random draws.
  for (const ServerConnPtr& c : choice_.servers) c->state.store(kConnDown);
  EXPECT_EQ(Chosen(Pad("OTHER", 16), Pad("RANDOM", 16), "01"), "none") << "relation 1 with no server up";
  // The routes are still there but none fits NOROUTE, which leaves only the fall-back, and that
  // needs the main server's entry in this list.
  choice_.serverList.clear();
  EXPECT_EQ(Chosen(halvik, Pad("NOROUTE", 16), "01"), "none") << "no entry and no main server";
}

// A client packet: header, type, head (or transaction-id request) and data.
protocol::DiriBuf Packet(const std::string& body) {
  protocol::DiriBuf buf;
  unsigned char head[protocol::TXB_LEN];
  // The header carries the length of the body alone, while the buffer below is sized for header
  // and body together.
  protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(body.size())), head);
  buf.SetSize(protocol::TXB_LEN + static_cast<int>(body.size()));
  buf.MemcpyToDiri(0, head, protocol::TXB_LEN);
  buf.MemcpyToDiri(protocol::TXB_LEN, body.data(), static_cast<int>(body.size()));
  return buf;
}

// The fields add up to 128 characters, the same body length as the "22" request in the test below.
std::string RequestHead(const std::string& transId, const std::string& service) {
  return "40" + Pad(transId, 16) + Pad("1", 10) + Pad("HALVIK", 16) + Pad(service, 16) + "01" + Pad("S", 8) +
         Pad("O", 8) + "000000000" + "0" + Pad("", 40);
}

TEST_F(ServerChoiceTest, RequestsGoToTheServerOfTheirTransactionIdOrOfTheirRoute) {
  choice_.routes = {Route("HALVIK", "ROUTED", "**", "HALVIK0002", '0')};
  // "22": by route, with the connection's UserFlag written into the request.
  protocol::DiriBuf ids = Packet("22" + Pad("CLIENTFL", 8) + Pad("HALVIK", 16) + Pad("ROUTED", 16) + "01" + "0001" +
                                 Pad("", 80));
  ASSERT_EQ(ChooseServer(choice_, ids), 1);
  ASSERT_NE(choice_.current, nullptr);
  EXPECT_EQ(std::string(choice_.current->serverId), "HALVIK0002");
  char flag[9] = {};
  // The flag follows the two code characters. "CLIENTFL" was sent, and "F0002" with three blanks
  // must stand there afterwards.
  ids.DiriToMemcpy(flag, protocol::TXB_LEN + 2, 8);
  EXPECT_EQ(std::string(flag), Pad(choice_.servers[1]->UserFlag, 8));

  // Sixteen '0' route like "22"; a recorded id goes to its server; an unknown id nowhere.
  protocol::DiriBuf zero = Packet(RequestHead(std::string(16, '0'), "ROUTED"));
  ASSERT_EQ(ChooseServer(choice_, zero), 1);
  EXPECT_EQ(std::string(choice_.currentServer), "HALVIK0002");

  EXPECT_TRUE(choice_.transIds.Add("1003000000000001", "HALVIK0003"));
  // The map is keyed by the first four characters, here "1003", and the first server recorded for
  // a key stays.
  EXPECT_FALSE(choice_.transIds.Add("1003999999999999", "HALVIK0001")) << "same first four characters";
  EXPECT_EQ(choice_.transIds.Count(), 1);
  // This id was never added itself; it shares "1003" with the recorded one and so follows it to
  // HALVIK0003, although its route names HALVIK0002.
  protocol::DiriBuf known = Packet(RequestHead("1003000000000042", "ROUTED"));
  ASSERT_EQ(ChooseServer(choice_, known), 1);
  // The choice succeeds and names the server even though its connection is down; callers must look
  // at current and connected to learn whether it can be used.
  EXPECT_EQ(std::string(choice_.currentServer), "HALVIK0003");
  EXPECT_EQ(choice_.current, nullptr) << "a connection that is down is not made current";
  EXPECT_EQ(choice_.connected, kConnDown);

  protocol::DiriBuf unknown = Packet(RequestHead("5555000000000001", "ROUTED"));
  EXPECT_EQ(ChooseServer(choice_, unknown), 0);
}

// Text of up to 82 characters is kept whole. From 83 on, 79 characters and "..." remain, again 82,
// so with the ten from Spare the message is at most 92 characters long.
TEST(TransIdErrors, MessageIsTheSparesFirstTenCharactersAndTheTextCutAt83) {
  protocol::TransIdRequest req{};
  std::snprintf(req.UserFlag, sizeof req.UserFlag, "%s", "USERFLAG");
  std::snprintf(req.Spare, sizeof req.Spare, "%s", "0123456789ABCDEF");
  const std::string t82(82, 'x'), t83(83, 'y');
  auto a = MakeTransIdError(req, "E100", t82.c_str());
  EXPECT_EQ(std::string(a.Message), "0123456789" + t82);
  auto b = MakeTransIdError(req, "E998", t83.c_str());
  EXPECT_EQ(std::string(b.Message), "0123456789" + std::string(79, 'y') + "...");
  EXPECT_EQ(std::string(b.RETCODE), "E998");
  EXPECT_EQ(std::string(b.Count), "0000");
  EXPECT_EQ(std::string(b.UserFlag), "USERFLAG");
  EXPECT_EQ(TransIdKey("1003xxxx").size(), 32u);
  // Only the first four characters enter the key, so ids that differ later share one.
  EXPECT_EQ(TransIdKey("1003xxxx"), TransIdKey("1003yyyy"));
  EXPECT_NE(TransIdKey("1003xxxx"), TransIdKey("1004xxxx"));
}

}  // namespace
}  // namespace tevo::gateway
