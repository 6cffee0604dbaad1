#pragma once
// Central-link framing and the fixed-width message heads as the simulator uses them: the
// 9-byte header and the reply head come from the protocol layer; here are the field
// offsets the services read and small text helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kLinkHeadLen = protocol::kCentralHeadLen;  // PkgSize ZipFlag PlainSize
inline constexpr std::size_t kMsgHeadLen = protocol::MSGHEAD_LEN;        // code and head
inline constexpr std::size_t kSigLen = protocol::SIG_LEN;
inline constexpr std::size_t kBodyLen = 126;       // fixed body of the logon family
inline constexpr std::uint32_t kMaxFrame = 256u * 1024u * 1024u;  // refuse anything larger

struct LinkHeader {
  std::uint32_t pkgSize = 0;
  char zipFlag = '0';
  std::uint32_t plainSize = 0;
};

LinkHeader DecodeHeader(const unsigned char* p);
std::string EncodeHeader(const LinkHeader& h);

// Field offsets within a message (code at 0, head from 2).
namespace req {
inline constexpr std::size_t kTransId = 2, kClientTransId = 18, kDomain = 28, kName = 44,
                             kType = 60, kUserId = 62, kOperatorId = 70, kDataSize = 78,
                             kSigFlag = 87, kNote = 88;
}
namespace rep {
inline constexpr std::size_t kTransId = 2, kClientTransId = 18, kDomain = 28, kName = 44,
                             kType = 60, kRetCode = 62, kDataSize = 66, kSigFlag = 75,
                             kNote = 76;
}

// Field of width w at off (blank when the message is too short).
std::string Field(std::string_view msg, std::size_t off, std::size_t w);
// Field with blanks and tabs removed at both ends.
std::string TrimmedField(std::string_view msg, std::size_t off, std::size_t w);
// Writes value left-aligned and blank-padded into s at off; a longer value is cut, never
// in the middle of a GBK character.
void PutField(std::string& s, std::size_t off, std::size_t w, std::string_view value);
std::string Trim(std::string_view s);
// Codes compare on their first 8 characters after padding to 8 and upper-casing.
bool CompareCode(std::string_view a, std::string_view b);
// Decimal digits of a field; -1 when it is not all digits.
long long DigitsValue(std::string_view s);

// A reply message: code, a reply head copied from the request, RETCODE, note and data.
std::string MakeReply(std::string_view code, std::string_view request, std::string_view retCode,
                      std::string_view note, std::string_view data);

}  // namespace tevo::tools::halvik
