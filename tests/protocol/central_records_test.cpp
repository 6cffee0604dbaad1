/*
 * Checks the conversion tables of the central side's records against wire strings built by hand. A
 * wire string is converted into a struct, the fields are read at their full width, and the struct
 * is converted back to be compared with the same bytes. Output buffers start filled with NUL, so a
 * position the table fails to write shows up as a difference from the expected blanks.
 */
#include "protocol/central_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/comfmt.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"

namespace tevo::protocol {
namespace {

// Takes the full width, since the record fields carry no terminator, so the padding is compared
// too.
std::string Text(const char* field, std::size_t width) { return std::string(field, width); }

// A 288-byte user-list record with a distinct value at every offset of the central side's
// layout, written out here independently of the table.
std::string UserInfoWire() {
  const std::vector<std::pair<std::size_t, std::string>> fields = {
      {0, "SITE0001"},   {8, "04"},         {10, "UNIT NAME"}, {50, "10.1.2.3"},
      {65, "OPER0001"},  {73, "GROUP001"},  {81, "LEADER"},    {91, "0123456789abcdef0123456789abcdef"},
      {123, "EXTRA1"},   {131, "EXTRA2"},   {139, "EXTRA3"},   {147, "0"},
      {148, "HALVIK"},   {164, "SERVICE1"}, {180, "01"},       {182, "101"},
      {185, "S"},        {186, "MBOX0001"}, {194, "*.txt"},    {244, "1011"},
      {248, "SPARE"}};
  std::string wire(kSvrUserInfoLen, ' ');
  for (const auto& [at, text] : fields) wire.replace(at, text.size(), text);
  return wire;
}

TEST(SvrUserInfoRecord, EveryFieldSitsAtItsOffsetBothWays) {
  const std::string wire = UserInfoWire();
  SvrUserInfoRecord r{};
  Convert(&r, wire.data(), comfmt_SvrUserInfo);
  EXPECT_EQ(Text(r.SiteCode, 8), "SITE0001");
  EXPECT_EQ(Text(r.RecordType, 2), "04");
  // Nine characters and 31 blanks fill the 40 bytes from offset 10 to 50.
  EXPECT_EQ(Text(r.UnitName, 40), "UNIT NAME" + std::string(31, ' '));
  EXPECT_EQ(Text(r.IpAddress, 15), "10.1.2.3       ");
  EXPECT_EQ(Text(r.OperatorId, 8), "OPER0001");
  EXPECT_EQ(Text(r.UserId, 8), "GROUP001");
  EXPECT_EQ(Text(r.OperName, 10), "LEADER    ");
  EXPECT_EQ(Text(r.Password, 32), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(Text(r.Extra1, 8) + Text(r.Extra2, 8) + Text(r.Extra3, 8), "EXTRA1  EXTRA2  EXTRA3  ");
  EXPECT_EQ(r.StatusFlag, '0');
  EXPECT_EQ(Text(r.ServiceDomain, 16), "HALVIK          ");
  EXPECT_EQ(Text(r.ServiceName, 16), "SERVICE1        ");
  EXPECT_EQ(Text(r.ServiceType, 2), "01");
  EXPECT_EQ(Text(r.RightAttr, 3), "101");
  EXPECT_EQ(r.RightKind, 'S');
  EXPECT_EQ(Text(r.MailBox, 8), "MBOX0001");
  EXPECT_EQ(Text(r.FileType, 50), "*.txt" + std::string(45, ' '));
  EXPECT_EQ(Text(r.FileOps, 4), "1011");

  std::string back(kSvrUserInfoLen, '\0');
  Convert(back.data(), &r, comfmt_SvrUserInfoOut);
  // Comparing the whole record also covers "SPARE" at offset 248, which no field check above
  // reads.
  EXPECT_EQ(back, wire);
}

TEST(SvrUserInfoRecord, FlagsTravelRawAndTextsBlankPadded) {
  // Starts zeroed, so the fields left unset hold NUL bytes; the last check shows such a text field
  // going out as blanks.
  SvrUserInfoRecord r{};
  SetField(r.UserId, "G1");
  // A control character tells a raw copy from a text conversion, which might blank it.
  r.StatusFlag = '\x01';
  r.RightKind = ' ';
  std::string wire(kSvrUserInfoLen, '\0');
  Convert(wire.data(), &r, comfmt_SvrUserInfoOut);
  EXPECT_EQ(wire.substr(73, 8), "G1      ");
  EXPECT_EQ(wire[147], '\x01');
  EXPECT_EQ(wire[185], ' ');
  EXPECT_EQ(wire.substr(0, 8), std::string(8, ' '));
}

// The login data inside the 126-byte login record: after the user id (8) and the answer
// (32), "E0" carries product id and version, "E8" domain, name, product id and version.
TEST(LoginData, ProductAndServiceFieldsOfTheLoginRecord) {
  // The login data starts at offset 40, after 8 + 32 bytes. Here 8 + 7 bytes of data and 71 blanks
  // complete the 126; in the service form it is 16 + 16 + 8 + 7 bytes and 39 blanks.
  const std::string user = "OPER01  ", answer(32, 'a');
  const std::string login = user + answer + "PROD0001V1.0.0 " + std::string(71, ' ');
  const std::string service = user + answer + "SVC_DOMAIN      SVC_NAME        PROD0002V2.0.0 " +
                              std::string(39, ' ');
  ASSERT_EQ(login.size(), 126u);
  ASSERT_EQ(service.size(), 126u);

  LoginRequest req{};
  Convert(&req, login.data(), comfmt_LoginReqIn);
  LoginData data{};
  Convert(&data, req.LoginData, comfmt_LoginDataIn);
  EXPECT_EQ(Text(data.ProductId, 8), "PROD0001");
  EXPECT_EQ(Text(data.Version, 7), "V1.0.0 ");

  // The same 86 bytes are read through another table: the caller has to pick it by message type,
  // as LoginReqIn leaves the login data undivided.
  Convert(&req, service.data(), comfmt_LoginReqIn);
  ServiceLoginData svc{};
  Convert(&svc, req.LoginData, comfmt_ServiceLoginDataIn);
  EXPECT_EQ(Text(svc.ServiceDomain, 16), "SVC_DOMAIN      ");
  EXPECT_EQ(Text(svc.ServiceName, 16), "SVC_NAME        ");
  EXPECT_EQ(Text(svc.ProductId, 8), "PROD0002");
  EXPECT_EQ(Text(svc.Version, 7), "V2.0.0 ");

  // The client's side: the E0 login data packed into the record's field.
  LoginData out{};
  SetField(out.ProductId, "PROD0001");
  SetField(out.Version, "V1.0.0");
  // One byte more than the 86 of the login data (126 - 40).
  char field[87] = {};
  Convert(field, &out, comfmt_LoginDataOut);
  // The 71 bytes after the version must have been written as blanks, because the array began as
  // zeros.
  EXPECT_EQ(std::string(field, 86), login.substr(40));
}

}  // namespace
}  // namespace tevo::protocol
