#pragma once
// The records of the file-transfer messages (type "40", domain "HALVIK"): the 14-byte
// transfer header that starts every request and reply body, the file names after it in
// UTF-16LE (converted from and to the local GBK code page) with a one-byte byte length,
// and the directory entries of a listing. A name may have at most 127 UTF-16 code units;
// a longer one is refused with an error text, never cut.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::protocol {

inline constexpr int kFtpHeaderLen = 14;
inline constexpr int kFtpMaxNameUnits = 127;
inline constexpr int kDirEntryFixedLen = 24;
inline constexpr std::int32_t kFtpDigestBlock = -1;  // block length of a digest request

// ServiceType of the file services.
namespace ftpop {
inline constexpr std::string_view kList = "00";
inline constexpr std::string_view kDelete = "01";
inline constexpr std::string_view kRename = "02";
inline constexpr std::string_view kUpload = "03";
inline constexpr std::string_view kDownload = "04";
}  // namespace ftpop

// ServiceName of file area `type` (0..5) as the client library names it; empty for
// another number.
std::string_view FtpServiceName(int type);

// The transfer header (tagFtpRequest / tagFtpReply).
struct FtpHeader {
  std::uint8_t nameLen1 = 0;   // bytes of the first name (0 when none)
  std::uint8_t nameLen2 = 0;   // bytes of the second name
  std::int32_t fileSize = 0;   // uploads: the file's length; digests: the length digested
  std::int32_t offset = 0;     // of this block in the file
  std::int32_t blockSize = 0;  // asked or sent (-1: digest); in a reply, bytes that follow
};

void EncodeFtpHeader(const FtpHeader& head, unsigned char* wire);  // kFtpHeaderLen bytes
FtpHeader DecodeFtpHeader(const unsigned char* wire);

// A GBK name as UTF-16LE bytes. False, with *error set to a text of the table, when the
// name is not GBK or has more than 127 UTF-16 units.
bool EncodeFtpName(std::string_view gbk, std::string& utf16le, std::string* error);
// UTF-16LE bytes back to GBK. False on an odd length or units GBK cannot hold.
bool DecodeFtpName(std::span<const unsigned char> utf16le, std::string& gbk, std::string* error);

// The data of a transfer request or reply after the message head: header (name lengths
// set here), first name, second name, then `block`. False (out unchanged) on a name that
// cannot travel.
bool BuildFtpData(FtpHeader head, std::string_view name1, std::string_view name2,
                  std::span<const unsigned char> block, std::vector<unsigned char>& out,
                  std::string* error);

// What a transfer request or reply carries.
struct FtpData {
  FtpHeader head;
  std::string name1;          // GBK
  std::string name2;          // GBK
  std::size_t dataOffset = 0;  // where the block, the entries or the digest begin
};
// Reads header and names from the data after the message head. False when the data is
// shorter than the header and names say or a name does not convert.
bool ParseFtpData(std::span<const unsigned char> data, FtpData& out, std::string* error);

// One directory entry of a listing reply.
struct FtpDirEntry {
  std::string attributes;  // 3 characters, passed on as they are
  std::uint32_t size = 0;
  std::string date;        // "YYYYMMDD"
  std::string time;        // "HH:MM:SS"
  std::string name;        // GBK
};
// The fixed part of an entry (name length, attributes, size, date, time) for a name of
// nameBytes bytes of UTF-16LE; entry.name is not read. False when a field has the wrong
// width or the name has more than 255 bytes.
bool EncodeDirEntryFixed(const FtpDirEntry& entry, std::size_t nameBytes,
                         unsigned char (&fixed)[kDirEntryFixedLen]);
// Appends the entry (24 + name bytes). False (out unchanged) when a field has the wrong
// width or the name cannot travel.
bool AppendDirEntry(const FtpDirEntry& entry, std::vector<unsigned char>& out, std::string* error);
// All entries of a listing's data. False when an entry runs past the end or its name does
// not convert.
bool ParseDirEntries(std::span<const unsigned char> data, std::vector<FtpDirEntry>& out,
                     std::string* error);

}  // namespace tevo::protocol
