/*
 * Feeds canned central answers to TransUserInfoToSvr and YytRelay and checks the return value and
 * the exact error text for each way an exchange can fail. Answering wraps one CentralAnswer as the
 * exchange, and At makes an answer that stopped at a given stage. The remaining tests pin the
 * layout of the user record on the wire and the formatter's handling of its arguments.
 */
#include "gateway/admin/central_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tevo::gateway::admin {
namespace {

using Stage = CentralAnswer::Stage;

// Captures the answer by value and ignores the request. Changing the answer afterwards has no
// effect on an exchange already made, so the tests wrap it again after each edit.
CentralExchange Answering(CentralAnswer answer) {
  return [answer](std::string_view, std::string_view, std::string_view) { return answer; };
}

CentralAnswer At(Stage stage, std::string reason = {}) {
  CentralAnswer a;
  a.stage = stage;
  a.reason = std::move(reason);
  return a;
}

// The texts are compared whole because they differ by operation even at one stage: kRelink has its
// own wording for a password change. The reason given to At shows up only in the kTransId texts.
TEST(CentralReport, EachFailedStageHasItsText) {
  struct Case {
    CentralAnswer answer;
    const char* userInfo;
    const char* delUser;
    const char* password;
  } cases[] = {
      {At(Stage::kNoServer), "未指定服务器！", "未指定服务器！", "未指定服务器！"},
      {At(Stage::kRelink), "重新登录服务器失败！", "重新登录服务器失败！", "重新连接服务器失败！"},
      {At(Stage::kTransId, "no id"), "TransUserInfoToSvr:no id", "DelYYTUsr:no id", "ModifyYYTUsrPwd:no id"},
      {At(Stage::kSend), "发送请求到服务器失败！", "发送删除网上营业厅用户请求到服务器失败！",
       "修改网上营业厅用户密码发送请求到服务器失败！"},
      {At(Stage::kReceive), "从服务器接收应答失败！", "从服务器接收删除网上营业厅用户应答失败！",
       "从服务器接收修改网上营业厅用户密码应答失败！"},
      {At(Stage::kHead), "TransUserInfoToSvr-从缓存中读取通讯包头失败!", "DelYYTUsr-从缓存中读取通讯包头失败!",
       "ModifyYYTUsrPwd-从缓存中读取通讯包头失败!"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(TransUserInfoToSvr(Answering(c.answer), BlankUserInfo("SITE0001", "04", "01"), err), -1);
    EXPECT_EQ(err, c.userInfo);
    EXPECT_EQ(YytRelay(Answering(c.answer), YytOp::kDelUser, BlankYytRequest("SITE0001", YytOp::kDelUser), err), -1);
    EXPECT_EQ(err, c.delUser);
    EXPECT_EQ(YytRelay(Answering(c.answer), YytOp::kPassword, BlankYytRequest("SITE0001", YytOp::kPassword), err), -1);
    EXPECT_EQ(err, c.password);
  }
}

// Checks run from the outside in: head code, then data size, then the result code inside the
// record. The first answer has no data at all, yet the head's 1007 is what gets reported.
TEST(CentralReport, AnswersOfAUserChange) {
  CentralAnswer a;
  a.retCode = "1007";
  a.note = "bad sender";
  std::string err;
  EXPECT_EQ(TransUserInfoToSvr(Answering(a), BlankUserInfo("S", "04", "01"), err), -1);
  EXPECT_EQ(err, "TransUserInfoToSvr失败[1007-bad sender]!");
  a.retCode = "0000";
  a.data = std::string(339, ' ');  // one byte short of the answer record
  EXPECT_EQ(TransUserInfoToSvr(Answering(a), BlankUserInfo("S", "04", "01"), err), -1);
  EXPECT_EQ(err, "TransUserInfoToSvr-从缓存中读取数据失败!");
  // 1910 and 1929 count as success just like 0000. The code sits at offset 296, right after the
  // echoed request, and 296 + 4 + 40 gives the 340 bytes required.
  for (const char* accepted : {"0000", "1910", "1929"}) {
    a.data = std::string(296, ' ') + accepted + std::string(40, ' ');
    EXPECT_EQ(TransUserInfoToSvr(Answering(a), BlankUserInfo("S", "04", "01"), err), 0) << accepted;
  }
  // The 40-byte message is padded with blanks, and the expected text shows that they are trimmed
  // before the bracket closes.
  a.data = std::string(296, ' ') + "1911" + "refused" + std::string(33, ' ');
  EXPECT_EQ(TransUserInfoToSvr(Answering(a), BlankUserInfo("S", "04", "01"), err), -1);
  EXPECT_EQ(err, "操作失败[1911-refused]!");
}

TEST(CentralReport, WireRecordCarriesHeadSiteTypeAndAction) {
  protocol::UserInfoRecord r = BlankUserInfo("SITE0001", "05", "03");
  const std::string wire = WireOf(r);
  ASSERT_EQ(wire.size(), 296u);
  // The 18 bytes are "000001", the site "SITE0001", then "05" and "03" from the last two
  // arguments. The rest of the 296 must be blank.
  EXPECT_EQ(wire.substr(0, 18), "000001SITE00010503");
  EXPECT_EQ(wire.find_first_not_of(' ', 18), std::string::npos);
}

TEST(CentralReport, BusinessHallQueryAnswers) {
  CentralAnswer a;
  a.retCode = "0000";
  std::string err;
  std::vector<protocol::YytAnswer> rights;
  const auto query = BlankYytRequest("SITE0001", YytOp::kQuery);
  EXPECT_EQ(YytRelay(Answering(a), YytOp::kQuery, query, err, &rights), 0);  // DataSize 0: none
  EXPECT_TRUE(rights.empty());
  // 100 bytes is not a whole number of 96-byte records, so the answer is refused, and the text
  // names both sizes.
  a.data = std::string(100, ' ');
  EXPECT_EQ(YytRelay(Answering(a), YytOp::kQuery, query, err, &rights), -1);
  EXPECT_EQ(err, "QryYYTRight失败-数据大小有误[100-96]!");
  // Offsets in the record: 17 holds the right kind, 18 a 16-byte domain, 34 a 16-byte name, 50 the
  // 2-byte type and 52 the result code.
  std::string rec(96, ' ');
  rec.replace(0, 16, "SITE0001OPER0001");
  rec[17] = '1';
  rec.replace(18, 34, "HALVIK          WSYYT_QUERY     01");
  rec.replace(52, 4, "0000");
  a.data = rec + rec;
  EXPECT_EQ(YytRelay(Answering(a), YytOp::kQuery, query, err, &rights), 0);
  // Stops the test here if the count is wrong, before rights[0] is read.
  ASSERT_EQ(rights.size(), 2u);
  EXPECT_EQ(rights[0].RightKind, '1');
  // The name keeps its trailing blanks after conversion, so code comparing it with a short name
  // has to trim first.
  EXPECT_EQ(std::string(rights[0].ServiceName), "WSYYT_QUERY     ");
  a.data = rec;
  // A good head does not save a refused record: 3001 at offset 52 fails the call. The blank
  // message leaves nothing after the dash.
  a.data.replace(52, 4, "3001");
  EXPECT_EQ(YytRelay(Answering(a), YytOp::kDelRight, BlankYytRequest("S", YytOp::kDelRight), err), -1);
  EXPECT_EQ(err, "DelYYTRight失败[3001-]!");
}

// Arguments are inserted as plain text, so "%s%d" inside one survives unexpanded. Widths still
// apply, with 7 becoming "0007" under %04d, and a placeholder that has no argument left stays as
// written.
TEST(CentralReport, FillFormatReadsNoArgumentAsAFormat) {
  EXPECT_EQ(FillFormat("[%04d-%s]", {7, "%s%d"}), "[0007-%s%d]");
  EXPECT_EQ(FillFormat("[%4d]", {12}), "[  12]");
  EXPECT_EQ(FillFormat("%s %s", {"only"}), "only %s");
}

}  // namespace
}  // namespace tevo::gateway::admin
