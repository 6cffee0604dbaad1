// The information services of a running TevoGate, asked by real logins: gate information
// and its extended form, the mailbox list of a group leader and the online users seen by
// the gateway administrator, with the principal refusals on the way.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/crypto/cert_info.h"
#include "protocol/msg_head.h"
#include "tests/integration/session_site.h"
#include "tests/integration/test_client.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;

constexpr auto kIoTimeout = 20s;
constexpr char kSite[] = "SITE0001";          // the site fixture's site code
constexpr char kAdminPassword[] = "PASSWORD";  // and administrator password

// The request of a local service, its deciphered reply split into head and data.
struct Reply {
  std::string type;
  protocol::ReplyHead head{};
  std::string data;
};

std::optional<Reply> Ask(testing::TestClient& client, const std::string& name,
                         const std::string& type) {
  if (!client.Send(testing::RequestBody("E6", "", "GATE_MANAGER", name, type, "", ""))) {
    return std::nullopt;
  }
  const std::optional<testing::Packet> p = client.Receive(kIoTimeout);
  if (!p || p->body.size() < static_cast<std::size_t>(protocol::MSGHEAD_LEN)) return std::nullopt;
  Reply r;
  r.type = p->type();
  r.head = p->replyHead();
  r.data = p->body.substr(protocol::MSGHEAD_LEN);
  return r;
}

// The local port of the client's connection: the client port the gateway sees.
int LocalPort(const testing::TestClient& client) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[9];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  return day;
}

class GateInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.ok()) << site_.error(); }

  std::unique_ptr<testing::TestClient> Admin() {
    auto c = site_.Login(kSite, kAdminPassword, true);
    EXPECT_NE(c, nullptr) << site_.log();
    return c;
  }
  std::unique_ptr<testing::TestClient> Leader() {
    auto c = site_.Login("GROUP01", site_.leaderPassword());
    EXPECT_NE(c, nullptr) << site_.log();
    return c;
  }
  std::unique_ptr<testing::TestClient> Operator(protocol::LoginReply* reply = nullptr) {
    auto c = site_.Login("OPER01", site_.operatorPassword(), false, reply);
    EXPECT_NE(c, nullptr) << site_.log();
    return c;
  }

  testing::SessionSite site_;
};

void ExpectListReply(const std::optional<Reply>& r, std::size_t dataLen) {
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->type, "E7");
  EXPECT_STREQ(r->head.RETCODE, "0000") << r->head.Note;
  EXPECT_EQ(protocol::DataSizeOf(r->head.DataSize), static_cast<int>(dataLen));
  EXPECT_EQ(r->head.SigFlag, '0');
  EXPECT_STREQ(r->head.ClientTransId, "0000000001");  // the request's, echoed
  EXPECT_EQ(r->data.size(), dataLen);
}

void ExpectRefusal(const std::optional<Reply>& r, const char* code, const std::string& note) {
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->type, "E7");
  EXPECT_STREQ(r->head.RETCODE, code);
  EXPECT_EQ(std::string(protocol::FieldText(r->head.Note)).substr(0, note.size()), note);
  EXPECT_TRUE(r->data.empty());
}

TEST_F(GateInfoTest, GateInformationOfTheInstalledSite) {
  auto admin = Admin();
  ASSERT_NE(admin, nullptr);
  // tevoinit writes ZUDE0001 "1.00.00" and NetType 3.
  const std::optional<Reply> info = Ask(*admin, "OPERATOR_MANAGER", "18");
  ExpectListReply(info, 9);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->data, "1.00.00 3");
  EXPECT_STREQ(info->head.ServiceType, "18");

  const std::optional<Reply> ext = Ask(*admin, "OPERATOR_MANAGER", "19");
  ExpectListReply(ext, 47);
  ASSERT_TRUE(ext.has_value() && ext->data.size() == 47);
  EXPECT_EQ(ext->data.substr(0, 9), "1.00.00 3");
  // The installed certificate of the soft device: its last valid day, and '1' for an
  // authority text of 16 characters or more.
  crypto::CertInfo cert;
  ASSERT_EQ(crypto::ASIP_GetCertInfo("c:\\Tevo2000\\ssl\\soft\\signcert.der", 0, &cert), 1);
  EXPECT_EQ(ext->data.substr(9, 8), cert.LastValidDay());
  EXPECT_GT(ext->data.substr(9, 8), Today());
  EXPECT_EQ(ext->data.substr(17, 8), Today());
  EXPECT_EQ(ext->data.substr(25, 20), "soft                ");
  EXPECT_EQ(ext->data[45], cert.authority.substr(0, 40).size() >= 16 ? '1' : '0') << cert.authority;
  EXPECT_EQ(ext->data[46], '0');
}

TEST_F(GateInfoTest, OnlineUsersOfTheAdministratorAlone) {
  auto admin = Admin();
  ASSERT_NE(admin, nullptr);
  const std::optional<Reply> r = Ask(*admin, "ONLINE", "01");
  ExpectListReply(r, 70);
  ASSERT_TRUE(r.has_value() && r->data.size() == 70);
  const std::string& rec = r->data;
  EXPECT_EQ(rec.substr(0, 8), std::string(kSite));
  EXPECT_EQ(rec.substr(8, 14), "尚未登陆      ");
  EXPECT_TRUE(std::regex_match(rec.substr(22, 14), std::regex(R"(\d{14})"))) << rec;
  EXPECT_EQ(rec.substr(36, 20), "127.0.0.1           ");
  char port[6];
  std::snprintf(port, sizeof port, "%-5d", LocalPort(*admin));
  EXPECT_EQ(rec.substr(56, 5), port);
}

TEST_F(GateInfoTest, EverySessionListedAndPrincipalsRefused) {
  protocol::LoginReply operLogin{};
  auto leader = Leader();
  auto oper = Operator(&operLogin);
  auto admin = Admin();
  ASSERT_TRUE(leader && oper && admin);

  // tevoinit's Data\mailbox.dat: Number=1, 1=00000001.
  const std::optional<Reply> boxes = Ask(*leader, "OPERATOR_MANAGER", "17");
  ExpectListReply(boxes, 8);
  if (boxes) {
    EXPECT_EQ(boxes->data, "00000001");
  }
  ExpectRefusal(Ask(*oper, "OPERATOR_MANAGER", "17"), "E001", "只有组长才有此权限!");
  ExpectRefusal(Ask(*admin, "OPERATOR_MANAGER", "17"), "E001", "只有组长才有此权限!");
  ExpectRefusal(Ask(*oper, "ONLINE", "01"), "E001", "只有网关管理员才有此权限!");
  ExpectRefusal(Ask(*leader, "ONLINE", "01"), "E001", "只有网关管理员才有此权限!");
  // Gate information is open to every principal.
  ExpectListReply(Ask(*oper, "OPERATOR_MANAGER", "18"), 9);

  const std::optional<Reply> online = Ask(*admin, "ONLINE", "01");
  ExpectListReply(online, 3 * 70);
  ASSERT_TRUE(online.has_value() && online->data.size() == 3 * 70);
  std::vector<std::string> users;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string rec = online->data.substr(i * 70, 70);
    users.push_back(rec.substr(0, 8));
    if (rec.substr(0, 8) != std::string(kSite)) {
      // Gate-port sessions carry a 14-digit connect time and the central session id.
      EXPECT_TRUE(std::regex_match(rec.substr(8, 14), std::regex(R"(\d{14})"))) << rec;
      EXPECT_NE(rec.substr(61, 8), "        ") << rec;
    }
    // The operator's session id: the one "ONLINE" "02" takes, its login's UserFlag.
    if (rec.substr(0, 8) == "OPER01  ") {
      EXPECT_EQ(rec.substr(61, 9), testing::Pad(protocol::FieldText(operLogin.UserFlag), 9));
    }
  }
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"GROUP01 ", "OPER01  ", std::string(kSite)}));
}

}  // namespace
}  // namespace tevo::gateway
