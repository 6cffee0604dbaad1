// Message types, request and reply heads against hand-written wire bytes, the reply
// codes and the gateway's own replies with the note rule.
#include "protocol/msg_head.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/payload_cipher.h"
#include "protocol/reply_builder.h"
#include "protocol/reply_codes.h"
#include "test_support.h"

namespace tevo::protocol {
namespace {

// Takes an explicit length so that NUL bytes in the packed head are compared as well.
std::string Wire(const unsigned char* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A request head as a client sends it.
const std::string kRequestWire = std::string("TRANS00000000001") + "0000000042" +
                                 "GATE_MANAGER    " + "PIN_SERVICE     " + "00" + "SITE0001" +
                                 "OPER0001" + "000000016" + "1" +
                                 "note to the gateway                     ";

TEST(RequestHead, UnpacksAndPacksTheWireForm) {
  // The field widths add up to the head length: 16 + 10 + 16 + 16 + 2 + 8 + 8 + 9 + 1 + 40 = 126.
  // A literal above with one blank too few would shift every later field, so this is asserted
  // first.
  ASSERT_EQ(kRequestWire.size(), static_cast<std::size_t>(kHeadLen));
  const auto* wire = reinterpret_cast<const unsigned char*>(kRequestWire.data());
  const RequestHead head = UnpackRequestHead(wire);
  EXPECT_EQ(FieldText(head.TransId), "TRANS00000000001");
  EXPECT_EQ(FieldText(head.ClientTransId), "0000000042");
  EXPECT_TRUE(FieldIs(head.ServiceDomain, service::kGateManager));
  EXPECT_TRUE(FieldIs(head.ServiceName, "PIN_SERVICE"));  // compared on 16 characters
  EXPECT_EQ(FieldText(head.ServiceType), "00");
  EXPECT_EQ(FieldText(head.UserId), "SITE0001");
  EXPECT_EQ(FieldText(head.OperatorId), "OPER0001");
  EXPECT_EQ(DataSizeOf(head.DataSize), 16);
  EXPECT_EQ(head.SigFlag, '1');
  // FieldText keeps trailing blanks, so the note comes back at its full 40 characters.
  EXPECT_EQ(FieldText(head.Note), "note to the gateway                     ");
  unsigned char back[kHeadLen];
  PackRequestHead(head, back);
  EXPECT_EQ(Wire(back, kHeadLen), kRequestWire);
}

TEST(RequestHead, ShortFieldsArePaddedAndLongOnesCut) {
  // Fields left unset here, such as ClientTransId and UserId, hold NUL bytes and must go out as
  // blanks.
  RequestHead head{};
  SetField(head.TransId, "T1");
  SetField(head.ServiceDomain, "HALVIK");
  // Longer than its field: the first 16 characters, "A_SERVICE_NAME_L", are what reaches the wire.
  SetField(head.ServiceName, "A_SERVICE_NAME_LONGER_THAN_16");
  SetField(head.ServiceType, "04");
  ASSERT_TRUE(SetDataSize(head.DataSize, 42));
  head.SigFlag = '0';
  unsigned char wire[kHeadLen];
  PackRequestHead(head, wire);
  const std::string want = std::string("T1              ") + "          " + "HALVIK          " +
                           "A_SERVICE_NAME_L" + "04" + "        " + "        " + "000000042" +
                           "0" + std::string(40, ' ');
  EXPECT_EQ(Wire(wire, kHeadLen), want);
  EXPECT_FALSE(SetDataSize(head.DataSize, -1));
  // The field has nine digits, so 999999999 is the largest size it can carry; this value is one
  // more.
  EXPECT_FALSE(SetDataSize(head.DataSize, 1000000000));
  EXPECT_EQ(DataSizeOf(head.DataSize), 42) << "a refused value leaves the field";
}

TEST(RequestHead, DomainWithoutTrailingSpacesIsAnotherValue) {
  std::string wire = kRequestWire;
  // The domain starts at 26, after the two ids of 16 and 10 bytes. Its four blanks become NUL
  // bytes.
  wire.replace(26, 16, std::string("GATE_MANAGER") + std::string(4, '\0'));
  const RequestHead head = UnpackRequestHead(reinterpret_cast<const unsigned char*>(wire.data()));
  // FieldText stops at the NUL and shows the plain name, while FieldIs compares against the
  // blank-padded form and finds a difference. Equal text from FieldText therefore does not mean
  // that FieldIs matches.
  EXPECT_EQ(FieldText(head.ServiceDomain), "GATE_MANAGER");
  EXPECT_FALSE(FieldIs(head.ServiceDomain, service::kGateManager));
  EXPECT_FALSE(FieldIs(head.ServiceDomain, "GATE_MANAGER"));
}

TEST(DataSize, ParsesDigitsOnly) {
  // Blanks may stand before or after the digits, but not between them. A field of blanks only, a
  // sign or a letter gives -1, which keeps a malformed size apart from a true 0.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"000000000", 0},  {"000000128", 128}, {"999999999", 999999999},
               {"      128", 128}, {"128      ", 128}, {"         ", -1},
               {"00000012x", -1},  {"-00000001", -1},  {"12 34    ", -1}};
  for (const auto& c : cases) {
    char field[10];
    // Ten bytes are the nine characters of the field and the literal's terminator.
    std::memcpy(field, c.text, 10);
    EXPECT_EQ(DataSizeOf(field), c.value) << c.text;
  }
}

TEST(MsgType, LocalRangeAndOrder) {
  // The local types begin at "E0": "DF" sorts just below it and is not local, while "EZ" and "F1"
  // above it are. Types starting with a digit sort lower still.
  const struct {
    const char* code;
    bool local;
  } cases[] = {{"E0", true}, {"E6", true}, {"EA", true}, {"F1", true}, {"EZ", true},
               {"DF", false}, {"41", false}, {"22", false}, {"12", false}};
  for (const auto& c : cases) {
    const MsgType type = MsgType::At(reinterpret_cast<const unsigned char*>(c.code));
    EXPECT_EQ(IsLocalType(type), c.local) << c.code;
    EXPECT_EQ(type.view(), c.code);
  }
  EXPECT_LT(msgtype::kReply41, msgtype::kLogin);
  EXPECT_EQ(msgtype::kLocalReply, (MsgType{{'E', '7'}}));
}

TEST(ReplyCodes, TableRowsAndTexts) {
  const std::set<std::string_view> knownCodes = {
      "0000", "E001", "E002", "E003", "E004", "E005", "E006", "E007", "E008", "E009",
      "E010", "E011", "E012", "E018", "E019", "E020", "E100", "E111", "E112", "E113",
      "E888", "E998", "E999", "EA01", "EA02", "EE01", "EEO1", "EEEE", "EF00", "TM01"};
  // Collects the codes found in the table. The loop rejects a code missing from the list above,
  // and the comparison after it catches a listed code without a row. Rows sharing a code count
  // once in the set.
  std::set<std::string_view> seen;
  for (const ReplyText& row : ReplyTable()) {
    EXPECT_EQ(row.code.size(), static_cast<std::size_t>(kRetCodeLen)) << row.code;
    EXPECT_TRUE(knownCodes.count(row.code)) << row.code;
    // A table text has to fit the reply's note field uncut, before any placeholder in it is
    // filled.
    EXPECT_LE(row.note.size(), static_cast<std::size_t>(kReplyNoteLen)) << row.code;
    seen.insert(row.code);
  }
  EXPECT_EQ(seen, knownCodes);
  // The two codes look alike but differ in their third character, a letter O against a zero, so
  // they must not be merged.
  EXPECT_NE(ReplyOf(Reply::kBadMsgType).code, ReplyOf(Reply::kBadOnlineServiceType).code);
  EXPECT_EQ(ReplyOf(Reply::kBadMsgType).code, "EEO1");  // the letter O
  EXPECT_EQ(ReplyOf(Reply::kBadOnlineServiceType).code, "EE01");
  EXPECT_TRUE(IsReplyCode("EEO1"));
  EXPECT_TRUE(IsReplyCode("EE01"));
  EXPECT_FALSE(IsReplyCode("E0O1"));
  // The texts are GBK bytes: "无效的消息类型!".
  EXPECT_EQ(ReplyOf(Reply::kBadMsgType).note,
            "\xCE\xDE\xD0\xA7\xB5\xC4\xCF\xFB\xCF\xA2\xC0\xE0\xD0\xCD!");
  EXPECT_EQ(ReplyOf(Reply::kNoServer).code, "E100");
  EXPECT_EQ(ReplyOf(Reply::kNoServer).note, "未指定服务器或指定服务器不存在！");
  // The table holds the note with its %s placeholders; filling in folder, file and right is left
  // to the code that sends it.
  EXPECT_EQ(ReplyOf(Reply::kNoRightFile).note, "该操作员无%s\\%s文件的%s权限!");
  EXPECT_EQ(ReplyOf(Reply::kSuccess).code, "0000");
}

TEST(ReplyNote, LongNotesAreCut) {
  const std::string han = "汉";  // two GBK bytes
  // The first string ends up with 30 characters in 60 bytes. The second has a one-byte letter in
  // front, 61 bytes in all, so its two-byte characters start at odd offsets.
  std::string sixtyHan, oddStart = "a";
  for (int i = 0; i < 30; ++i) sixtyHan += han, oddStart += han;
  const struct {
    std::string note;
    std::string sent;
  } cases[] = {
      {"", ""},
      {std::string(52, 'x'), std::string(52, 'x')},
      {std::string(53, 'x'), std::string(48, 'x') + "..."},
      {std::string(60, 'y'), std::string(48, 'y') + "..."},
      {sixtyHan, sixtyHan.substr(0, 48) + "..."},
      // Byte 48 would split a character: the cut keeps it whole.
      {oddStart, oddStart.substr(0, 47) + "..."},
  };
  // Up to 52 bytes pass unchanged. A longer note keeps 48 bytes and gets three dots, 51 in all. In
  // the last case bytes 47 and 48 form one character, so only 47 are kept and 50 go out.
  for (const auto& c : cases) EXPECT_EQ(ReplyNote(c.note), c.sent) << c.note.size();
}

TEST(BuildReply, PacketAgainstWireBytes) {
  testing::TempPrefix prefix;
  const RequestHead request =
      UnpackRequestHead(reinterpret_cast<const unsigned char*>(kRequestWire.data()));
  DiriBuf out;
  ASSERT_EQ(BuildReply(out, msgtype::kLocalReply, request, Reply::kBadMsgType), 1);
  // 17 bytes of packet header, 2 of message type and 126 of reply head.
  ASSERT_EQ(out.GetSize(), 145);
  std::string packet(145, '\0');
  ASSERT_EQ(out.DiriToMemcpy(packet.data(), 0, 145), 145);
  const std::string note = "无效的消息类型!";
  // The explicit length 4 keeps the leading NUL bytes, at which the literal would otherwise end.
  // The value 0x80 is 128, the type and the head together, and stands twice because a clear packet
  // has the same length in both places. The ids, domain, name and service type are copied from the
  // request; the user fields give way to the reply code and a wider note.
  const std::string want = std::string("\0\0\0\x80", 4) + "0" + std::string("\0\0\0\x80", 4) +
                           "        " + "E7" + "TRANS00000000001" + "0000000042" +
                           "GATE_MANAGER    " + "PIN_SERVICE     " + "00" + "EEO1" +
                           "000000000" + "0" + note + std::string(52 - note.size(), ' ');
  EXPECT_EQ(packet, want);

  // The logout answer: an empty head, a code of four spaces and a note of two spaces.
  ASSERT_EQ(BuildReply(out, msgtype::kLogoutReply, RequestHead{}, "    ", "  "), 1);
  ASSERT_EQ(out.DiriToMemcpy(packet.data(), 0, 145), 145);
  EXPECT_EQ(packet.substr(17, 2), "E3");
  // The ids, domain, name, service type and code take 16 + 10 + 16 + 16 + 2 + 4 = 64 bytes, all
  // blank for an empty request.
  EXPECT_EQ(packet.substr(19, 64), std::string(64, ' '));
  // Nine digits of data size and the signature flag: these are zeros even when the rest of the
  // head is blank.
  EXPECT_EQ(packet.substr(83, 10), "0000000000");
  EXPECT_EQ(packet.substr(93), std::string(52, ' '));

  // Skips the 17-byte header and the 2-byte type to reach the head.
  const ReplyHead head = UnpackReplyHead(reinterpret_cast<const unsigned char*>(want.data()) + 19);
  EXPECT_EQ(FieldText(head.RETCODE), "EEO1");
  EXPECT_EQ(DataSizeOf(head.DataSize), 0);
  // The unpacked note still carries its padding up to 52 bytes, so only the part as long as the
  // text is compared.
  EXPECT_EQ(FieldText(head.Note).substr(0, note.size()), note);
  unsigned char repacked[kHeadLen];
  PackReplyHead(head, repacked);
  EXPECT_EQ(Wire(repacked, kHeadLen), want.substr(19));
}

TEST(BuildReply, LongNoteGoesOutCut) {
  const RequestHead request{};
  const ReplyHead head = MakeReplyHead(request, "E011", std::string(60, 'z'));
  // The cut happens while the head is made, before packing, so code that builds a head itself need
  // not shorten the note first.
  EXPECT_EQ(FieldText(head.Note), std::string(48, 'z') + "...");
}

TEST(SendReply, GoesOutEnciphered) {
  testing::TempPrefix prefix;
  testing::LoopbackPair pair = testing::LoopbackPair::Open();
  SocketStream stream(pair.gate);
  PacketLink link;
  link.key = {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6};
  const RequestHead request =
      UnpackRequestHead(reinterpret_cast<const unsigned char*>(kRequestWire.data()));
  ASSERT_EQ(SendReply(stream, link, msgtype::kLocalReply, request, Reply::kAdminOnly), 1);
  // The 17-byte header stays as it is, while the 128 clear bytes behind it grow to 136 when
  // enciphered.
  std::vector<unsigned char> got(17 + 136);
  std::size_t have = 0;
  // A stream socket may deliver the packet in several parts, so reading goes on until all 153
  // bytes are there. The wait of five seconds makes a short packet fail the test instead of
  // blocking it.
  while (have < got.size()) {
    ASSERT_EQ(platform::net::WaitReadable(pair.peer.fd(), 5000), 1);
    const int n = pair.peer.Recv(got.data() + have, static_cast<int>(got.size() - have));
    ASSERT_GT(n, 0);
    have += static_cast<std::size_t>(n);
  }
  // Deciphers in place, so the buffer then starts with the clear packet.
  ASSERT_EQ(ConvertMwToText(got, link.key), 1);
  const auto want = BuildReplyPacket(
      msgtype::kLocalReply, MakeReplyHead(request, "E001", "只有网关管理员才有此权限!"));
  // Compares over the length of the clear packet only, as the buffer was sized for the longer
  // enciphered form.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
}

}  // namespace
}  // namespace tevo::protocol
