// Requests relayed by TevoGate's client sessions to the simulated central side: signing
// and verification, the rights check in front of the relay, transaction ids and the
// routes they give, parallel logins with servers down, the reconnection of a server
// connection (E998/E999) and a server that drops in the middle of a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::Pad;
using testing::RequestBody;
using testing::SessionSite;
using testing::TransIdBody;

constexpr const char* kSite = "SITE0001";
const std::string kZeroId(16, '0');

// Fields of a "23" reply body.
struct TransIdReply {
  std::string retCode, transId, message;
};
TransIdReply ParseTransId(const testing::Packet& p) {
  TransIdReply r;
  if (p.body.size() < 128) return r;
  r.retCode = p.body.substr(10, 4);
  r.transId = p.body.substr(14, 16);
  r.message = p.body.substr(35);
  return r;
}

// Sends a relayed request and returns its answer. A server connection whose login thread
// is still at work when the request comes is waited for and answered "E999" (send it
// again): the request is then sent once more, as a client does.
std::optional<testing::Packet> Exchange(testing::TestClient& client, const std::string& body,
                                        std::chrono::milliseconds timeout = 20s) {
  if (!client.Send(body)) return std::nullopt;
  auto reply = client.Receive(timeout);
  const auto code = [](const testing::Packet& p) {
    return p.type() == "23" ? p.body.substr(10, 4) : p.retCode();
  };
  if (reply && code(*reply) == "E999") {
    if (!client.Send(body)) return std::nullopt;
    reply = client.Receive(timeout);
  }
  return reply;
}

class SessionRelayTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void TearDownTestSuite() { sites_.Clear(); }
  void SetUp() override {
    site_ = sites_.Get(GetParam());
    ASSERT_TRUE(site_->ok()) << site_->error();
  }
  void TearDown() override { site_->Control("clear"); }

  std::unique_ptr<testing::TestClient> Operator(protocol::LoginReply* reply = nullptr) {
    return site_->Login("OPER01", site_->operatorPassword(), false, reply);
  }
  SessionSite* site_ = nullptr;
  static testing::PeerSites sites_;
};
testing::PeerSites SessionRelayTest::sites_;

TEST_P(SessionRelayTest, SignedRequestArrivesSignedAndItsVerifiedReplyReachesTheClient) {
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  const std::string data = "signed business data";
  auto reply = Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "SIGNEDSVC", "01", kSite, "OPER01", data, '1'));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "41");
  // The simulator answers "0000" only when the signature verified with the site's key.
  EXPECT_EQ(reply->retCode(), "0000") << reply->note();
  EXPECT_EQ(reply->replyHead().SigFlag, '1');
  const int dataSize = protocol::DataSizeOf(reply->replyHead().DataSize);
  EXPECT_EQ(reply->body.size(), static_cast<std::size_t>(128 + dataSize + 128));
  // On the central link the request carried its 128-byte signature.
  const std::string frames = site_->frames();
  EXPECT_NE(frames.find("RX type=40 zip=0 pkg=" + std::to_string(128 + data.size() + 128)), std::string::npos)
      << frames;
  // The verified reply went to the signature log.
  const auto logDir = site_->prefix().driveC() / "Tevo2000" / "Log";
  bool sigData = false;
  for (const auto& e : std::filesystem::directory_iterator(logDir))
    sigData = sigData || (e.path().filename().string().find("SigData.dat") != std::string::npos &&
                          std::filesystem::file_size(e.path()) > 0);
  EXPECT_TRUE(sigData);
}

TEST_P(SessionRelayTest, ReplyWithABadSignatureReachesTheClientAsE111) {
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(site_->Control("fault * bad-signature type=40 count=1").substr(0, 2), "ok");
  auto reply = Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "SIGNEDSVC", "01", kSite, "OPER01", "x", '1'));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "41");
  EXPECT_EQ(reply->retCode(), "E111");
  EXPECT_EQ(reply->note(), "验证签名出错!");
  EXPECT_TRUE(testing::WaitFor([&] { return site_->log().find("Vert Data error!\r\n") != std::string::npos; }, 10s));
  // The session goes on.
  auto next = Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "PLAINSVC", "01", kSite, "OPER01", "y"));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->retCode(), "0000");
}

TEST_P(SessionRelayTest, RequestRefusedByRightsNeverReachesTheCentralSide) {
  auto leader = site_->Login("GROUP01", site_->leaderPassword());
  ASSERT_NE(leader, nullptr);
  auto reply = Exchange(*leader, RequestBody("40", kZeroId, "HALVIK", "LEADERBIZ", "01", kSite, "GROUP01", "z"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "41");
  EXPECT_EQ(reply->retCode(), "E001");
  // Something relayed after it has arrived, so the simulator's log is complete up to it.
  auto oper = Operator();
  ASSERT_NE(oper, nullptr);
  ASSERT_TRUE(Exchange(*oper, RequestBody("40", kZeroId, "HALVIK", "AFTERBIZ", "01", kSite, "OPER01", "w")).has_value());
  const std::string frames = site_->frames();
  EXPECT_NE(frames.find("AFTERBIZ"), std::string::npos);
  EXPECT_EQ(frames.find("LEADERBIZ"), std::string::npos);
}

TEST_P(SessionRelayTest, TransactionIdsRouteLaterRequestsToTheServerThatIssuedThem) {
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  auto granted = Exchange(*client, TransIdBody("", "IDSVC", "01"));
  ASSERT_TRUE(granted.has_value());
  ASSERT_EQ(granted->type(), "23");
  const TransIdReply id = ParseTransId(*granted);
  ASSERT_EQ(id.retCode, "0000") << id.message;
  auto reply = Exchange(*client, RequestBody("40", id.transId, "HALVIK", "IDSVC", "01", kSite, "OPER01", "v"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "41");
  EXPECT_EQ(reply->retCode(), "0000") << reply->note();
  // An id that no server of the session issued has no server.
  ASSERT_TRUE(client->Send(RequestBody("40", "7777000000000001", "HALVIK", "IDSVC", "01", kSite, "OPER01")));
  auto none = client->Receive(20s);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->type(), "41");
  EXPECT_EQ(none->retCode(), "E100");
  EXPECT_EQ(none->note(), "未指定服务器或指定服务器不存在！");
}

TEST_P(SessionRelayTest, WithTheMainServerDownTheSecondServersLoginAnswers) {
  ASSERT_EQ(site_->Control("fault HALVIK0001 refuse-connect").substr(0, 2), "ok");
  protocol::LoginReply reply{};
  auto client = Operator(&reply);
  ASSERT_NE(client, nullptr) << reply.Message;
  EXPECT_EQ(reply.Status, 'S');
  // The session identifier is the second server's: it begins with its TransPrefix.
  const std::string ini = testing::ReadAll(site_->site().simDir() / "halvik.ini");
  const std::size_t section = ini.find("[server_1]");
  ASSERT_NE(section, std::string::npos) << ini;
  const std::size_t key = ini.find("TransPrefix=", section);
  ASSERT_NE(key, std::string::npos) << ini;
  EXPECT_EQ(std::string(reply.UserFlag).substr(0, 4), ini.substr(key + 12, 4)) << ini;
}

TEST_P(SessionRelayTest, NoServerReachableGivesAnFReply) {
  ASSERT_EQ(site_->Control("fault * refuse-connect").substr(0, 2), "ok");
  auto client = site_->Connect();
  ASSERT_TRUE(client->SendLogin("OPER01", site_->operatorPassword()));
  auto reply = client->Receive(90s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "E1");
  const protocol::LoginReply login = reply->loginReply();
  EXPECT_EQ(login.Status, 'F');
  EXPECT_EQ(login.UserKind, ' ');
  EXPECT_EQ(std::string(login.SiteCode), std::string(8, ' '));
  EXPECT_NE(site_->log().find("LogonReply Error:"), std::string::npos);
  EXPECT_TRUE(client->ClosedWithin(40s));
}

TEST_P(SessionRelayTest, ChosenServerDownIsReconnectedWithE998ThenE999) {
  ASSERT_EQ(site_->Control("fault HALVIK0002 refuse-connect").substr(0, 2), "ok");
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  const std::string request = TransIdBody("", testing::kSecondServerService, "01");

  ASSERT_TRUE(client->Send(request));
  auto first = client->Receive(60s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->type(), "23");
  EXPECT_EQ(ParseTransId(*first).retCode, "E998");
  EXPECT_NE(ParseTransId(*first).message.find("无法连接服务器！"), std::string::npos);

  ASSERT_EQ(site_->Control("clear HALVIK0002").substr(0, 2), "ok");
  ASSERT_TRUE(client->Send(request));
  auto second = client->Receive(60s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->type(), "23");
  EXPECT_EQ(ParseTransId(*second).retCode, "E999");
  EXPECT_NE(ParseTransId(*second).message.find("连接服务器成功，请重新发起业务！"), std::string::npos);

  // The request was not forwarded; sent again it is served by the second server.
  ASSERT_TRUE(client->Send(request));
  auto third = client->Receive(20s);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(ParseTransId(*third).retCode, "0000") << ParseTransId(*third).message;
  EXPECT_NE(site_->frames().find("HALVIK0002"), std::string::npos);
}

TEST_P(SessionRelayTest, ServerDroppingInTheMiddleOfAReplyEndsTheSession) {
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(site_->Control("fault * close-mid-frame type=40 count=1").substr(0, 2), "ok");
  EXPECT_FALSE(Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "DROPSVC", "01", kSite, "OPER01", "u"), 30s)
                   .has_value());
  EXPECT_TRUE(client->ClosedWithin(30s));
}

TEST_P(SessionRelayTest, KeyUpdateAndTicketInTheMiddleOfALargeReplyLeaveItWhole) {
  auto client = Operator();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(site_->Control("fault * key-update type=40 count=1").substr(0, 2), "ok");
  // Data that compress badly, so the reply stays large on the wire.
  std::string data(3 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) c = static_cast<char>('!' + ((x = x * 1103515245u + 12345u) >> 16) % 90);
  auto reply = Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "BIGSVC", "01", kSite, "OPER01", data), 60s);
  ASSERT_TRUE(reply.has_value()) << testing::ReadAll(site_->site().simDir() / "halvik.log");
  EXPECT_EQ(reply->retCode(), "0000") << reply->note();
  EXPECT_NE(reply->body.find(data.substr(0, 4096)), std::string::npos);
  EXPECT_NE(reply->body.find(data.substr(data.size() - 4096)), std::string::npos);
  EXPECT_NE(site_->frames().find("fault=key-update"), std::string::npos);
  // The session goes on afterwards.
  auto next = Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "AFTERKEY", "01", kSite, "OPER01", "n"));
  ASSERT_TRUE(next.has_value()) << site_->log();
  EXPECT_EQ(next->retCode(), "0000");
}

// Replies that cannot be relayed: the server connection ends with a log line, the client
// sees its session end at once (not after its own time-out), no temporary file stays.
TEST_P(SessionRelayTest, OversizedOrTruncatedReplyEndsTheSessionAtOnce) {
  struct Case {
    const char* fault;
    const char* logLine;
  } cases[] = {
      {"oversize", "refused: at most 2147483630 can be relayed"},
      {"truncated", "无效的PKGSIZE长度:20! central frame from [HALVIK0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    auto client = Operator();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(site_->Control(std::string("fault * ") + c.fault + " type=40 count=1").substr(0, 2), "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Exchange(*client, RequestBody("40", kZeroId, "HALVIK", "TEVO_MANAGER", "01", kSite, "OPER01", "u"))
                     .has_value());
    EXPECT_TRUE(client->ClosedWithin(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_TRUE(testing::WaitFor([&] { return site_->log().find(c.logLine) != std::string::npos; }, 10s))
        << site_->log();
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(site_->prefix().dir(), ec)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.rfind("diri", 0) == 0 && e.path().extension() == ".tmp") << e.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CentralPeers, SessionRelayTest, ::testing::Values(testing::kStockPeer, testing::kOlderPeer),
                         testing::PeerName());

}  // namespace
}  // namespace tevo::gateway
