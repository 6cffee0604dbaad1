#include "gateway/admin/gate_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate_info_fixture.h"
#include "gateway/common/gate_util.h"
#include "platform/registry.h"
#include "tests/support/log_capture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

// The buffer is zeroed and one byte longer than the stamp, so the conversion to a string finds a
// terminator.
std::string Today() {
  char day[kDayStampLen + 1] = {};
  MakeDayStamp(day);
  return day;
}

// GoogleTest builds a new fixture for each test, so settings and files changed in one test do not
// carry over to the next.
class GateInfoTest : public ::testing::Test {
 protected:
  GateSite site_;
  const std::span<const unsigned char> noData_{};
};

TEST_F(GateInfoTest, VersionFromTheRegistryValueNamedAfterTheProductId) {
  struct Case {
    const char* stored;  // nullptr: no such value
    std::string sent;
  } cases[] = {
      {nullptr, "0.00.00 "},
      {"", "0.00.00 "},
      {"1.02.03", "1.02.03 "},
      {"10.20.30", "10.20.30"},
      {"1.02.03.build7", "1.02.03."},
  };
  site_.config().NetType = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    // Removes what the previous case stored. The result is not checked, because in the first case
    // there may be nothing to delete.
    platform::registry::DeleteValue(kGateRegKey, "ZUDE0001");
    if (c.stored != nullptr) {
      ASSERT_EQ(platform::registry::WriteString(kGateRegKey, "ZUDE0001", c.stored), 1);
    }
    const ServiceReply r = GateInformation(LocalHead("OPERATOR_MANAGER", "18"), noData_,
                                           site_.config());
    EXPECT_EQ(r.retCode, "0000");
    // The version fills exactly 8 bytes: "1.02.03" gains one blank and "1.02.03.build7" is cut
    // after its third dot. The network digit follows at offset 8.
    EXPECT_EQ(Text(r.data), c.sent + "2");
  }
}

TEST_F(GateInfoTest, AnUnreadableRegistryGivesTheDefaultVersionAndALogLine) {
  tevo::testing::LogCapture log;
  // The temporary stream closes at the end of this statement, so the broken file is complete
  // before the service reads it.
  std::ofstream(site_.prefix() / "system.reg", std::ios::binary) << "\x01\x02 not a registry file";
  const ServiceReply r = GateInformation(LocalHead("OPERATOR_MANAGER", "18"), noData_,
                                         site_.config());
  EXPECT_EQ(r.retCode, "0000");
  // The 3 is the network type that the site fixture sets by default.
  EXPECT_EQ(Text(r.data), "0.00.00 3");
  EXPECT_NE(log.Text().find("registry value ZUDE0001 unreadable"), std::string::npos)
      << log.Text();
}

TEST_F(GateInfoTest, NetworkTypeIsOneDigit) {
  for (int type : {0, 1, 2, 3}) {
    site_.config().NetType = type;
    const ServiceReply r = GateInformation(LocalHead("OPERATOR_MANAGER", "18"), noData_,
                                           site_.config());
    // Must stop the test on a wrong size, since the next check indexes byte 8.
    ASSERT_EQ(r.data.size(), kGateInfoLen);
    EXPECT_EQ(r.data[8], '0' + type) << type;
  }
}

// The extended reply of a site on device "soft" with a certificate of a long (second
// generation) authority text.
TEST_F(GateInfoTest, ExtendedInformationWithoutVersionValue) {
  site_.SetDefaultDevice("soft");
  ASSERT_TRUE(site_.IssueSiteCertificate("soft", "HALVIK Clearing Authority",
                                         UtcNoon(2031, 7, 9)));
  site_.config().NetType = 1;
  std::strcpy(site_.config().ExtFtpRight, "1");

  // The day is taken on both sides of the call because midnight may pass in between; either value
  // is accepted.
  const std::string before = Today();
  const ServiceReply r = ExtGateInformation(LocalHead("OPERATOR_MANAGER", "19"), noData_,
                                            site_.config());
  const std::string after = Today();
  ASSERT_EQ(r.retCode, "0000") << r.note;
  const std::string body = Text(r.data);
  ASSERT_EQ(body.size(), kGateInfoExLen);
  EXPECT_EQ(body.substr(0, 8), "0.00.00 ");
  EXPECT_EQ(body[8], '1');
  EXPECT_EQ(body.substr(9, 8), "20310709");
  const std::string today = body.substr(17, 8);
  EXPECT_TRUE(today == before || today == after) << today;
  // Offsets run on from the version: network digit at 8, expiry day at 9, today at 17, device at
  // 25 padded to 20 bytes, then the two flags.
  EXPECT_EQ(body.substr(25, 20), "soft                ");
  EXPECT_EQ(body[45], '1');
  EXPECT_EQ(body[46], '1');
}

// The limit lies between 15 and 16 characters. Each text is checked through the helper alone and
// again through a certificate that carries it.
TEST_F(GateInfoTest, GenerationFlagByTheLengthOfTheAuthorityText) {
  struct Case {
    std::string authority;
    char flag;
  } cases[] = {
      {"Short CA", '0'},
      {"Fifteen chars!!", '0'},
      {"Sixteen chars!!!", '1'},
      {"An authority text of well over forty characters in all", '1'},
  };
  site_.SetDefaultDevice("soft");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authority);
    EXPECT_EQ(CertGenerationFlag(c.authority), c.flag);
    ASSERT_TRUE(site_.IssueSiteCertificate("soft", c.authority, UtcNoon(2030, 1, 31)));
    const ServiceReply r = ExtGateInformation(LocalHead("OPERATOR_MANAGER", "19"), noData_,
                                              site_.config());
    ASSERT_EQ(r.data.size(), kGateInfoExLen) << r.note;
    EXPECT_EQ(r.data[45], c.flag);
  }
}

TEST_F(GateInfoTest, ExtendedInformationFields) {
  // A device name longer than the field is cut to 20; ExtFtpRight missing is '0'; the
  // version value is sent as stored.
  const std::string device = "hardware-device-model-x";
  site_.SetDefaultDevice(device);
  // The certificate is stored under the full 23-character device name, so the service has to look
  // it up by the uncut name and shorten it only in the reply.
  ASSERT_TRUE(site_.IssueSiteCertificate(device, "Short CA", UtcNoon(2029, 12, 31)));
  ASSERT_EQ(platform::registry::WriteString(kGateRegKey, "ZUDE0001", "2.10.05"), 1);
  site_.config().ExtFtpRight[0] = '\0';
  site_.config().NetType = 0;
  const ServiceReply r = ExtGateInformation(LocalHead("OPERATOR_MANAGER", "19"), noData_,
                                            site_.config());
  ASSERT_EQ(r.retCode, "0000") << r.note;
  const std::string body = Text(r.data);
  EXPECT_EQ(body.substr(0, 9), "2.10.05 0");
  EXPECT_EQ(body.substr(9, 8), "20291231");
  EXPECT_EQ(body.substr(25, 20), device.substr(0, 20));
  // The first 0 is the generation flag of the 8-character authority text, the second stands for
  // the empty ExtFtpRight.
  EXPECT_EQ(body.substr(45, 2), "00");
}

// The steps share one site and build on each other, so their order matters: the device is settled
// first, and only then can the certificate be the reason for refusal.
TEST_F(GateInfoTest, RefusalsOfTheExtendedInformation) {
  const std::string kNoDevice = "取默认加密设备失败!";
  const std::string kNoCertInfo = "获取证书信息失败!";
  auto ask = [&] {
    return ExtGateInformation(LocalHead("OPERATOR_MANAGER", "19"), noData_, site_.config());
  };

  ServiceReply r = ask();  // no settings file at all
  EXPECT_EQ(r.retCode, "E008");
  EXPECT_EQ(r.note, kNoDevice);
  EXPECT_TRUE(r.data.empty());

  site_.WriteFile("localpub/cdip.conf", "[Default]\r\ndevice=\r\n");
  r = ask();
  EXPECT_EQ(r.retCode, "E008");
  EXPECT_EQ(r.note, kNoDevice);

  site_.SetDefaultDevice("soft");  // no certificate file
  r = ask();
  EXPECT_EQ(r.retCode, "E008");
  EXPECT_EQ(r.note, kNoCertInfo);

  // A file that exists but does not parse gives the same refusal as a missing one.
  site_.WriteFile("ssl/soft/signcert.der", "not a certificate");
  r = ask();
  EXPECT_EQ(r.retCode, "E008");
  EXPECT_EQ(r.note, kNoCertInfo);
  EXPECT_TRUE(r.data.empty());
}

TEST(BuildServiceReply, ListReplyOnTheRequestHead) {
  const protocol::RequestHead request = LocalHead("OPERATOR_MANAGER", "18");
  const std::string body = "1.00.01 3";
  const ReplyPacket p = BuildAndSplit(request, ListReply({body.begin(), body.end()}));
  // The size counts the 128-byte message head and the 9 data bytes, not the packet header before
  // them.
  EXPECT_EQ(p.header.PkgSize, 128u + 9u);
  EXPECT_EQ(p.header.PlainSize, 128u + 9u);
  EXPECT_EQ(p.header.ZipFlag, '0');
  EXPECT_EQ(p.msgType, "E7");
  EXPECT_STREQ(p.head.TransId, request.TransId);
  EXPECT_STREQ(p.head.ClientTransId, request.ClientTransId);
  EXPECT_STREQ(p.head.ServiceDomain, "GATE_MANAGER    ");
  EXPECT_STREQ(p.head.ServiceName, "OPERATOR_MANAGER");
  EXPECT_STREQ(p.head.ServiceType, "18");
  EXPECT_STREQ(p.head.RETCODE, "0000");
  EXPECT_STREQ(p.head.DataSize, "000000009");
  EXPECT_EQ(p.head.SigFlag, '0');
  EXPECT_EQ(std::string(p.head.Note), std::string(52, ' '));
  EXPECT_EQ(p.data, "1.00.01 3");
}

TEST(BuildServiceReply, RefusalIsAStatusReplyWithoutData) {
  const protocol::RequestHead request = LocalHead("OPERATOR_MANAGER", "19");
  const ReplyPacket p = BuildAndSplit(request, RefusedReply(protocol::Reply::kCertInfoFailed));
  EXPECT_EQ(p.header.PkgSize, 128u);
  EXPECT_EQ(p.msgType, "E7");
  EXPECT_STREQ(p.head.RETCODE, "E008");
  EXPECT_STREQ(p.head.DataSize, "000000000");
  // Eight double-byte characters and the exclamation mark make 17 bytes; the rest of the note
  // field is not compared.
  EXPECT_EQ(std::string(p.head.Note).substr(0, 17), "获取证书信息失败!");
  EXPECT_TRUE(p.data.empty());
}

}  // namespace
}  // namespace tevo::gateway::admin
