// The file-transfer records: the 14-byte header, names in UTF-16LE, directory entries.
#include "protocol/ftp_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tevo::protocol {
namespace {

// The length comes from the view, so a literal converted to it ends at its first zero byte.
std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The header is two single bytes for the name lengths and three 4-byte integers, most significant
// byte first: 2 + 3 * 4 = 14. The values have four different bytes where possible, so a swapped
// order cannot pass.
TEST(FtpHeader, DigestRequestAgainstWireBytes) {
  FtpHeader head;
  head.nameLen1 = 12;
  head.fileSize = 0x01020304;
  head.offset = 0x7f000001;
  head.blockSize = kFtpDigestBlock;
  unsigned char wire[kFtpHeaderLen];
  EncodeFtpHeader(head, wire);
  const unsigned char want[kFtpHeaderLen] = {12,   0,    0x01, 0x02, 0x03, 0x04, 0x7f,
                                             0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(0, std::memcmp(wire, want, kFtpHeaderLen));
  const FtpHeader back = DecodeFtpHeader(wire);
  EXPECT_EQ(back.nameLen1, 12);
  EXPECT_EQ(back.nameLen2, 0);
  EXPECT_EQ(back.fileSize, 0x01020304);
  EXPECT_EQ(back.offset, 0x7f000001);
  // kFtpDigestBlock travels as four 0xff bytes and comes back as -1, because the field is signed.
  EXPECT_EQ(back.blockSize, -1);
}

TEST(FtpData, RenameCarriesBothNamesInUtf16le) {
  FtpHeader head;
  std::vector<unsigned char> data;
  std::string error;
  ASSERT_TRUE(BuildFtpData(head, "公告.txt", "b.txt", {}, data, &error)) << error;
  // Name lengths count bytes, not characters: six UTF-16 units give 0x0c and five give 0x0a.
  // BuildFtpData fills them in itself, as head leaves them unset. Twelve zero bytes follow for the
  // three integers. The explicit lengths keep std::string from stopping at the zeros inside the
  // literals.
  const std::string want = std::string("\x0c\x0a", 2) + std::string(12, '\0') +
                           std::string("\x6c\x51\x4a\x54.\0t\0x\0t\0", 12) +
                           std::string("b\0.\0t\0x\0t\0", 10);
  EXPECT_EQ(std::string(data.begin(), data.end()), want);
  FtpData parsed;
  ASSERT_TRUE(ParseFtpData(data, parsed, &error)) << error;
  EXPECT_EQ(parsed.name1, "公告.txt");
  EXPECT_EQ(parsed.name2, "b.txt");
  // With no block behind the names the data offset is the end of the data, 14 + 12 + 10 = 36.
  EXPECT_EQ(parsed.dataOffset, data.size());
}

TEST(FtpData, UploadBlockFollowsTheNames) {
  FtpHeader head;
  head.fileSize = 5;
  head.blockSize = 5;
  const auto block = Bytes("hello");
  std::vector<unsigned char> data;
  // A null error pointer is allowed when the caller does not want the text.
  ASSERT_TRUE(BuildFtpData(head, "", "r.dat", block, data, nullptr));
  EXPECT_EQ(data[0], 0) << "no first name";
  FtpData parsed;
  ASSERT_TRUE(ParseFtpData(data, parsed, nullptr));
  EXPECT_EQ(parsed.name1, "");
  EXPECT_EQ(parsed.name2, "r.dat");
  EXPECT_EQ(std::string(data.begin() + static_cast<long>(parsed.dataOffset), data.end()), "hello");
  EXPECT_EQ(data.size(), 14u + 10u + 5u);  // DataSize of the head: 14 + names + block
}

// A length must fit in one byte: 127 units take 254 bytes, while 128 would take 256. The limit
// counts units after conversion, so 127 two-byte characters pass, and 64 of them with 64 letters
// fail although that text has fewer bytes. The last case is a lone lead byte that forms no
// character.
TEST(FtpName, AtMost127Units) {
  std::string han127, han64ascii64;
  for (int i = 0; i < 127; ++i) han127 += "汉";
  for (int i = 0; i < 64; ++i) han64ascii64 += "汉";
  han64ascii64 += std::string(64, 'a');
  const struct {
    std::string name;
    bool ok;
    std::size_t bytes;
  } cases[] = {{std::string(127, 'a'), true, 254}, {han127, true, 254},
               {std::string(128, 'a'), false, 0},  {han64ascii64, false, 0},
               {"\x81", false, 0}};
  for (const auto& c : cases) {
    std::string wire, error;
    EXPECT_EQ(EncodeFtpName(c.name, wire, &error), c.ok) << c.name.size();
    if (c.ok) {
      EXPECT_EQ(wire.size(), c.bytes);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  std::string wire, error;
  EncodeFtpName(std::string(128, 'a'), wire, &error);
  EXPECT_EQ(error, "文件名超过127个字符!");
  // The vector starts with three bytes so that a refused name can be seen to leave the caller's
  // data as it was.
  std::vector<unsigned char> data = {1, 2, 3};
  EXPECT_FALSE(BuildFtpData(FtpHeader{}, std::string(200, 'x'), "", {}, data, &error));
  EXPECT_EQ(data.size(), 3u) << "nothing half-written";
}

TEST(FtpData, DamagedDataIsRefused) {
  std::vector<unsigned char> good;
  // The good data is 14 + 6 = 20 bytes long. Cutting one byte leaves a header that announces six
  // name bytes with only five behind it.
  ASSERT_TRUE(BuildFtpData(FtpHeader{}, "abc", "", {}, good, nullptr));
  ASSERT_GT(good.size(), 1u);
  const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(good.size() - 1));
  auto odd = good;
  // A UTF-16 unit has two bytes, so a length of 5 cannot be a whole name even though the data
  // holds enough bytes.
  odd[0] = 5;
  const struct {
    const char* what;
    std::vector<unsigned char> data;
  } cases[] = {{"shorter than the header", std::vector<unsigned char>(13)},
               {"name past the end", cut},
               {"odd name length", odd}};
  for (const auto& c : cases) {
    FtpData parsed;
    std::string error;
    EXPECT_FALSE(ParseFtpData(c.data, parsed, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// An entry is one length byte, 3 attribute characters, a 4-byte size, 8 characters each for date
// and time, and then the name: 24 bytes plus 10 or 6 here. Entries follow each other without a
// separator, so each one starts where the length of the one before says.
TEST(DirEntries, TwoEntriesOfTenAndSixNameBytes) {
  const FtpDirEntry entries[] = {{"-rw", 1234567, "20261218", "09:30:05", "a1234"},
                                 {"drw", 0, "20250101", "23:59:59", "b12"}};
  std::vector<unsigned char> data;
  for (const auto& e : entries) ASSERT_TRUE(AppendDirEntry(e, data, nullptr));
  ASSERT_EQ(data.size(), 64u);  // 34 + 30
  const std::string first(data.begin(), data.begin() + 34);
  // 1234567 is 0x0012d687, stored most significant byte first. The name is split into short
  // literals because \0 followed by a digit would be read as a single octal escape.
  EXPECT_EQ(first, std::string("\x0a-rw\x00\x12\xd6\x87", 8) + "20261218" + "09:30:05" +
                       std::string("a\0" "1\0" "2\0" "3\0" "4\0", 10));
  std::vector<FtpDirEntry> back;
  ASSERT_TRUE(ParseDirEntries(data, back, nullptr));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "a1234");
  EXPECT_EQ(back[0].size, 1234567u);
  EXPECT_EQ(back[1].attributes, "drw");
  EXPECT_EQ(back[1].time, "23:59:59");

  // The first entry is still whole, but the last name is now one byte short. The parser refuses
  // the list as a whole and hands out none of it.
  data.pop_back();
  std::string error;
  EXPECT_FALSE(ParseDirEntries(data, back, &error));
  EXPECT_EQ(back.size(), 2u) << "out unchanged";
  FtpDirEntry bad = entries[0];
  // Seven characters do not fill the fixed eight of the time field, and the entry is refused
  // instead of padded.
  bad.time = "9:30:05";
  EXPECT_FALSE(AppendDirEntry(bad, data, &error));
}

// The blanks at the end of areas 2 and 5 belong to the names and must not be trimmed. Numbers
// outside the table give an empty name.
TEST(FtpServiceName, AreasByNumber) {
  EXPECT_EQ(FtpServiceName(0), "FTP_A_QS");
  EXPECT_EQ(FtpServiceName(2), "FTP_A_BULLET    ");
  EXPECT_EQ(FtpServiceName(4), "FTP_SG_BULLET");
  EXPECT_EQ(FtpServiceName(5), "FTP_B_BULLET    ");
  EXPECT_EQ(FtpServiceName(6), "");
  EXPECT_EQ(FtpServiceName(-1), "");
}

}  // namespace
}  // namespace tevo::protocol
