// Client sessions of TevoGate against the simulated central side: the logins of each kind
// and each refusal, the logouts, the local replies of the dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::Pad;
using testing::RequestBody;
using testing::SessionSite;

// Serves both as the site code in requests and replies and as the administrator's login name.
constexpr const char* kSite = "SITE0001";

class SessionLoginTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void TearDownTestSuite() { sites_.Clear(); }
  void SetUp() override {
    site_ = sites_.Get(GetParam());
    ASSERT_TRUE(site_->ok()) << site_->error();
  }
  SessionSite* site_ = nullptr;
  static testing::PeerSites sites_;
};
testing::PeerSites SessionLoginTest::sites_;

TEST_P(SessionLoginTest, EachKindLogsInWithItsKindAndTheSiteCode) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    bool admin;
    char kind;
  };
  const Case cases[] = {
      {"operator", "OPER01", site_->operatorPassword(), false, 0},
      {"operator, other letter case", "oper01", site_->operatorPassword(), false, 0},
      {"group leader", "GROUP01", site_->leaderPassword(), false, 1},
      {"administrator", "site0001", "PASSWORD", true, 2},
  };
  for (const Case& c : cases) {
    protocol::LoginReply reply{};
    auto client = site_->Login(c.user, c.password, c.admin, &reply);
    ASSERT_NE(client, nullptr) << c.name << ": " << reply.Message;
    EXPECT_EQ(reply.Status, 'S') << c.name;
    EXPECT_EQ(reply.UserKind, c.kind) << c.name;
    EXPECT_EQ(std::string(reply.SiteCode), kSite) << c.name;
    EXPECT_EQ(std::string(reply.GateVersion).substr(0, 3), "0.1") << c.name;
    EXPECT_EQ(std::string(reply.UserFlag).size(), 8u) << c.name;
  }
  EXPECT_NE(site_->log().find("操作员登录成功:IP=127.0.0.1,UserName=OPER01"), std::string::npos);
  EXPECT_NE(site_->log().find("组长登录成功:IP=127.0.0.1,UserName=GROUP01"), std::string::npos);
}

TEST_P(SessionLoginTest, RefusedLoginsAreClosedWithoutAReply) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    bool admin;
    std::string type;
    const char* logLine;
  };
  const Case cases[] = {
      {"wrong operator password", "OPER01", "WRONGPWD", false, "E0", nullptr},
      {"unknown user", "NOBODY", "WHATEVER", false, "E0", nullptr},
      {"administrator password wrong", kSite, "WRONGPWD", true, "E0", "网关管理员密码无效!\r\n"},
      {"administrator must use the site code", "OPER01", "PASSWORD", true, "E0",
       "网关管理员必须是和网点代码一致!\r\n"},
      {"group leader as a service program", "GROUP01", site_->leaderPassword(), false, "E8",
       "无效的MSGTYPE\r\n"},
      {"administrator with another type", kSite, "PASSWORD", true, "E8", "无效的MSGTYPE!\r\n"},
      {"operator with another E type", "OPER01", site_->operatorPassword(), false, "E6", "无效的MSGTYPE!\r\n"},
      {"service program without a service right", "OPER01", site_->operatorPassword(), false, "E8",
       "无权注册服务!["},
  };
  for (const Case& c : cases) {
    auto client = site_->Connect(c.admin);
    ASSERT_TRUE(client->connected()) << c.name;
    ASSERT_TRUE(client->SendLogin(c.user, c.password, c.type)) << c.name;
    EXPECT_TRUE(client->ClosedWithin(10s)) << c.name;
    if (c.logLine != nullptr) {
      EXPECT_NE(site_->log().find(c.logLine), std::string::npos) << c.name;
    }
  }
  EXPECT_NE(site_->log().find("check client password error!\r\n"), std::string::npos);
}

TEST_P(SessionLoginTest, LogoutsAreAnsweredThenTheConnectionCloses) {
  for (const char* type : {"E2", "EA"}) {
    auto client = site_->Login("OPER01", site_->operatorPassword());
    ASSERT_NE(client, nullptr) << type;
    ASSERT_TRUE(client->Send(RequestBody(type, "", "", "", "", "", "")));
    auto reply = client->Receive(10s);
    ASSERT_TRUE(reply.has_value()) << type;
    EXPECT_EQ(reply->type(), std::string(type) == "E2" ? "E3" : "EB");
    EXPECT_EQ(reply->retCode(), "    ");
    EXPECT_TRUE(client->ClosedWithin(10s)) << type;
  }
  EXPECT_NE(site_->log().find("Operator logout!\r\n"), std::string::npos);
  EXPECT_NE(site_->log().find("Server logout!\r\n"), std::string::npos);
}

TEST_P(SessionLoginTest, LocalRequestsAreAnsweredWithTheirReplyCodes) {
  auto oper = site_->Login("OPER01", site_->operatorPassword());
  auto admin = site_->Login(kSite, "PASSWORD", true);
  ASSERT_NE(oper, nullptr);
  ASSERT_NE(admin, nullptr);
  struct Case {
    const char* name;
    testing::TestClient* client;
    std::string body;
    const char* type;
    const char* code;
    const char* note;
  };
  const Case cases[] = {
      {"domain without its spaces", oper.get(),
       "E6" + std::string(16, ' ') + "0000000001" + "GATE_MANAGER" + std::string(4, '\0') + Pad("ONLINE", 16) +
           "01" + Pad(kSite, 8) + Pad("OPER01", 8) + "000000000" + "0" + Pad("", 40),
       "E7", "EA01", "无效的服务域名!"},
      {"online list by an operator", oper.get(),
       RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "01", kSite, "OPER01"), "E7", "E001",
       "只有网关管理员才有此权限!"},
      {"group management by an operator", oper.get(),
       RequestBody("E6", "", "GATE_MANAGER", "GROUP_MANAGER", "00", kSite, "OPER01"), "E7", "E001",
       "只有组长才有此权限!"},
      {"unknown local service", oper.get(), RequestBody("E6", "", "GATE_MANAGER", "NO_SUCH", "00", kSite, "OPER01"),
       "E7", "EA02", "无效的业务名!"},
      {"unknown E type", oper.get(), RequestBody("E5", "", "GATE_MANAGER", "ONLINE", "01", kSite, "OPER01"), "E7",
       "EEO1", "无效的消息类型!"},
      {"PIN service with a wrong DataSize", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "PIN_SERVICE", "00", kSite, kSite, "12345678"), "E7", "E111",
       "无效的DataSize!"},
      {"PIN change cancelled", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "PIN_SERVICE", "01", kSite, kSite, "1234567812345678"), "E7", "E888",
       "此交易已经取消!"},
      {"PIN service, unknown type", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "PIN_SERVICE", "07", kSite, kSite, "1234567812345678"), "E7", "E112",
       "ServiceType未定义!"},
      {"online service, unknown type", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "05", kSite, kSite), "E7", "EE01", "无效的服务类型!"},
      {"end a session: id of 7 characters", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "02", kSite, kSite, "1234567"), "E7", "EF00",
       "无效的SessionId!"},
      {"end a session: no such id", admin.get(),
       RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "02", kSite, kSite, "ZZZZZZZZ"), "E7", "EF00",
       "无效的SessionId!"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.client->Send(c.body)) << c.name;
    auto reply = c.client->Receive(10s);
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_EQ(reply->type(), c.type) << c.name;
    EXPECT_EQ(reply->retCode(), c.code) << c.name;
    EXPECT_EQ(reply->note(), c.note) << c.name;
  }
}

TEST_P(SessionLoginTest, ProductOfTheLoginServiceListIsServedByItsServerAlone) {
  auto client = site_->Connect();
  ASSERT_TRUE(client->SendLogin("OPER01", site_->operatorPassword(), "E0", testing::kLoginServiceProduct));
  auto login = client->Receive(20s);
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->type(), "E1");
  ASSERT_EQ(login->loginReply().Status, 'S') << login->loginReply().Message;
  ASSERT_TRUE(client->Send(RequestBody("40", std::string(16, '0'), "HALVIK", "SINGLESVC", "01", kSite, "OPER01", "d")));
  auto reply = client->Receive(20s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), "41");
  EXPECT_EQ(reply->retCode(), "0000") << reply->note();
  // Every frame of this session went to the second server: the logon with the product and
  // the request.
  std::size_t lines = 0;
  std::istringstream frames(site_->frames());
  for (std::string line; std::getline(frames, line);) {
    if (line.find(testing::kLoginServiceProduct) == std::string::npos && line.find("SINGLESVC") == std::string::npos)
      continue;
    ++lines;
    EXPECT_NE(line.find(" HALVIK0002 "), std::string::npos) << line;
  }
  EXPECT_GE(lines, 2u);
  ASSERT_TRUE(client->Send(RequestBody("E2", "", "", "", "", "", "")));
  auto bye = client->Receive(10s);
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(bye->type(), "E3");
  EXPECT_TRUE(client->ClosedWithin(10s));
}

TEST_P(SessionLoginTest, AdministratorLogsInToTheMainServerOnly) {
  auto admin = site_->Connect(true);
  ASSERT_TRUE(admin->SendLogin(kSite, "PASSWORD", "E0", "ADMINPDT"));
  auto login = admin->Receive(20s);
  ASSERT_TRUE(login.has_value());
  ASSERT_EQ(login->loginReply().Status, 'S');
  std::size_t logons = 0;
  std::istringstream frames(site_->frames());
  for (std::string line; std::getline(frames, line);) {
    if (line.find("ADMINPDT") == std::string::npos) continue;
    ++logons;
    EXPECT_NE(line.find(" HALVIK0001 "), std::string::npos) << line;
  }
  EXPECT_GE(logons, 1u);
}

TEST_P(SessionLoginTest, OnlineEndOfASessionClosesItWithinFiveSeconds) {
  protocol::LoginReply reply{};
  auto oper = site_->Login("OPER01", site_->operatorPassword(), false, &reply);
  auto admin = site_->Login(kSite, "PASSWORD", true);
  ASSERT_NE(oper, nullptr);
  ASSERT_NE(admin, nullptr);
  const std::string id = Pad(reply.UserFlag, 8);
  // The online list shows the operator's session with its id, one 70-byte record each.
  ASSERT_TRUE(admin->Send(RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "01", kSite, kSite)));
  auto list = admin->Receive(10s);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->retCode(), "0000");
  const int size = protocol::DataSizeOf(list->replyHead().DataSize);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size % 70, 0);
  const std::string records = list->body.substr(128);
  const std::size_t at = records.find(Pad("OPER01", 8));
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(records.substr(at - at % 70, 70).find(id), std::string::npos) << records;

  ASSERT_TRUE(admin->Send(RequestBody("E6", "", "GATE_MANAGER", "ONLINE", "02", kSite, kSite, id)));
  auto answer = admin->Receive(10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->type(), "E7");
  EXPECT_EQ(answer->retCode(), "0000");
  // The select time-out of the session is 5 seconds; a little room for the logoff.
  EXPECT_TRUE(oper->ClosedWithin(7s));
  EXPECT_NE(site_->log().find("End Thread is Happend!\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CentralPeers, SessionLoginTest, ::testing::Values(testing::kStockPeer, testing::kOlderPeer),
                         testing::PeerName());

}  // namespace
}  // namespace tevo::gateway
