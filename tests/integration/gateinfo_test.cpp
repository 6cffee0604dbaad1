// The information services of a running TevoGate, asked by real logins: gate information
// and its extended form, the mailbox list of a group leader and the online users seen by
// the gateway administrator, with the principal refusals on the way.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gateway/service/login_check.h"
#include "platform/crypto/cert_info.h"
#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"
#include "protocol/packet_cipher.h"
#include "protocol/packet_header.h"
#include "tests/integration/site_fixture.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GateLogs;
using testing::kTevoGateBin;
using testing::Program;
using testing::Site;
using testing::TestPrefix;
using testing::WaitFor;

constexpr auto kStartTimeout = 60s;
constexpr auto kIoTimeout = 20s;
constexpr auto kLoginTimeout = 100s;  // the gateway waits up to 80 s for the central logins

// One reply as the client sees it once deciphered.
struct Reply {
  std::string type;
  protocol::ReplyHead head{};
  std::string data;
};

// A client of the gateway speaking the login exchange and enciphered packets.
class GateClient {
 public:
  ~GateClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects, answers the challenge with the password and waits for the login reply.
  // The reply's status character, or '\0' when the exchange broke off.
  char Login(std::uint16_t port, const std::string& user, const std::string& password) {
    fd_ = testing::ConnectLoopback(port);
    if (fd_ < 0) return '\0';
    std::string challenge;
    if (!ReadExactly(kChallengeLen, kIoTimeout, challenge)) return '\0';
    const std::string user8 = Pad(user, 8);
    const std::string h1 = HexDigest(Pad(password.substr(0, 8), 8));
    const std::string answer = HexDigest(h1 + challenge);
    if (!DeriveSessionKey(answer, user8, challenge, h1, key_)) return '\0';
    std::string body = "E0" + user8 + answer + Pad("PRODUCT1" + std::string("1.00.00"), 86);
    if (!WriteAll(Header(body.size()) + body)) return '\0';
    std::optional<std::string> reply = ReadPacket(kLoginTimeout);
    if (!reply || reply->size() < 3 || reply->substr(0, 2) != "E1") return '\0';
    return (*reply)[2];
  }

  // Sends an "E6" request of the local service name/type and reads its reply.
  std::optional<Reply> Ask(const std::string& name, const std::string& type) {
    protocol::RequestHead head{};
    protocol::SetField(head.TransId, "");
    protocol::SetField(head.ClientTransId, "0000000042");
    protocol::SetField(head.ServiceDomain, protocol::service::kGateManager);
    protocol::SetField(head.ServiceName, name);
    protocol::SetField(head.ServiceType, type);
    protocol::SetField(head.UserId, "");
    protocol::SetField(head.OperatorId, "");
    protocol::SetDataSize(head.DataSize, 0);
    head.SigFlag = '0';
    protocol::SetField(head.Note, "");
    std::string body = "E6" + std::string(protocol::kHeadLen, ' ');
    protocol::PackRequestHead(head, reinterpret_cast<unsigned char*>(body.data()) + 2);
    if (!SendEnciphered(Header(body.size()) + body)) return std::nullopt;
    std::optional<std::string> clear = ReadPacket(kIoTimeout);
    if (!clear || clear->size() < static_cast<std::size_t>(protocol::MSGHEAD_LEN)) return std::nullopt;
    Reply r;
    r.type = clear->substr(0, 2);
    r.head = protocol::UnpackReplyHead(reinterpret_cast<const unsigned char*>(clear->data()) + 2);
    r.data = clear->substr(protocol::MSGHEAD_LEN);
    return r;
  }

  // The local port of the connection, as the gateway sees the client's port.
  int LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
  }

 private:
  static std::string Pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }
  static std::string Header(std::size_t bodyLen) {
    unsigned char h[protocol::TXB_LEN];
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(bodyLen)), h);
    return {reinterpret_cast<const char*>(h), sizeof h};
  }

  bool WriteAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadExactly(std::size_t n, std::chrono::milliseconds timeout, std::string& out) {
    out.clear();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return false;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }

  bool SendEnciphered(const std::string& packet) {
    protocol::DiriBuf buf;
    const int n = static_cast<int>(packet.size());
    if (buf.SetSize(n) != n || buf.MemcpyToDiri(0, packet.data(), n) != n) return false;
    if (protocol::EncipherPacket(buf, key_) != 1) return false;
    const int total = protocol::TXB_LEN +
                      static_cast<int>(protocol::DecodePacketHeader(buf.GetData()).PkgSize);
    return WriteAll(std::string(reinterpret_cast<const char*>(buf.GetData()),
                                static_cast<std::size_t>(total)));
  }

  // The next packet's clear body.
  std::optional<std::string> ReadPacket(std::chrono::milliseconds timeout) {
    std::string header, body;
    if (!ReadExactly(protocol::TXB_LEN, timeout, header)) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const std::uint32_t size = protocol::DecodePacketHeader(h).PkgSize;
    if (size > (1u << 24) || !ReadExactly(size, kIoTimeout, body)) return std::nullopt;
    const std::string packet = header + body;
    protocol::DiriBuf buf;
    const int n = static_cast<int>(packet.size());
    if (buf.SetSize(n) != n || buf.MemcpyToDiri(0, packet.data(), n) != n) return std::nullopt;
    if (protocol::DecipherPacket(buf, key_) != 1) return std::nullopt;
    const std::uint32_t plain = protocol::DecodePacketHeader(buf.GetData()).PlainSize;
    return std::string(reinterpret_cast<const char*>(buf.GetData()) + protocol::TXB_LEN, plain);
  }

  int fd_ = -1;
  protocol::SessionKey key_{};
};

// The password tevoinit printed for "group leader GROUP01" or "operator OPER01".
std::string PrintedPassword(const TestPrefix& prefix, const std::string& who) {
  const std::regex line("password of " + who + ": (\\S+)");
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(prefix.dir(), ec)) {
    if (e.path().filename() != "stdout.txt") continue;
    std::smatch m;
    const std::string text = testing::ReadAll(e.path());
    if (std::regex_search(text, m, line)) return m[1];
  }
  return "";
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
  void SetUp() override {
    site_ = std::make_unique<Site>(prefix_);
    ASSERT_TRUE(site_->ok()) << site_->error();
    gate_ = std::make_unique<Program>(kTevoGateBin, site_->DebugArgs(), site_->OutDir("gate"));
    ASSERT_TRUE(gate_->started());
    ASSERT_TRUE(WaitFor([&] { return LogHas("Service is started!\r\n") || gate_->Wait(0ms); },
                        kStartTimeout))
        << GateLogs(prefix_);
    ASSERT_TRUE(LogHas("Service is started!\r\n")) << GateLogs(prefix_) << gate_->out();
  }
  void TearDown() override {
    if (gate_) {
      gate_->Signal(SIGINT);
      if (!gate_->Wait(30s)) gate_->Signal(SIGKILL);
      gate_->Wait(5s);
    }
  }
  bool LogHas(const std::string& text) const {
    return GateLogs(prefix_).find(text) != std::string::npos;
  }
  // A logged-in administrator on the administration port.
  std::unique_ptr<GateClient> Admin() {
    auto c = std::make_unique<GateClient>();
    const char status = c->Login(site_->adminPort(), site_->options().site,
                                 site_->options().adminPassword);
    EXPECT_TRUE(status == 'S' || status == 's') << int(status) << GateLogs(prefix_);
    return c;
  }
  std::unique_ptr<GateClient> OnGatePort(const std::string& user, const std::string& who) {
    auto c = std::make_unique<GateClient>();
    const std::string password = PrintedPassword(prefix_, who);
    EXPECT_FALSE(password.empty()) << who;
    const char status = c->Login(site_->gatePort(), user, password);
    EXPECT_TRUE(status == 'S' || status == 's') << who << ' ' << int(status) << GateLogs(prefix_);
    return c;
  }

  TestPrefix prefix_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<Program> gate_;
};

void ExpectListReply(const std::optional<Reply>& r, std::size_t dataLen) {
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->type, "E7");
  EXPECT_STREQ(r->head.RETCODE, "0000") << r->head.Note;
  EXPECT_EQ(protocol::DataSizeOf(r->head.DataSize), static_cast<int>(dataLen));
  EXPECT_EQ(r->head.SigFlag, '0');
  EXPECT_STREQ(r->head.ClientTransId, "0000000042");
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
  // tevoinit writes ZUDE0001 "1.00.00" and NetType 3.
  const std::optional<Reply> info = admin->Ask("OPERATOR_MANAGER", "18");
  ExpectListReply(info, 9);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->data, "1.00.00 3");
  EXPECT_STREQ(info->head.ServiceType, "18");

  const std::optional<Reply> ext = admin->Ask("OPERATOR_MANAGER", "19");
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
  const std::optional<Reply> r = admin->Ask("ONLINE", "01");
  ExpectListReply(r, 70);
  ASSERT_TRUE(r.has_value() && r->data.size() == 70);
  const std::string& rec = r->data;
  EXPECT_EQ(rec.substr(0, 8), site_->options().site);
  EXPECT_EQ(rec.substr(8, 14), "尚未登陆      ");
  EXPECT_TRUE(std::regex_match(rec.substr(22, 14), std::regex(R"(\d{14})"))) << rec;
  EXPECT_EQ(rec.substr(36, 20), "127.0.0.1           ");
  char port[6];
  std::snprintf(port, sizeof port, "%-5d", admin->LocalPort());
  EXPECT_EQ(rec.substr(56, 5), port);
}

TEST_F(GateInfoTest, EverySessionListedAndPrincipalsRefused) {
  auto leader = OnGatePort("GROUP01", "group leader GROUP01");
  auto oper = OnGatePort("OPER01", "operator OPER01");
  auto admin = Admin();

  // tevoinit's Data\mailbox.dat: Number=1, 1=00000001.
  const std::optional<Reply> boxes = leader->Ask("OPERATOR_MANAGER", "17");
  ExpectListReply(boxes, 8);
  if (boxes) {
    EXPECT_EQ(boxes->data, "00000001");
  }
  ExpectRefusal(oper->Ask("OPERATOR_MANAGER", "17"), "E001", "只有组长才有此权限!");
  ExpectRefusal(admin->Ask("OPERATOR_MANAGER", "17"), "E001", "只有组长才有此权限!");
  ExpectRefusal(oper->Ask("ONLINE", "01"), "E001", "只有网关管理员才有此权限!");
  ExpectRefusal(leader->Ask("ONLINE", "01"), "E001", "只有网关管理员才有此权限!");
  // Gate information is open to every principal.
  ExpectListReply(oper->Ask("OPERATOR_MANAGER", "18"), 9);

  const std::optional<Reply> online = admin->Ask("ONLINE", "01");
  ExpectListReply(online, 3 * 70);
  ASSERT_TRUE(online.has_value() && online->data.size() == 3 * 70);
  std::vector<std::string> users;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string rec = online->data.substr(i * 70, 70);
    users.push_back(rec.substr(0, 8));
    if (rec.substr(0, 8) != site_->options().site) {
      // Gate-port sessions carry a 14-digit connect time and the central session id.
      EXPECT_TRUE(std::regex_match(rec.substr(8, 14), std::regex(R"(\d{14})"))) << rec;
      EXPECT_NE(rec.substr(61, 8), "        ") << rec;
    }
  }
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"GROUP01 ", "OPER01  ", site_->options().site}));
}

}  // namespace
}  // namespace tevo::gateway
