// ShareClass against the real gateway and the simulated central side (TevoGate -debug on
// an installed site, as in the integration tests; skipped when the programs are not
// built): a late reply to an earlier transaction is dropped, a reply with a larger id
// than the one awaited is refused, a Cancel gives "TM01", and the log-off is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "tests/integration/session_site.h"
#include "tobrin/share_class.h"

namespace {

namespace gw = tevo::gateway::testing;
using tevo::client::ShareClass;

// Cancels the wait once the time given has passed since it was armed.
class CancelHost : public tevo::client::SessionHost {
 public:
  void Arm(std::chrono::milliseconds after) { deadline_ = std::chrono::steady_clock::now() + after; armed_ = true; }
  void ShowStatus(ShareClass&, const char*, int) override {}
  void Pump(ShareClass& s) override {
    if (armed_ && std::chrono::steady_clock::now() >= deadline_) {
      armed_ = false;
      s.m_bCancel = 1;
    }
  }
  void MessageBox(ShareClass&, const char* text, const char*) override { boxes.emplace_back(text); }
  bool AskYesNo(ShareClass&, const char*, const char*) override { return false; }
  bool AskRelogin(ShareClass&, std::string&, std::string&) override { return false; }
  std::vector<std::string> boxes;

 private:
  bool armed_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

class TobrinGateway : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& bin : {gw::kTevoGateBin, gw::kTevoInitBin, gw::kHalvikSimBin})
      if (!std::filesystem::exists(bin)) return;
    site_ = new gw::SessionSite();
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(site_, nullptr) << "TevoGate, tevoinit or halvik-sim is missing";
    ASSERT_TRUE(site_->ok()) << site_->error();
    s = std::make_unique<ShareClass>();
    s->SetHost(&host);
    s->m_bShowMsg = 1;
    s->m_strProductId = "DIRU0001";  // no configuration files or rights at login
    s->m_strIpAddress = "127.0.0.1";
    s->m_nPort = site_->site().gatePort();
    ASSERT_EQ(s->DoLogin("OPER01", site_->operatorPassword().c_str()), 1) << s->m_strErrMsg;
    EXPECT_TRUE(s->m_bIsResize);  // this gateway answers gate information
  }
  void TearDown() override {
    s.reset();
    if (site_ != nullptr) site_->Control("clear");
  }

  // Sends a site-user request "00" with a fresh id; the id, or "" when it could not be sent.
  std::string SendUserRequest() {
    tevo::client::tagHalvikApplicationRequest head{};
    if (s->BuildApplicationRequest("TEVO_MANAGER", "00", &head) != 1) return "";
    std::string body = "SITE0001" + std::string(18, ' ');
    tevo::protocol::RequestHead wire{};
    std::memcpy(&wire, &head, sizeof wire);
    tevo::protocol::SetDataSize(wire.DataSize, static_cast<int>(body.size()));
    const int payload = tevo::protocol::MSGHEAD_LEN + static_cast<int>(body.size());
    if (s->m_OutBuf.SetSize(tevo::protocol::TXB_LEN + payload) != 1) return "";
    unsigned char* p = s->m_OutBuf.Data();
    tevo::protocol::EncodePacketHeader(tevo::protocol::ClearHeader(static_cast<std::uint32_t>(payload)), p);
    std::memcpy(p + 17, "40", 2);
    tevo::protocol::PackRequestHead(wire, p + 19);
    std::memcpy(p + 17 + 128, body.data(), body.size());
    if (s->Send(1) != 1) return "";
    return std::string(wire.TransId);
  }

  static gw::SessionSite* site_;
  CancelHost host;
  std::unique_ptr<ShareClass> s;
};

gw::SessionSite* TobrinGateway::site_ = nullptr;

TEST_F(TobrinGateway, LateReplyIsDroppedAndCancelGivesTm01) {
  ASSERT_EQ(site_->Control("fault * delay ms=1500 type=40 count=1").rfind("ok", 0), 0u);
  const std::string first = SendUserRequest();
  ASSERT_FALSE(first.empty()) << s->m_strErrMsg;
  host.Arm(std::chrono::milliseconds(200));
  EXPECT_EQ(s->Receive(first.c_str(), 600), 0);
  EXPECT_EQ(s->m_strResultCode, "TM01");
  EXPECT_EQ(s->m_strErrMsg, "接收数据失败: 超时或操作被用户取消");

  // The next transaction's wait meets the late reply of the first one first.
  const std::string second = SendUserRequest();
  ASSERT_FALSE(second.empty()) << s->m_strErrMsg;
  ASSERT_LT(first, second);
  ASSERT_EQ(s->Receive(second.c_str(), 600), 1) << s->m_strErrMsg;
  tevo::client::tagHalvikApplicationReply reply{};
  ASSERT_EQ(s->GetHalvikApplicationReply(&reply), 1);
  EXPECT_EQ(std::string(reply.TransId), second);
  EXPECT_TRUE(host.boxes.empty());
  // Nothing more comes: the late reply was the one read and dropped before this one.
  EXPECT_EQ(s->m_pSocket->WaitReadable(2500), 0);
}

TEST_F(TobrinGateway, LargerIdThanAwaitedIsRefused) {
  const std::string id = SendUserRequest();
  ASSERT_FALSE(id.empty()) << s->m_strErrMsg;
  EXPECT_EQ(s->Receive("0000000000000000", 600), 0);
  EXPECT_EQ(s->m_strResultCode, "E999");
  EXPECT_EQ(s->m_strErrMsg, "返回的交易序列号比当前序列号大!");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "返回的交易序列号比当前序列号大!");
}

TEST_F(TobrinGateway, LogoffIsAnsweredAndCloses) {
  host.Arm(std::chrono::seconds(20));  // a log-off left unanswered would fail as TM01
  EXPECT_EQ(s->DoLogoff(), 1) << s->m_strResultCode << " " << s->m_strErrMsg;
  EXPECT_FALSE(s->m_pSocket->IsOpen());
  EXPECT_EQ(s->m_bLogin, 0);
}

}  // namespace
