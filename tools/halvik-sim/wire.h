#pragma once
// Central-link framing and the fixed-width message heads as the simulator uses them: the
// 9-byte header, the heads and their field offsets come from the protocol layer; here
// are the offsets in message terms and small text helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/central_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::tools::halvik {

inline constexpr std::size_t kLinkHeadLen = protocol::kCentralHeadLen;  // PkgSize ZipFlag PlainSize
inline constexpr std::size_t kMsgHeadLen = protocol::MSGHEAD_LEN;        // code and head
inline constexpr std::size_t kSigLen = protocol::SIG_LEN;
inline constexpr std::size_t kBodyLen = protocol::kFixedBodyLen;  // fixed body of the logon family
inline constexpr std::uint32_t kMaxFrame = 256u * 1024u * 1024u;  // refuse anything larger

struct LinkHeader {
  std::uint32_t pkgSize = 0;
  char zipFlag = '0';
  std::uint32_t plainSize = 0;
};

LinkHeader DecodeHeader(const unsigned char* p);
std::string EncodeHeader(const LinkHeader& h);

// Offset within a message of field `index` of the record that follows its 2-character code.
constexpr std::size_t BodyField(const protocol::struct_comfmt* table, std::size_t index) {
  return protocol::kMsgTypeLen + protocol::layout::WireOffset(table, index);
}
// Width on the wire of field `index` of a record.
constexpr std::size_t FieldWidth(const protocol::struct_comfmt* table, std::size_t index) {
  return protocol::layout::Place(table, index).wireWidth;
}
// Field offsets of the message heads.
namespace req {
constexpr auto kHead = protocol::comfmt_MsgHeadOut;
inline constexpr std::size_t kTransId = BodyField(kHead, 0), kClientTransId = BodyField(kHead, 1),
                             kDomain = BodyField(kHead, 2), kName = BodyField(kHead, 3),
                             kType = BodyField(kHead, 4), kUserId = BodyField(kHead, 5),
                             kOperatorId = BodyField(kHead, 6), kDataSize = BodyField(kHead, 7),
                             kSigFlag = BodyField(kHead, 8), kNote = BodyField(kHead, 9);
}
namespace rep {
constexpr auto kHead = protocol::comfmt_RpyHeadIn;
inline constexpr std::size_t kTransId = BodyField(kHead, 0), kClientTransId = BodyField(kHead, 1),
                             kDomain = BodyField(kHead, 2), kName = BodyField(kHead, 3),
                             kType = BodyField(kHead, 4), kRetCode = BodyField(kHead, 5),
                             kDataSize = BodyField(kHead, 6), kSigFlag = BodyField(kHead, 7),
                             kNote = BodyField(kHead, 8);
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
// Its code and head alone, for dataSize bytes of data the caller appends.
std::string MakeReplyHead(std::string_view code, std::string_view request, std::string_view retCode,
                          std::string_view note, std::size_t dataSize);

}  // namespace tevo::tools::halvik
