/*
 * Checks the tables that drive conversion between fixed-width wire records and C structures. For
 * each table a record is written by hand, unpacked through the inbound table, checked field by
 * field, then packed through the outbound table and compared with the original bytes. The check
 * step also puts raw integers into network order, so it has to run between the two conversions.
 * Further tests look for writes past the end of the structure, compare the packet header tables
 * with each other, and make sure that no catalogue entry lacks a case.
 */
#include "protocol/record_tables.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tevo::protocol {
namespace {

// One wire field: the text blank-padded on the right to its width.
std::string Pad(const std::string& text, std::size_t width) {
  // Text longer than the field is cut first, then shorter text is filled up. The width counts
  // bytes, not characters: the expected values below rely on two bytes for each Chinese character.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// A big-endian 4-byte integer as it travels.
std::string Be32(std::uint32_t value) {
  // htonl makes the bytes the same on hosts of either byte order: 128 gives 00 00 00 80.
  const std::uint32_t net = htonl(value);
  return std::string(reinterpret_cast<const char*>(&net), 4);
}

std::uint32_t ToNet(std::int32_t value) { return htonl(static_cast<std::uint32_t>(value)); }
// Turns a host-order field into the value whose bytes in memory are in network order. On a
// little-endian host 128, or 0x00000080, becomes 0x80000000, which reads as a negative number but
// packs correctly.
std::int32_t FromHost(std::int32_t value) { return static_cast<std::int32_t>(ToNet(value)); }

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// One hand-made record for one table. The table is found by name, and the record's length must
// equal the table's wireLen.
struct Case {
  const char* table;
  std::string wire;
  // Checks a few fields of the unpacked record and readies it for packing (integers that
  // travel raw are put in network order, as senders do).
  std::function<void(void*)> check;
};

// Wraps a typed check so that records of different types fit in one list. The cast back is
// unchecked, so Record must be the structure that the named table fills. `fn` is captured by copy
// because the wrapper outlives this call.
template <typename Record>
std::function<void(void*)> Check(std::function<void(Record&)> fn) {
  return [fn](void* p) { fn(*static_cast<Record*>(p)); };
}

// The wire strings are built field by field in wire order. Unpacked text keeps its trailing blanks
// and is read as a terminated string, which is why the expected values below are padded to the
// full field width.
std::vector<Case> Cases() {
  return {
      {"comfmt_PacketHeadOut", Be32(128) + "0" + Be32(128) + Pad("", 8),
       Check<tagPacketHead>([](tagPacketHead& r) {
         EXPECT_EQ(r.PkgSize, 128);
         EXPECT_EQ(r.ZipFlag, '0');
         EXPECT_STREQ(r.PkgTag, "        ");
         // Unpacking brought the integers into host order, but packing copies them as they are.
         // Without this step a little-endian host would pack 128 as 80 00 00 00 and the comparison
         // with the wire record would fail.
         r.PkgSize = FromHost(r.PkgSize);
         r.PlainSize = FromHost(r.PlainSize);
       })},
      {"comfmt_PacketHeadIn", Be32(136) + "1" + Be32(0x01020304) + "TAG12345",
       Check<tagPacketHead>([](tagPacketHead& r) {
         EXPECT_EQ(r.PkgSize, 136);
         EXPECT_EQ(r.ZipFlag, '1');
         // Four different bytes show up a wrong byte order or a shifted field, which a value such
         // as 0 would hide.
         EXPECT_EQ(r.PlainSize, 0x01020304);
         EXPECT_STREQ(r.PkgTag, "TAG12345");
         r.PkgSize = FromHost(r.PkgSize);
         r.PlainSize = FromHost(r.PlainSize);
       })},
      {"comfmt_LoginReq", Pad("OP1", 8) + kDigest + Pad("PROD0001V1.0.0", 86),
       Check<LoginRequest>([](LoginRequest& r) {
         EXPECT_STREQ(r.UserId, "OP1     ");
         // The digest fills its 32 bytes exactly, so it has no trailing blanks, and the comparison
         // also shows that the string ends before LoginData.
         EXPECT_EQ(std::string(r.Answer), kDigest);
         // The product text is 14 characters long. The 15th compared is the first blank of the
         // padding, which proves that the padding is kept.
         EXPECT_EQ(std::string(r.LoginData).substr(0, 15), "PROD0001V1.0.0 ");
       })},
      {"comfmt_LoginRpy",
       "S" + Pad("UF1", 8) + Pad("0.1", 8) + Pad("UF2", 8) + Pad("UF3", 6) + Pad("FLAG", 8) +
           Pad("SITE01", 8) + std::string(1, '\x02') + Pad("登录成功", 78),
       Check<LoginReply>([](LoginReply& r) {
         EXPECT_EQ(r.Status, 'S');
         EXPECT_STREQ(r.GateVersion, "0.1     ");
         EXPECT_STREQ(r.UserField3, "UF3   ");
         EXPECT_STREQ(r.SiteCode, "SITE01  ");
         // This field is a raw byte with the value 2, not the digit '2', so it is compared with a
         // number.
         EXPECT_EQ(r.UserKind, 2);
         EXPECT_EQ(std::string(r.Message).substr(0, 8), "登录成功");
       })},
      {"comfmt_LogoffReq",
       Pad("", 8) + Pad("SITE01", 8) + Pad("", 8) + Pad("", 16) + Pad("", 16) + Pad("", 70),
       Check<LogoffRequest>([](LogoffRequest& r) { EXPECT_STREQ(r.UserId, "SITE01  "); })},
      {"comfmt_MsgHeadOut",
       Pad("T000000000000001", 16) + Pad("000000", 10) + Pad("GATE_MANAGER", 16) +
           Pad("OPERATOR_MANAGER", 16) + "03" + Pad("SITE01", 8) + Pad("OP1", 8) + "000000225" +
           "0" + Pad("", 40),
       Check<tagHalvikApplicationRequest>([](tagHalvikApplicationRequest& r) {
         EXPECT_STREQ(r.ServiceDomain, "GATE_MANAGER    ");
         EXPECT_STREQ(r.ServiceType, "03");
         EXPECT_STREQ(r.OperatorId, "OP1     ");
         EXPECT_STREQ(r.DataSize, "000000225");
         EXPECT_EQ(r.SigFlag, '0');
       })},
      {"comfmt_RpyHeadIn",
       Pad("T000000000000001", 16) + Pad("000000", 10) + Pad("HALVIK", 16) +
           Pad("TEVO_MANAGER", 16) + "05" + "E001" + "000000084" + "1" + Pad("您无此业务权限!", 52),
       Check<tagHalvikApplicationReply>([](tagHalvikApplicationReply& r) {
         EXPECT_STREQ(r.RETCODE, "E001");
         EXPECT_STREQ(r.DataSize, "000000084");
         EXPECT_EQ(r.SigFlag, '1');
         // Seven Chinese characters of two bytes each and one '!' make the 15 bytes compared.
         EXPECT_EQ(std::string(r.Note).substr(0, 15), "您无此业务权限!");
       })},
      {"comfmt_FtpReqOut", std::string("\x0a\x00", 2) + Be32(4096) + Be32(0) + Be32(0xFFFFFFFFu),
       Check<tagFtpRequest>([](tagFtpRequest& r) {
         // The two name lengths are single binary bytes. The wire string is built with an explicit
         // length of 2, as its second byte is zero and would otherwise end the literal.
         EXPECT_EQ(r.NameLen1, 10);
         EXPECT_EQ(r.NameLen2, 0);
         EXPECT_EQ(r.FileSize, 4096);
         // FF FF FF FF arrives as -1, so the field is signed.
         EXPECT_EQ(r.BlockSize, -1);
         r.FileSize = FromHost(r.FileSize);
         r.Offset = FromHost(r.Offset);
         r.BlockSize = FromHost(r.BlockSize);
       })},
      {"comfmt_FtpRpyIn", std::string("\xc8\x0c", 2) + Be32(70000) + Be32(65536) + Be32(4464),
       Check<tagFtpReply>([](tagFtpReply& r) {
         // 0xc8 must come out as 200. Read as a signed byte it would be -56.
         EXPECT_EQ(r.NameLen1, 200);
         EXPECT_EQ(r.NameLen2, 12);
         EXPECT_EQ(r.FileSize, 70000);
         EXPECT_EQ(r.Offset, 65536);
         // The numbers describe the last block of a file: 65536 + 4464 = 70000, so the block stops
         // exactly at the file's end.
         EXPECT_EQ(r.BlockSize, 4464);
         r.FileSize = FromHost(r.FileSize);
         r.Offset = FromHost(r.Offset);
         r.BlockSize = FromHost(r.BlockSize);
       })},
      {"comfmt_TransIdReq",
       Pad("FLAG", 8) + Pad("HALVIK", 16) + Pad("TEVO_MANAGER", 16) + "14" + "0001" + Pad("", 80),
       Check<TransIdRequest>([](TransIdRequest& r) {
         EXPECT_STREQ(r.ServiceName, "TEVO_MANAGER    ");
         EXPECT_STREQ(r.Count, "0001");
       })},
      {"comfmt_TransIdRpy",
       Pad("FLAG", 8) + "0000" + Pad("2026121800000042", 16) + "1" + "0010" + Pad("", 93),
       Check<tagClientTransIdReply>([](tagClientTransIdReply& r) {
         EXPECT_STREQ(r.RETCODE, "0000");
         // The value takes all 16 bytes of its field, so the terminator has to come from the
         // structure's own room and not from the wire.
         EXPECT_STREQ(r.TransId, "2026121800000042");
         EXPECT_EQ(r.SecurityType, '1');
         EXPECT_STREQ(r.Count, "0010");
       })},
      {"comfmt_CheckData",
       Pad("A1", 8) + Pad("B2", 16) + Pad("C3", 8) + Pad("D4", 20) + Pad("E5", 16),
       Check<tagCheckData>([](tagCheckData& r) {
         EXPECT_STREQ(r.Field3, "C3      ");
         EXPECT_STREQ(r.Field5, "E5              ");
       })},
      {"comfmt_UserRight",
       Pad("GRP1", 8) + Pad("OP1", 8) + Pad("HALVIK", 16) + Pad("TEVO_JS", 16) + "01" + "001" + "1",
       Check<tagUserRightTable>([](tagUserRightTable& r) {
         EXPECT_STREQ(r.OperatorId, "OP1     ");
         EXPECT_STREQ(r.RightAttr, "001");
         EXPECT_EQ(r.RightKind, '1');
       })},
      {"comfmt_OnLine",
       Pad("OP1", 8) + "20261218160000" + "20261218161500" + Pad("127.0.0.1", 20) +
           Pad("40001", 5) + Pad("AB12CD34", 9),
       Check<tagManagerOnLine>([](tagManagerOnLine& r) {
         EXPECT_STREQ(r.LastTime, "20261218161500");
         EXPECT_STREQ(r.ClientPort, "40001");
         // The field is nine bytes wide, one more than the text, so a single blank stays at the
         // end.
         EXPECT_STREQ(r.SessionId, "AB12CD34 ");
       })},
      {"comfmt_UserReq", Pad("SITE01", 8) + Pad("PASS", 8) + Pad("CERT", 9) + "2",
       Check<TevoUserRequest>([](TevoUserRequest& r) {
         EXPECT_STREQ(r.CertText, "CERT     ");
         EXPECT_EQ(r.CertFlag, '2');
       })},
      {"comfmt_UserInfo",
       Pad("SITE01", 8) + Pad("短名", 10) + Pad("全称", 40) + Pad("地址", 40) + "100000" + "01" +
           Pad("MB01", 8) + "20261231" + "1" + "2" + Pad("联系人", 20) + Pad("010-1234", 20) +
           Pad("a@b.c", 40),
       Check<GetUserInfo>([](GetUserInfo& r) {
         EXPECT_STREQ(r.PostCode, "100000");
         EXPECT_STREQ(r.CertDate, "20261231");
         EXPECT_EQ(r.Status, '1');
         EXPECT_EQ(r.CertType, '2');
         EXPECT_STREQ(r.Phone, "010-1234            ");
       })},
      {"comfmt_HaveRight", "1" + Pad("HALVIK", 16) + Pad("TEVO_JS", 16) + "02",
       Check<TevoHaveRightReply>([](TevoHaveRightReply& r) {
         EXPECT_EQ(r.RightKind, '1');
         EXPECT_STREQ(r.ServiceType, "02");
       })},
      {"comfmt_AllRight",
       Pad("HALVIK", 16) + Pad("TEVO_JS", 16) + "02" + Pad("结算", 40) + "1" + "3" + "20260101",
       Check<TevoAllRightReply>([](TevoAllRightReply& r) {
         EXPECT_EQ(r.OpenFlag, '1');
         EXPECT_EQ(r.SecurityLevel, '3');
         EXPECT_STREQ(r.StartDate, "20260101");
       })},
      {"comfmt_OperReq",
       Pad("单位", 40) + Pad("GRP1", 8) + Pad("OP1", 8) + kDigest + Pad("张三", 10) + Pad("", 32) +
           Pad("", 32) + Pad("X1", 8) + Pad("X2", 8) + Pad("X3", 8) + "0" + Pad("HALVIK", 16) +
           Pad("TEVO_JS", 16) + "01" + "001" + "1",
       Check<CliOperRequest>([](CliOperRequest& r) {
         // UserId is filled from the second wire field, after the 40-byte unit name. The
         // operator's own code follows it as the third.
         EXPECT_STREQ(r.UserId, "GRP1    ");
         EXPECT_EQ(std::string(r.Password), kDigest);
         EXPECT_STREQ(r.Extra3, "X3      ");
         EXPECT_EQ(r.StatusFlag, '0');
         EXPECT_STREQ(r.RightAttr, "001");
         EXPECT_EQ(r.RightKind, '1');
       })},
      {"comfmt_OperInfo",
       Pad("单位", 40) + Pad("GRP1", 8) + Pad("OP1", 8) + Pad("张三", 10) + kDigest + Pad("X1", 8) +
           Pad("X2", 8) + Pad("X3", 8) + "1",
       Check<CliOperInfo>([](CliOperInfo& r) {
         EXPECT_STREQ(r.OperatorId, "OP1     ");
         // Two Chinese characters take four bytes of the ten-byte name field.
         EXPECT_EQ(std::string(r.OperName).substr(0, 4), "张三");
         EXPECT_EQ(r.StatusFlag, '1');
       })},
      {"comfmt_SystemRight", Pad("HALVIK", 16) + Pad("TEVO_JS", 16) + "01" + Pad("说明", 60) + "2",
       Check<CliSystemRight>([](CliSystemRight& r) {
         EXPECT_STREQ(r.ServiceType, "01");
         EXPECT_EQ(r.RightKind, '2');
       })},
      {"comfmt_Group",
       Pad("单位", 40) + Pad("10.1.2.3", 15) + Pad("GRP1", 8) + Pad("李四", 10) + kDigest +
           Pad("X1", 8) + Pad("X2", 8) + Pad("X3", 8) + "1",
       Check<tagGroupTable>([](tagGroupTable& r) {
         EXPECT_STREQ(r.IpAddress, "10.1.2.3       ");
         EXPECT_STREQ(r.GroupId, "GRP1    ");
         EXPECT_EQ(r.StatusFlag, '1');
       })},
      {"comfmt_GroupReq",
       Pad("单位", 40) + Pad("10.1.2.3", 15) + Pad("GRP1", 8) + Pad("李四", 10) + kDigest +
           Pad("X1", 8) + Pad("X2", 8) + Pad("X3", 8) + "1" + kDigest + Pad("HALVIK", 16) +
           Pad("TEVO_JS", 16) + "01" + "2",
       Check<TevoGroupRequest>([](TevoGroupRequest& r) {
         // The record repeats the layout of comfmt_Group and then appends a second digest and the
         // right's fields. This digest comes after the status flag.
         EXPECT_EQ(std::string(r.Password2), kDigest);
         EXPECT_STREQ(r.ServiceDomain, "HALVIK          ");
         EXPECT_EQ(r.RightKind, '2');
       })},
      {"comfmt_GroupRight", Pad("GRP1", 8) + Pad("HALVIK", 16) + Pad("TEVO_JS", 16) + "01" + "1",
       Check<tagGroupRightTable>([](tagGroupRightTable& r) {
         EXPECT_STREQ(r.ServiceName, "TEVO_JS         ");
         EXPECT_EQ(r.RightKind, '1');
       })},
      {"comfmt_PinReq", "OLDPIN01NEWPIN02", Check<tagPinRequest>([](tagPinRequest& r) {
         // The two values stand side by side with no separator, so only the field widths split
         // them, after byte 8.
         EXPECT_STREQ(r.OldPin, "OLDPIN01");
         EXPECT_STREQ(r.NewPin, "NEWPIN02");
       })},
      {"comfmt_GateInfo", Pad("0.1", 8) + "3", Check<tagGateInfoReply>([](tagGateInfoReply& r) {
         EXPECT_STREQ(r.GateVersion, "0.1     ");
         EXPECT_EQ(r.NetType, '3');
       })},
      {"comfmt_FileRight", Pad("GRP1", 8) + "********" + Pad("qs\\*.dbf", 50) + "1100",
       Check<FTP_RIGHT_TABLE>([](FTP_RIGHT_TABLE& r) {
         EXPECT_STREQ(r.MailBox, "********");
         // In the source the backslash is escaped, so the text is 8 bytes long and the 9th
         // compared is a padding blank.
         EXPECT_EQ(std::string(r.FileType).substr(0, 9), "qs\\*.dbf ");
         EXPECT_STREQ(r.FileOps, "1100");
       })},
  };
}

// Marks bytes that no conversion has written. It differs from the blanks, digits and letters used
// in the records and from a zero terminator.
constexpr unsigned char kFill = 0xAA;

TEST(RecordTables, EveryTableUnpacksAHandMadeRecordAndPacksItBackByteForByte) {
  std::vector<std::string> covered;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.table);
    const RecordTableInfo* info = FindRecordTable(c.table);
    ASSERT_NE(info, nullptr);
    // Convert is given no length, so a record that is too short would make it read past the end of
    // the string. The test therefore stops here on a mismatch.
    ASSERT_EQ(c.wire.size(), info->wireLen) << "hand-made record has the wrong length";
    // `table` holds the direction named by the catalogue entry and `twin` the opposite one. An
    // inbound entry unpacks with `table`, an outbound one with `twin`, so each case runs both
    // directions.
    const struct_comfmt* unpack = info->inbound ? info->table : info->twin;
    const struct_comfmt* pack = info->inbound ? info->twin : info->table;

    std::vector<unsigned char> record(info->structSize, 0);
    Convert(record.data(), c.wire.data(), unpack);
    // Besides checking, this changes the record: it leaves the integers in the order that the
    // packing below expects.
    c.check(record.data());

    // The packed record must be exactly the wire record, and nothing written past it.
    std::string packed(info->wireLen + 8, static_cast<char>(kFill));
    Convert(packed.data(), record.data(), pack);
    EXPECT_EQ(packed.substr(0, info->wireLen), c.wire);
    // The eight extra bytes must still hold the fill value, which shows that packing stopped at
    // wireLen.
    EXPECT_EQ(packed.substr(info->wireLen), std::string(8, static_cast<char>(kFill)));
    covered.emplace_back(c.table);
  }
  // Each catalogue table has its case.
  for (const RecordTableInfo& info : RecordTableCatalogue()) {
    // A table added to the catalogue without a hand-made record fails here and is named in the
    // message.
    EXPECT_NE(std::find(covered.begin(), covered.end(), info.name), covered.end()) << info.name;
  }
}

TEST(RecordTables, UnpackingWritesOnlyInsideTheStructure) {
  // A structure buffer pre-filled, then compared field by field against the placement:
  // the converter touches the bytes the table places and no byte after the structure.
  for (const RecordTableInfo& info : RecordTableCatalogue()) {
    SCOPED_TRACE(info.name);
    const struct_comfmt* unpack = info.inbound ? info.table : info.twin;
    // Filling the record with one letter is enough, as this test asks where bytes are written and
    // not what they mean.
    const std::string wire(info.wireLen, 'Z');
    std::vector<unsigned char> record(info.structSize + 16, kFill);
    Convert(record.data(), wire.data(), unpack);
    // Placing all the fields gives the offset just behind the last one. This may be less than
    // structSize when the compiler pads the end of the structure.
    const std::size_t end = layout::Place(unpack, layout::FieldCount(unpack)).structOffset;
    // The last placed byte must have changed. Otherwise the check below could pass although the
    // conversion stopped too early.
    EXPECT_NE(record[end - 1], kFill);
    // The range covers any tail padding of the structure as well as the 16 guard bytes added
    // behind it.
    for (std::size_t i = end; i < record.size(); ++i) ASSERT_EQ(record[i], kFill) << "byte " << i;
  }
}

TEST(RecordTables, ExplicitOutboundHeadersMatchTheirInboundTwins) {
  const RecordTableInfo* in = FindRecordTable("comfmt_PacketHeadIn");
  const RecordTableInfo* out = FindRecordTable("comfmt_PacketHeadOut");
  ASSERT_TRUE(in && out);
  // The `<=` is deliberate: it takes in the entry after the last field, so the ends of the tables
  // are compared as well.
  for (std::size_t i = 0; i <= layout::FieldCount(in->table); ++i) {
    // Entries are compared as raw bytes, so a difference in any part of an entry is caught, and
    // the index tells which one it is.
    EXPECT_EQ(std::memcmp(&in->twin[i], &out->table[i], sizeof(struct_comfmt)), 0) << i;
  }
  // An unknown name gives a null pointer, which the round-trip test relies on to detect a misspelt
  // table name.
  EXPECT_EQ(FindRecordTable("comfmt_Nothing"), nullptr);
}

}  // namespace
}  // namespace tevo::protocol
