#include "protocol/ftp_records.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "platform/gbk.h"
#include "protocol/comfmt.h"
#include "protocol/link_records.h"
#include "protocol/texts.h"

namespace tevo::protocol {
namespace {

// Returning false lets a caller set the text and leave in one statement; a null error just drops
// the text.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// The position is the area number, and trailing blanks are part of the name handed out: area 2
// gives 16 characters, area 0 gives 8.
constexpr std::array<std::string_view, 6> kAreas = {
    "FTP_A_QS", "FTP_B_QS", "FTP_A_BULLET    ", "FTP_SG", "FTP_SG_BULLET", "FTP_B_BULLET    "};

// Each byte is widened before its shift, so a first byte of 0x80 or more never reaches the sign
// bit of an int. Bytes 00 00 01 02 give 258.
std::uint32_t GetBig32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void PutBig32(std::uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

std::string_view FtpServiceName(int type) {
  return type >= 0 && type < static_cast<int>(kAreas.size()) ? kAreas[static_cast<std::size_t>(type)]
                                                             : std::string_view();
}

void EncodeFtpHeader(const FtpHeader& head, unsigned char* wire) {
  // The record bridges the two forms: the descriptor table works on its layout, not on that of
  // FtpHeader.
  tagFtpRequest rec{};
  rec.NameLen1 = static_cast<char>(head.nameLen1);
  rec.NameLen2 = static_cast<char>(head.nameLen2);
  // The table copies the integers as they are: network order first.
  rec.FileSize = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(head.fileSize)));
  rec.Offset = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(head.offset)));
  rec.BlockSize = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(head.blockSize)));
  Convert(wire, &rec, comfmt_FtpReqOut);
}

FtpHeader DecodeFtpHeader(const unsigned char* wire) {
  tagFtpReply rec{};
  Convert(&rec, wire, comfmt_FtpRpyIn);
  // The inbound table has already turned the integers to host order, so a further ntohl here would
  // swap them again.
  FtpHeader head;
  head.nameLen1 = static_cast<std::uint8_t>(rec.NameLen1);
  head.nameLen2 = static_cast<std::uint8_t>(rec.NameLen2);
  head.fileSize = rec.FileSize;
  head.offset = rec.Offset;
  head.blockSize = rec.BlockSize;
  return head;
}

bool EncodeFtpName(std::string_view gbk, std::string& utf16le, std::string* error) {
  std::u16string units;
  if (!platform::GbkToUtf16(gbk, units)) return Fail(error, text::kFtpNameNotGbk);
  // The limit counts converted units, not GBK bytes. 127 units make 254 bytes, which fits the
  // one-byte length; 128 would make 256 and wrap to 0.
  if (units.size() > static_cast<std::size_t>(kFtpMaxNameUnits))
    return Fail(error, text::kFtpNameTooLong);
  utf16le.clear();
  // Splitting by value puts the low byte first on any host: U+4E2D becomes 2D 4E.
  for (char16_t u : units) {
    utf16le.push_back(static_cast<char>(u & 0xff));
    utf16le.push_back(static_cast<char>(u >> 8));
  }
  return true;
}

bool DecodeFtpName(std::span<const unsigned char> utf16le, std::string& gbk, std::string* error) {
  // An even length is what lets the loop below read i + 1 without passing the end.
  if (utf16le.size() % 2 != 0) return Fail(error, text::kFtpNameNotUtf16);
  std::u16string units;
  for (std::size_t i = 0; i < utf16le.size(); i += 2)
    units.push_back(static_cast<char16_t>(utf16le[i] | (utf16le[i + 1] << 8)));
  if (!platform::Utf16ToGbk(units, gbk)) return Fail(error, text::kFtpNameNotUtf16);
  return true;
}

bool BuildFtpData(FtpHeader head, std::string_view name1, std::string_view name2,
                  std::span<const unsigned char> block, std::vector<unsigned char>& out,
                  std::string* error) {
  std::string wire1, wire2;
  if (!EncodeFtpName(name1, wire1, error) || !EncodeFtpName(name2, wire2, error)) return false;
  // Whatever lengths the caller left in its header are replaced; EncodeFtpName's limit keeps the
  // casts from losing bits.
  head.nameLen1 = static_cast<std::uint8_t>(wire1.size());
  head.nameLen2 = static_cast<std::uint8_t>(wire2.size());
  // EncodeFtpHeader writes through a bare pointer, so the header's bytes must exist before the
  // call.
  std::vector<unsigned char> data(kFtpHeaderLen);
  EncodeFtpHeader(head, data.data());
  data.insert(data.end(), wire1.begin(), wire1.end());
  data.insert(data.end(), wire2.begin(), wire2.end());
  data.insert(data.end(), block.begin(), block.end());
  // Replacing out last also allows block to be a view into out's old bytes.
  out = std::move(data);
  return true;
}

bool ParseFtpData(std::span<const unsigned char> data, FtpData& out, std::string* error) {
  if (data.size() < static_cast<std::size_t>(kFtpHeaderLen)) return Fail(error, text::kFtpRecordShort);
  FtpData parsed;
  parsed.head = DecodeFtpHeader(data.data());
  // Name lengths 4 and 0 put both ends at 18, so 17 bytes are refused and 18 leave an empty block
  // at dataOffset 18.
  const std::size_t end1 = kFtpHeaderLen + parsed.head.nameLen1;
  const std::size_t end2 = end1 + parsed.head.nameLen2;
  if (end2 > data.size()) return Fail(error, text::kFtpRecordShort);
  if (!DecodeFtpName(data.subspan(kFtpHeaderLen, parsed.head.nameLen1), parsed.name1, error) ||
      !DecodeFtpName(data.subspan(end1, parsed.head.nameLen2), parsed.name2, error))
    return false;
  parsed.dataOffset = end2;
  out = std::move(parsed);
  return true;
}

bool EncodeDirEntryFixed(const FtpDirEntry& entry, std::size_t nameBytes,
                         unsigned char (&fixed)[kDirEntryFixedLen]) {
  if (entry.attributes.size() != 3 || entry.date.size() != 8 || entry.time.size() != 8 ||
      nameBytes > 255)
    return false;
  fixed[0] = static_cast<unsigned char>(nameBytes);
  std::memcpy(fixed + 1, entry.attributes.data(), 3);
  PutBig32(entry.size, fixed + 4);
  std::memcpy(fixed + 8, entry.date.data(), 8);
  std::memcpy(fixed + 16, entry.time.data(), 8);
  return true;
}

bool AppendDirEntry(const FtpDirEntry& entry, std::vector<unsigned char>& out, std::string* error) {
  if (entry.attributes.size() != 3 || entry.date.size() != 8 || entry.time.size() != 8)
    return Fail(error, text::kFtpEntryBadField);
  std::string name;
  if (!EncodeFtpName(entry.name, name, error)) return false;
  unsigned char fixed[kDirEntryFixedLen];
  if (!EncodeDirEntryFixed(entry, name.size(), fixed)) return Fail(error, text::kFtpEntryBadField);
  out.insert(out.end(), fixed, fixed + kDirEntryFixedLen);
  out.insert(out.end(), name.begin(), name.end());
  return true;
}

bool ParseDirEntries(std::span<const unsigned char> data, std::vector<FtpDirEntry>& out,
                     std::string* error) {
  std::vector<FtpDirEntry> entries;
  std::size_t at = 0;
  while (at < data.size()) {
    // Comparing what is left, rather than at plus a length, cannot wrap, and passing this test
    // keeps the second subtraction below from going under zero.
    if (data.size() - at < static_cast<std::size_t>(kDirEntryFixedLen))
      return Fail(error, text::kFtpRecordShort);
    const unsigned char* p = data.data() + at;
    const std::size_t nameLen = p[0];
    if (data.size() - at - kDirEntryFixedLen < nameLen) return Fail(error, text::kFtpRecordShort);
    FtpDirEntry entry;
    entry.attributes.assign(reinterpret_cast<const char*>(p + 1), 3);
    entry.size = GetBig32(p + 4);
    entry.date.assign(reinterpret_cast<const char*>(p + 8), 8);
    entry.time.assign(reinterpret_cast<const char*>(p + 16), 8);
    if (!DecodeFtpName(data.subspan(at + kDirEntryFixedLen, nameLen), entry.name, error))
      return false;
    entries.push_back(std::move(entry));
    // Each step moves at least 24 bytes, so the loop ends even with empty names; a five-letter
    // ASCII name takes 10 bytes and moves it by 34.
    at += kDirEntryFixedLen + nameLen;
  }
  // Earlier contents of out are replaced, not extended; empty data succeeds with an empty list.
  out = std::move(entries);
  return true;
}

}  // namespace tevo::protocol
