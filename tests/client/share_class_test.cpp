// The client session against a scripted gateway: the login packet and key, the login
// outcomes, the reply filters, list handles, the texts of both receive forms, the cancel,
// and the requests whose bodies the library transforms.
#include "tobrin/share_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/session/login.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "client/session/session_util.h"
#include "tests/client/fake_gateway.h"
#include "tests/platform/temp_prefix.h"

namespace {

using tevo::client::ShareClass;
using tevo::testing::FakeConnection;
using tevo::testing::FakeGateway;
using tevo::testing::Hex16;
using tevo::testing::Request;
using tevo::testing::StandardLogin;
namespace session = tevo::client::session;

// Shared by the scripts and the typed logins, so both ends work from the same secret. ScriptHost
// hands it back too when a relogin asks for credentials.
constexpr char kPassword[] = "secret";

// A host that records what it is asked and cancels after a number of pumps.
class ScriptHost : public tevo::client::SessionHost {
 public:
  // A null text is stored as "<hide>", because building a std::string from a null pointer is
  // undefined. The marker also keeps such calls visible in the recorded order.
  void ShowStatus(ShareClass&, const char* text, int) override { status.push_back(text == nullptr ? "<hide>" : text); }
  void Pump(ShareClass& s) override {
    // The count moves only while cancelAfter is zero or more, since the test in front of it
    // short-circuits. With cancelAfter = 3, pumps 1 to 3 do nothing and the fourth sets m_bCancel;
    // with the default of -1 the session is never cancelled from here.
    if (cancelAfter >= 0 && ++pumps > cancelAfter) s.m_bCancel = 1;
  }
  void MessageBox(ShareClass&, const char* text, const char*) override { boxes.emplace_back(text); }
  bool AskYesNo(ShareClass&, const char* text, const char*) override {
    questions.emplace_back(text);
    // False unless a test sets it, so a question is recorded but declined by default.
    return yes;
  }
  bool AskRelogin(ShareClass&, std::string& name, std::string& password) override {
    // Credentials are given on the first call only. Later calls decline, so a login that keeps
    // failing cannot keep asking for ever.
    if (relogins++ > 0) return false;
    name = "oper01";
    password = kPassword;
    return true;
  }
  // Negative means no cancel. Tests set it after the login, so that pumps made while logging in
  // are not counted.
  int cancelAfter = -1;
  int pumps = 0;
  int relogins = 0;
  bool yes = false;
  std::vector<std::string> status, boxes, questions;
};

// Each test gets a fresh session on a private prefix and plays it against a FakeGateway, whose
// lambda is the server's side of the talk. The script runs beside the client, so a test calls
// Join() before it reads what the script stored. Locals a script captures by reference are
// declared before the gateway, so they outlive it. Because s belongs to the fixture, it also
// outlives a gateway local to the test body.
class ShareClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ShareClass>();
    // The constructor leaves m_bShowMsg at 1. Tests start silent and switch it back on where a
    // question or a cancel is wanted.
    s->m_bShowMsg = 0;
    s->m_strIpAddress = "127.0.0.1";
  }
  // Logs in to gate (asserting success).
  void LoginTo(FakeGateway& gate, const char* password = kPassword) {
    // The port is known only once the gateway object exists, so it cannot be set in SetUp.
    s->m_nPort = gate.port();
    // The name is typed with blanks on purpose: m_strLoginName keeps them and m_strUserName does
    // not. A failed ASSERT leaves only this helper, so the calling test still runs on to its own
    // checks.
    ASSERT_EQ(s->DoLogin("  oper01 ", password), 1) << s->m_strErrMsg;
  }
  // Declared before s, so it is built first and destroyed last. The ShareClass constructor reads
  // the registry and makes its home folders, which must land inside the prefix.
  tevo::testing::TempPrefix prefix;
  std::unique_ptr<ShareClass> s;
};

// Pins the packet byte by byte: a 17-byte header, then a 128-byte body made of the type (2), the
// name (8), the 32-character answer and 86 bytes of product, version and blanks. That gives 17 +
// 128 = 145.
TEST_F(ShareClassTest, LoginPacketIsClearAndLaidOut) {
  s->m_strProductId = "TESTPROD";
  s->m_strVersion = "1.02.03";
  ASSERT_EQ(session::BuildLoginPacket(*s, "oper01  ", std::string(32, 'a')), 1);
  ASSERT_EQ(s->m_OutBuf.Size(), 145);
  // The length is passed explicitly because the packet holds zero bytes, which would end a C
  // string at once.
  const std::string wire(reinterpret_cast<const char*>(s->m_OutBuf.Data()), 145);
  // 128 as four big-endian bytes, the body length without the header. The literal needs its count
  // of 4 as well, or it would be taken as empty.
  EXPECT_EQ(wire.substr(0, 4), std::string("\0\0\0\x80", 4));
  EXPECT_EQ(wire.substr(4, 1), "0");
  EXPECT_EQ(wire.substr(5, 4), std::string("\0\0\0\x80", 4));
  EXPECT_EQ(wire.substr(9, 8), "        ");
  EXPECT_EQ(wire.substr(17, 2), "E0");
  EXPECT_EQ(wire.substr(19, 8), "oper01  ");
  EXPECT_EQ(wire.substr(27, 32), std::string(32, 'a'));
  // "TESTPROD" and "1.02.03" take 15 characters, and 71 blanks fill the field to 86.
  EXPECT_EQ(wire.substr(59, 86), "TESTPROD1.02.03" + std::string(71, ' '));
}

// The password never enters the proof directly: its digest is hashed again together with the
// challenge to give the answer. The inputs are already blank-padded, because the digest of
// "secret" differs from that of "secret  ".
TEST_F(ShareClassTest, LoginProofAndKeyMaterial) {
  const std::string challenge = "00112233aabbccdd";
  const session::LoginProof proof = session::MakeLoginProof("oper01  ", "secret  ", challenge);
  const std::string h = Hex16("secret  ");
  EXPECT_EQ(proof.passwordDigest, h);
  EXPECT_EQ(proof.answer, Hex16(h + challenge));
  EXPECT_EQ(proof.keyMaterial, proof.answer + "oper01  " + challenge + h);
  // 32 for the answer, 8 for the name, 16 for the challenge and 32 for the digest.
  EXPECT_EQ(proof.keyMaterial.size(), 88u);
  // Fields: trimmed, cut to 8, blank-padded.
  EXPECT_EQ(session::Field8("  abc \t"), "abc     ");
  // Trimming comes before the cut, so leading blanks do not use up the eight places. An empty
  // value becomes eight blanks rather than an empty field.
  EXPECT_EQ(session::Field8("password123"), "password");
  EXPECT_EQ(session::Field8(""), "        ");
}

// Follows one full login and checks where each part of the reply ends up in the session.
TEST_F(ShareClassTest, LoginTakesTheReplyAndGateInformation) {
  std::string loginPacket;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    // Copied out because the connection object belongs to the script, while the check runs in the
    // test after Join().
    loginPacket = c.loginPacket;
  });
  LoginTo(gate);
  gate.Join();
  EXPECT_EQ(s->m_bLogin, 1);
  EXPECT_EQ(s->m_strResultCode, "0000");
  // The user id comes from the gateway's reply and differs from the typed name. Later requests
  // carry this id, as the PIN and logoff tests show.
  EXPECT_EQ(s->m_strUserId, "SITE0001");
  EXPECT_EQ(s->m_strUserFlag, "FLAG01");
  EXPECT_EQ(s->m_strUserField1, "FIELD1");
  EXPECT_EQ(s->m_nUserType, 2);
  EXPECT_EQ(s->m_strUserName, "oper01");
  EXPECT_EQ(s->m_strLoginName, "  oper01 ");
  EXPECT_EQ(s->m_cGateFlag, '3');
  EXPECT_TRUE(s->m_bIsResize);
  // The size goes with the gate information. Without it the session stays at 15360, as
  // GatewayWithoutGateInformationUsesFixedBlocks checks.
  EXPECT_EQ(s->m_nRecvBlock, 16384);
  // Offset 17 skips the header; the next ten characters are the type and the padded name, taken
  // from "  oper01 ".
  EXPECT_EQ(loginPacket.substr(17, 10), "E0oper01  ");
}

// Client and gateway must normalise a password alike, or the digests differ. Trailing blanks and
// tabs do not count, and "longpassWORD" logs in as "longpass".
TEST_F(ShareClassTest, PasswordIsCutAndPaddedToEight) {
  for (const char* typed : {"secret", "secret  ", "secret\t"}) {
    FakeGateway gate([](FakeConnection& c) { StandardLogin(c, "secret"); });
    // Each round has its own gateway and so its own port, and the same session logs in again to
    // the new one.
    s->m_nPort = gate.port();
    EXPECT_EQ(s->DoLogin("oper01", typed), 1) << typed;
  }
  FakeGateway gate([](FakeConnection& c) { StandardLogin(c, "longpass"); });
  s->m_nPort = gate.port();
  EXPECT_EQ(s->DoLogin("oper01", "longpassWORD"), 1);
}

// A gateway that rejects the proof just closes the connection, so the client has to supply the
// error text and the code E999 itself.
TEST_F(ShareClassTest, WrongPasswordGetsNoReply) {
  FakeGateway gate([](FakeConnection& c) {
    if (!c.Login(kPassword)) c.Close();
  });
  s->m_nPort = gate.port();
  EXPECT_EQ(s->DoLogin("oper01", "wrong"), 0);
  EXPECT_EQ(s->m_strResultCode, "E999");
  EXPECT_EQ(s->m_strErrMsg, "失败:请检查用户名及其口令!");
  EXPECT_EQ(s->m_bLogin, 0);
  // The name is kept only after a successful login, so a failed one leaves it empty.
  EXPECT_TRUE(s->m_strUserName.empty());
}

// Here the proof is right and the refusal arrives as a reply marked 'F'. Its text is added after
// the client's own prefix, unlike the case where the connection simply closes.
TEST_F(ShareClassTest, RefusedLoginShowsTheReason) {
  FakeGateway gate([](FakeConnection& c) {
    c.Login(kPassword);
    c.SendLoginReply('F', "", ' ', "no central server");
  });
  s->m_nPort = gate.port();
  EXPECT_EQ(s->DoLogin("oper01", kPassword), 0);
  EXPECT_EQ(s->m_strResultCode, "E999");
  // rfind with position 0 matches only at the start, so this is a prefix test and the message may
  // go on after the reason.
  EXPECT_EQ(s->m_strErrMsg.rfind("登录失败：no central server", 0), 0u) << s->m_strErrMsg;
  EXPECT_EQ(s->m_bLogin, 0);
}

// The message is built from the session's address and port, which tells a user with a wrong
// setting what was tried.
TEST_F(ShareClassTest, ConnectFailureNamesAddressAndPort) {
  s->m_nPort = 1;  // nothing listens there
  EXPECT_EQ(s->DoLogin("oper01", kPassword), 0);
  EXPECT_EQ(s->m_strErrMsg, "连接127.0.0.1的端口1时出错");
  EXPECT_EQ(s->m_strResultCode, "E999");
}

TEST_F(ShareClassTest, GatewayWithoutGateInformationUsesFixedBlocks) {
  // The last argument makes the script leave the gate information out.
  FakeGateway gate([](FakeConnection& c) { StandardLogin(c, kPassword, false); });
  LoginTo(gate);
  // With nothing reported by the gateway, both block sizes stay at 15360 and the flag at '1',
  // against 16384 and '3' in the login test above.
  EXPECT_FALSE(s->m_bIsResize);
  EXPECT_EQ(s->m_nSendBlock, 15360);
  EXPECT_EQ(s->m_nRecvBlock, 15360);
  EXPECT_EQ(s->m_cGateFlag, '1');
}

// Each row gives the awaited id, the type and id of an arriving packet, and the verdict. With no
// awaited id the type alone decides. With an id, an equal one is accepted, a smaller one dropped
// as a late answer to an earlier request, and a larger one reported as kLarger. A packet without
// an id cannot match and is dropped.
TEST(ReplyFilter, Cases) {
  const unsigned char low[] = "0000000000000004";
  const unsigned char same[] = "0000000000000005";
  const unsigned char high[] = "0000000000000006";
  struct Case {
    const char* transId;
    const char* code;
    const unsigned char* id;
    // Turns on the special meaning of the awaited id "1111", which then takes a "23" and drops an
    // "E7". When false, "1111" is compared like other ids, and 0000000000000005 is smaller, so the
    // same "23" is dropped.
    bool rule1111;
    session::Filter want;
  } cases[] = {
      {nullptr, "41", same, true, session::Filter::kAccept}, {nullptr, "61", same, true, session::Filter::kAccept},
      {nullptr, "60", same, true, session::Filter::kAccept}, {nullptr, "23", same, true, session::Filter::kAccept},
      {nullptr, "E7", same, true, session::Filter::kAccept}, {nullptr, "F1", same, true, session::Filter::kAccept},
      {nullptr, "40", same, true, session::Filter::kDrop},   {nullptr, "52", same, true, session::Filter::kDrop},
      {nullptr, "DZ", same, true, session::Filter::kDrop},   {"1111", "23", same, true, session::Filter::kAccept},
      {"1111", "E7", same, true, session::Filter::kDrop},    {"1111", "23", same, false, session::Filter::kDrop},  // an id like any other
      {"0000000000000005", "41", same, true, session::Filter::kAccept},
      {"0000000000000005", "41", low, true, session::Filter::kDrop},
      {"0000000000000005", "41", high, true, session::Filter::kLarger},
      {"0000000000000005", "E7", nullptr, true, session::Filter::kDrop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::FilterReply(c.transId, reinterpret_cast<const unsigned char*>(c.code), c.id, c.rule1111), c.want)
        << (c.transId ? c.transId : "null") << " " << c.code;
  }
}

// Both replies answer the same request. DoReset has to pass over the "50" and finish with the "E7"
// that follows it.
TEST_F(ShareClassTest, BusinessReplyIsDroppedWhileWaitingForALocalOne) {
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    c.SendReply("50", &r, "0000", "");
    c.SendReply("E7", &r, "0000", "");
  });
  LoginTo(gate);
  EXPECT_EQ(s->DoReset("ABCD1234"), 1) << s->m_strErrMsg;
}

// One application request: the id "22"/"23", then the "40" answered by replies.
void AppScript(FakeConnection& c, const std::vector<std::string>& replyIds, std::string* body = nullptr) {
  // The login runs first on each connection; without it the client sends no request to read.
  StandardLogin(c, kPassword);
  Request r;
  c.Read(r);
  // The id handed out here is the one the replies are measured against. The '1' is its security
  // type, which the client copies into the request that follows.
  c.SendTransIdReply("0000", "0000000000000005", '1');
  c.Read(r);
  if (body != nullptr) *body = r.payload;
  // Replies go out in the order given, so a test can put a late one ahead of the right one.
  for (const std::string& id : replyIds) c.SendReply("41", &r, "0000", "", "", id);
}

// The handed-out id is ...05. In the first half ...04 is skipped and ...05 taken, so the call
// succeeds. In the second half ...06 is larger than the current id and the call fails instead of
// waiting on.
TEST_F(ShareClassTest, SmallerTransactionIdIsDroppedLargerRefused) {
  {
    std::string payload;
    FakeGateway gate([&](FakeConnection& c) { AppScript(c, {"0000000000000004", "0000000000000005"}, &payload); });
    LoginTo(gate);
    EXPECT_EQ(s->VertUserPass("pw"), 1) << s->m_strErrMsg;
    gate.Join();
    // The offsets count from the start of the body: type at 0, id at 2, domain at 28, service at
    // 44, service type at 60. The data begins at 128, after the fixed head.
    EXPECT_EQ(payload.substr(0, 2), "40");
    EXPECT_EQ(payload.substr(2, 16), "0000000000000005");
    EXPECT_EQ(payload.substr(28, 16), "HALVIK          ");
    EXPECT_EQ(payload.substr(44, 16), "TEVO_MANAGER    ");
    EXPECT_EQ(payload.substr(60, 2), "01");
    EXPECT_EQ(payload.substr(87, 1), "1");  // the security type of the id
    // The data is two 8-byte fields: the user id from the login reply and the padded password.
    EXPECT_EQ(payload.substr(128, 16), "SITE0001pw      ");
  }
  FakeGateway gate([](FakeConnection& c) { AppScript(c, {"0000000000000006"}); });
  LoginTo(gate);
  EXPECT_EQ(s->VertUserPass("pw"), 0);
  EXPECT_EQ(s->m_strResultCode, "E999");
  EXPECT_EQ(s->m_strErrMsg, "返回的交易序列号比当前序列号大!");
}

// A large reply is deciphered while it arrives: one with a damaged chunk in the middle
// fails with the decipher text and is still read whole, so the reply after it is taken
// from its start, byte for byte.
TEST_F(ShareClassTest, DamagedLargeReplyFailsAndTheNextOneIsReadWhole) {
  // 3150049 bytes of data plus the 128-byte head make 3150177, which is 192 full chunks of 16384
  // and a shorter last one.
  std::string data(3 * 1048576 + 4321, '\0');
  // The letters shift by one more place every 977 bytes, so neighbouring chunks differ and a chunk
  // stored in the wrong place would fail the comparison at the end.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + (i * 7 + i / 977) % 26);
  const std::string id = "0000000000000005";
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    // A full chunk takes 16392 bytes on the wire, 16384 of data and 8 of padding. Chunk 100
    // therefore ends at 17 + 101 * 16392 = 1655609, and three bytes before that lies inside its
    // last 8-byte block.
    c.damageAt = 17 + 101 * 16392 - 3;  // the padding block of chunk 100 of 193
    c.SendReply("41", nullptr, "0000", data, "", id);
    c.SendReply("41", nullptr, "0000", data, "", id);
  });
  LoginTo(gate);
  // The first call must consume the whole damaged reply before it fails. Bytes left unread would
  // be taken as the header of the second reply.
  EXPECT_EQ(s->Receive(id.c_str(), 5), 0);
  EXPECT_EQ(s->m_strErrMsg, "解密数据失败!");
  ASSERT_EQ(s->Receive(id.c_str(), 5), 1) << s->m_strErrMsg;
  const auto head = tevo::protocol::DecodePacketHeader(s->m_InBuf.Data());
  // Asserted before the comparison, because the string below reads data.size() bytes from the
  // buffer. PkgSize counts the head and data but not the 17-byte header.
  ASSERT_EQ(head.PkgSize, 2 + 126 + data.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->m_InBuf.Data()) + 17 + 128, data.size()), data);
}

// The result code E999 in a reply makes the client start over, including the request for an id.
// The script answers E999 first and 0000 second, so one call to ChangeUserPass succeeds after two
// id requests.
TEST_F(ShareClassTest, ReplyE999RepeatsWithAFreshId) {
  int idRequests = 0;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    for (const char* code : {"E999", "0000"}) {
      Request r;
      c.Read(r);
      ++idRequests;
      c.SendTransIdReply("0000", "0000000000000005", '0');
      c.Read(r);
      c.SendReply("41", &r, code, "");
    }
  });
  LoginTo(gate);
  EXPECT_EQ(s->ChangeUserPass("new"), 1) << s->m_strErrMsg;
  gate.Join();
  EXPECT_EQ(idRequests, 2);
}

// A handle stands for the list in the last reply. It is refused by the functions of other lists,
// and also by its own once another request has replaced the reply.
TEST_F(ShareClassTest, ListHandleNamesOnlyTheCurrentReply) {
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    std::string groups;
    for (const char* id : {"GROUP001", "GROUP002"}) {
      // One record is 40 + 15 + 8 + 67 = 130 bytes, with the group id at offset 55. Two records
      // make the count of 2 checked below.
      std::string rec = std::string(40, 'U') + std::string(15, ' ') + id + std::string(67, ' ');
      groups += rec;
    }
    c.SendReply("E7", &r, "0000", groups);
    c.Read(r);
    c.SendReply("E7", &r, "0000", "");
  });
  LoginTo(gate);
  const tevo::client::ListHandle h = s->GetGroupList();
  ASSERT_NE(h, 0u) << s->m_strErrMsg;
  EXPECT_EQ(s->GetGroupListNum(h), 2);
  tevo::client::tagGroupTable g{};
  // Entries count from 0, so 1 is GROUP002 and 2 is out of range. Success is 1 here, whereas
  // CliGetUserRightInfo returns 0 for success.
  EXPECT_EQ(s->GetGroupListInfo(h, 1, &g), 1);
  EXPECT_STREQ(g.GroupId, "GROUP002");
  EXPECT_EQ(s->GetGroupListInfo(h, 2, &g), -1);
  EXPECT_EQ(s->m_strErrMsg, "无效的NO.");
  EXPECT_EQ(s->GetOnLineNums(h), -1);  // a handle of another list
  EXPECT_EQ(s->m_strErrMsg, "无效的句柄!");
  // The deletion brings in a new reply, which ends the life of h although the list itself was
  // never released.
  EXPECT_EQ(s->DoDelGroup("GROUP001"), 1);
  EXPECT_EQ(s->GetGroupListNum(h), -1);
  EXPECT_EQ(s->m_strErrMsg, "无效的句柄!");
}

// The receive form that takes the number first chooses its text by m_cLanguage, and '1' gives
// English. A closed connection shows up as a header of 0 bytes and also ends the login.
TEST_F(ShareClassTest, SecondReceiveFormSpeaksTheSessionLanguage) {
  ScriptHost host;
  s->SetHost(&host);
  s->m_bShowMsg = 1;
  s->m_strProductId = "DIRU0001";  // no configuration files and rights at login
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    c.Close();
  });
  LoginTo(gate);
  // Waits until the script has closed the connection, so Receive is sure to meet a closed one.
  gate.Join();
  s->m_cLanguage = '1';
  EXPECT_EQ(s->Receive(0, nullptr), 0);
  EXPECT_EQ(s->m_strErrMsg, "Receive data package head error:0 byte error=0");
  EXPECT_EQ(s->m_bLogin, 0);
  EXPECT_TRUE(host.questions.empty());  // m_bRelogin is 1 after construction
}

// The session is silent, as SetUp left it, yet the larger id still produces a box. Reply ...09 is
// measured against ...05, and the box carries the same text as m_strErrMsg.
TEST_F(ShareClassTest, LargerIdInSecondFormIsShownEvenWhenSilent) {
  ScriptHost host;
  s->SetHost(&host);
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    c.SendReply("41", nullptr, "0000", "", "", "0000000000000009");
  });
  LoginTo(gate);
  s->m_cLanguage = '1';
  EXPECT_EQ(s->Receive(0, "0000000000000005"), 0);
  EXPECT_EQ(s->m_strErrMsg, "The transaction ID in reply package is larger than the current one");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], s->m_strErrMsg);
}

// The gateway reads the request and stays quiet, so only the host can end the wait. The result is
// TM01, the same code a timeout gives, and the login is not questioned.
TEST_F(ShareClassTest, CancelDuringTheWaitGivesTm01) {
  ScriptHost host;
  s->SetHost(&host);
  s->m_bShowMsg = 1;
  s->m_strProductId = "DIRU0001";
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    c.ClientClosed(20000);  // no reply; wait until the client goes
  });
  LoginTo(gate);
  // Set only now, so the login runs undisturbed. The fourth pump from here raises the cancel.
  host.cancelAfter = 3;
  EXPECT_EQ(s->DoReset("ABCD1234"), 0);
  EXPECT_EQ(s->m_strResultCode, "TM01");
  EXPECT_EQ(s->m_strErrMsg, "接收数据失败: 超时或操作被用户取消");
  // The request clears the flag on its way out; left at 1 it would cancel the next request too.
  EXPECT_EQ(s->m_bCancel, 0);
  EXPECT_TRUE(host.questions.empty());
  s.reset();  // closes the connection, which ends the script
}

// The first call meets the closed connection and drops the login without a question. The second is
// refused by the client itself with another text, as there is no longer a login to send it on.
TEST_F(ShareClassTest, ClosedConnectionInSilentSession) {
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    c.Close();
  });
  LoginTo(gate);
  EXPECT_EQ(s->DoReset("ABCD1234"), 0);
  EXPECT_EQ(s->m_strErrMsg, "连接被服务器复位!下次会重新登录。");
  EXPECT_EQ(s->m_bLogin, 0);
  EXPECT_EQ(s->DoReset("ABCD1234"), 0);
  EXPECT_EQ(s->m_strErrMsg, "系统处于断开状态,请先登录系统!");
}

// Unlike the silent session, this one has messages on and m_bRelogin at 0, so the host is asked
// and says yes. The interrupted request still returns 0: the new login does not repeat it, and the
// caller has to send it again.
TEST_F(ShareClassTest, ReconnectPromptLogsInAgain) {
  ScriptHost host;
  host.yes = true;
  s->SetHost(&host);
  s->m_bShowMsg = 1;
  s->m_bRelogin = 0;
  s->m_strProductId = "DIRU0001";
  FakeGateway gate(
      [n = 0](FakeConnection& c) mutable {
        StandardLogin(c, kPassword);
        if (n++ == 0) {
          Request r;
          c.Read(r);
          c.Close();
        }
      },
      2);
  LoginTo(gate);
  EXPECT_EQ(s->DoReset("ABCD1234"), 0);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0], "连接被服务器复位!是否重新登录(y/n)");
  EXPECT_EQ(s->m_bLogin, 1);
  // The setting survives the reconnect, so the next break would ask again.
  EXPECT_EQ(s->m_bRelogin, 0);
  EXPECT_EQ(s->m_strUserName, "oper01");
}

// A request for 20000 ids is cut to 9999, the most the 4-character count field can hold. The reply
// names only the first id and the client counts up from it: 100 + 9998 = 10098 is the last.
TEST_F(ShareClassTest, TransIdBatchIsCutAndConsecutive) {
  std::string count;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    // The sum walks over the fields ahead of the count, which puts it at offset 44 of the data.
    count = r.field(2 + 8 + 16 + 16 + 2, 4);
    c.SendTransIdReply("0000", "0000000000000100", '1');
  });
  LoginTo(gate);
  ASSERT_EQ(s->GetTransIds(20000, "FTP_A_QS", "01"), 1) << s->m_strErrMsg;
  gate.Join();
  EXPECT_EQ(count, "9999");
  EXPECT_EQ(s->m_TransIdList.m_IdList.size(), 9999u);
  EXPECT_EQ(s->m_TransIdList.GetSecurityType(), '1');
  // Room for 16 digits and the closing zero.
  char id[17];
  ASSERT_EQ(s->m_TransIdList.GetNextTransId("HALVIK", "FTP_A_QS", "01", id), 1);
  EXPECT_STREQ(id, "0000000000000100");
  ASSERT_EQ(s->m_TransIdList.GetNextTransId("HALVIK", "FTP_A_QS", "01", id), 1);
  EXPECT_STREQ(id, "0000000000000101");
  EXPECT_EQ(s->m_TransIdList.m_IdList.back(), "0000000000010098");
  EXPECT_EQ(s->GetTransIds(0, "FTP_A_QS", "01"), 0);
}

// The three passwords leave the client as 32-character digests. Each is padded to eight before
// hashing, so an empty password travels as the digest of eight blanks and not as an empty field.
TEST_F(ShareClassTest, PasswordsOfOperatorRequestsTravelAsDigests) {
  std::string body;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    body = r.data();
    c.SendReply("E7", &r, "E006", "", "旧密码不对!      ");
  });
  LoginTo(gate);
  EXPECT_EQ(s->CliChangeOperPass("OP000001", "", "newpass"), 0);
  EXPECT_EQ(s->m_strResultCode, "E006");
  // The reply pads its text with blanks; the session keeps it trimmed.
  EXPECT_EQ(s->m_strErrMsg, "旧密码不对!");
  gate.Join();
  // Stops here if the length is wrong, since substr throws when its start lies past the end.
  ASSERT_EQ(body.size(), 225u);
  EXPECT_EQ(body.substr(48, 8), "OP000001");
  EXPECT_EQ(body.substr(56, 32), Hex16("        "));   // Password, empty
  EXPECT_EQ(body.substr(98, 32), Hex16("        "));   // OldPassword, empty
  EXPECT_EQ(body.substr(130, 32), Hex16("newpass "));  // NewPassword
}

// Both PINs go into 8-byte fields as plain characters: "123456789" loses its 9 and "8765" gains
// four blanks. The two fields give the data length 000000016.
TEST_F(ShareClassTest, PinRequestCutsToEight) {
  Request seen;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    c.Read(seen);
    c.SendReply("E7", &seen, "0000", "");
  });
  LoginTo(gate);
  EXPECT_EQ(s->ChangePin("123456789", "8765"), 1) << s->m_strErrMsg;
  gate.Join();
  EXPECT_EQ(seen.type(), "E6");
  EXPECT_EQ(seen.field(28, 16), "GATE_MANAGER    ");
  EXPECT_EQ(seen.field(44, 16), "PIN_SERVICE     ");
  EXPECT_EQ(seen.field(60, 2), "00");
  EXPECT_EQ(seen.field(62, 8), "SITE0001");
  EXPECT_EQ(seen.field(78, 9), "000000016");
  EXPECT_EQ(seen.data(), "123456788765    ");
}

// Two exchanges are needed, first the id and then the list. The early "E7" shows that the wait for
// the id goes on past other types.
TEST_F(ShareClassTest, MailboxListAfterAnIdReplyWaitedFor) {
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    c.SendReply("E7", &r, "0000", "");  // not a "23": skipped while the id is awaited
    c.SendTransIdReply("0000", "0000000000000007", '0');
    c.Read(r);
    // Four entries of 8 bytes, the second with blanks on both sides and the third blank
    // throughout.
    std::string boxes = "MB01    " + std::string("  MB02  ") + std::string(8, ' ') + "MB04    ";
    c.SendReply("41", &r, "0000", boxes);
  });
  LoginTo(gate);
  ASSERT_EQ(s->GetMailBox(3), 1) << s->m_strErrMsg;
  // The argument 3 fills index 2. Entries lie 9 bytes apart, eight characters and a zero, so the
  // second starts at 9 and the fourth would start at 27.
  const char* list = s->m_MailBox[2];
  EXPECT_STREQ(list, "MB01");
  EXPECT_STREQ(list + 9, "MB02");
  EXPECT_STREQ(list + 18, "");  // an empty entry ends the list
  // MB04 was sent but follows the blank entry, so it is not taken over.
  EXPECT_EQ(list[27], '\0');
  EXPECT_EQ(s->GetMailBox(2), 0);
}

TEST_F(ShareClassTest, SiteListsNeedALoginAndTheirOwnReply) {
  // Called before any gateway exists: the client refuses by itself and returns the handle 0, which
  // stands for failure.
  EXPECT_EQ(s->GetUserHaveRight(), 0u);
  EXPECT_EQ(s->m_strErrMsg, "你尚未登陆!");
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    Request r;
    c.Read(r);
    c.SendReply("E7", &r, "E001", "", "只有网关管理员才有此权限!");
    c.Read(r);
    c.SendTransIdReply("0000", "0000000000000008", '0');
    c.Read(r);
    // 1 + 16 + 16 + 2 = 35 bytes, less than one record. The request still succeeds and gives a
    // valid handle to a list of zero entries.
    c.SendReply("41", &r, "0000", "1HALVIK          SERVICE1        01");
  });
  LoginTo(gate);
  EXPECT_EQ(s->GetOnLineUser(), 0u);
  EXPECT_EQ(s->m_strErrMsg, "应用请求失败:只有网关管理员才有此权限!");
  EXPECT_EQ(s->m_strResultCode, "E001");
  const tevo::client::ListHandle h = s->GetAllRight();
  ASSERT_NE(h, 0u) << s->m_strErrMsg;
  // The handle comes from GetAllRight, so the count function of another list rejects it, and its
  // own still accepts it afterwards.
  EXPECT_EQ(s->GetUserHaveRightNum(h), -1);
  EXPECT_EQ(s->m_strErrMsg, "上次结果已经被破坏!");
  EXPECT_EQ(s->GetAllRightNum(h), 0);  // 35 bytes hold no 84-byte record
  tevo::client::TevoAllRightReply rec{};
  EXPECT_EQ(s->GetAllRightInfo(h, 0, &rec), -1);
  EXPECT_EQ(s->m_strErrMsg, "无效的No!");
}

// Each output is left out in turn. When only the info pointer is null, the call still empties the
// code, so "XXXX" cannot be mistaken for a result.
TEST_F(ShareClassTest, GateInformationNeedsBothOutputs) {
  tevo::client::tagGateInfoReply info{};
  EXPECT_EQ(s->DoGetGateInfo(&info, nullptr), 0);
  EXPECT_EQ(s->m_strErrMsg, "无效的参数,pResultCode=NULL");
  char code[5] = "XXXX";
  EXPECT_EQ(s->DoGetGateInfo(nullptr, code), 0);
  EXPECT_STREQ(code, "");
}

// The constructor reads the settings and creates the folder tree, so the registry is written
// before the session is built. That is why this test makes its own session and does not use the
// fixture, whose session already exists when the body starts.
TEST(ShareClassSetup, NetworkSettingsAndHomeFolders) {
  tevo::testing::TempPrefix prefix;
  namespace reg = tevo::platform::registry;
  ASSERT_EQ(reg::WriteString("SOFTWARE\\TEVO2000", "Path", "  c:\\Site\\Tevo\\ "), 1);
  ASSERT_EQ(reg::WriteString("SOFTWARE\\TEVO2000", "IpAddress", "10.1.2.3"), 1);
  ASSERT_EQ(reg::WriteDword("SOFTWARE\\TEVO2000", "Port", 9000), 1);
  ShareClass s;
  // Outer blanks and the trailing backslash are gone, so folder names can be joined to the path.
  EXPECT_EQ(s.m_strHomePath, "c:\\Site\\Tevo");
  EXPECT_EQ(s.m_strIpAddress, "10.1.2.3");
  EXPECT_EQ(s.m_nPort, 9000);
  EXPECT_EQ(s.m_strComPort, "COM1");  // missing: its default
  EXPECT_EQ(s.m_bShowMsg, 1);
  EXPECT_EQ(s.m_bRelogin, 1);
  EXPECT_EQ(s.m_strVersion, "0.00.00");
  for (const char* folder : {"Install", "Public/Bullet", "Log", "Data", "Tmp", "Public/Config/Model", "Public/Version",
                             "Client/Data", "Client/Config"}) {
    EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC() / "Site" / "Tevo" / folder)) << folder;
  }
}

// The request is a bare 128-byte head of type "12" without data. It identifies the user by the id
// from the login reply, and the id field at offset 2 is blank.
TEST_F(ShareClassTest, LogoffSendsTheUserIdAndCloses) {
  Request seen;
  FakeGateway gate([&](FakeConnection& c) {
    StandardLogin(c, kPassword);
    c.Read(seen);
    c.SendLoginReply('S', "SITE0001", 0, "bye");
    // After the answer the script waits for the client to close, so Join() returns only once
    // DoLogoff has shut the connection.
    c.ClientClosed(20000);
  });
  LoginTo(gate);
  EXPECT_EQ(s->DoLogoff(), 1) << s->m_strErrMsg;
  gate.Join();
  EXPECT_EQ(seen.payload.size(), 128u);
  EXPECT_EQ(seen.type(), "12");
  EXPECT_EQ(seen.field(2, 8), "        ");
  EXPECT_EQ(seen.field(10, 8), "SITE0001");
  EXPECT_FALSE(s->m_pSocket->IsOpen());
}

// The same cancel is run once per language on one connection. The script never replies, so a
// cancelled Receive must leave the connection usable for the second round.
TEST_F(ShareClassTest, CancelTextsOfTheSecondForm) {
  ScriptHost host;
  s->SetHost(&host);
  s->m_bShowMsg = 1;
  s->m_strProductId = "DIRU0001";
  FakeGateway gate([](FakeConnection& c) {
    StandardLogin(c, kPassword);
    c.ClientClosed(20000);
  });
  LoginTo(gate);
  for (char language : {'0', '1'}) {
    s->m_cLanguage = language;
    // The count has to start again, or the second round would be cancelled at its first pump. With
    // cancelAfter = 2 the third pump cancels.
    host.pumps = 0;
    host.cancelAfter = 2;
    s->m_strResultCode = "none";
    EXPECT_EQ(s->Receive(0, nullptr), 0);
    EXPECT_EQ(s->m_strErrMsg, language == '0' ? "接收数据失败:被用户取消" : "Receive data fail: operation canceled by user");
    EXPECT_EQ(s->m_strResultCode, "none");  // the second form sets no code
  }
  // Closes the connection now. The script waits for that, and the gateway is destroyed before the
  // fixture would release s.
  s.reset();
}

// The check edits name and password in place and cuts both to eight, so "operator99" becomes
// "operator". A blank or empty password is refused with a message and left as typed.
TEST(SessionHostRules, ReloginDialogCheck) {
  struct Case {
    std::string name, password;
    bool ok;
    std::string wantName, wantPassword;
  } cases[] = {
      {"oper01", "secret", true, "oper01", "secret"},
      {"operator99", "password9", true, "operator", "password"},
      {"oper01", "   ", false, "oper01", "   "},
      {"oper01", "", false, "oper01", ""},
  };
  // By plain reference, because CheckRelogin writes into the row. The failure text uses wantName
  // for the same reason.
  for (Case& c : cases) {
    std::string message;
    EXPECT_EQ(tevo::client::SessionHost::CheckRelogin(c.name, c.password, message), c.ok) << c.wantName;
    EXPECT_EQ(c.name, c.wantName);
    EXPECT_EQ(c.password, c.wantPassword);
    EXPECT_EQ(message, c.ok ? "" : "请输入密码!");
  }
  EXPECT_EQ(std::string(tevo::client::SessionHost::ReloginTitle()), "重新登录");
  EXPECT_EQ(std::string(tevo::client::SessionHost::CancelQuestion()).rfind("警告:取 消 操 作", 0), 0u);
}

// A copy owns its bytes, so changing b leaves a alone. One zero byte follows the data outside
// Size(), and a negative size fails and leaves the buffer empty with a null pointer.
TEST(MyData, SizeAndDeepCopy) {
  tevo::client::CMyData a;
  ASSERT_EQ(a.SetSize(4), 1);
  std::memcpy(a.Data(), "abcd", 4);
  tevo::client::CMyData b = a;
  b.Data()[0] = 'z';
  EXPECT_EQ(a.Data()[0], 'a');
  EXPECT_EQ(b.Size(), 4);
  EXPECT_EQ(a.Data()[4], 0);
  EXPECT_EQ(a.SetSize(-1), 0);
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.Data(), nullptr);
}

}  // namespace
