#pragma once
// The message inside a packet body: the 2-character message type (MSGTYPE), then the
// 126-byte request or reply head, then DataSize bytes of data and, when SigFlag is '1',
// a SIG_LEN-byte signature. Heads are packed and unpacked with the descriptor tables of
// the record catalogue; in memory every text field is NUL-terminated.

#include <compare>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "protocol/link_records.h"

namespace tevo::protocol {

inline constexpr int kMsgTypeLen = 2;
inline constexpr int kHeadLen = 126;
inline constexpr int MSGHEAD_LEN = 128;  // type and head together
inline constexpr int SIG_LEN = 128;

using RequestHead = tagHalvikApplicationRequest;
using ReplyHead = tagHalvikApplicationReply;

// A message type: two ASCII characters, ordered as the two bytes compare.
struct MsgType {
  char code[2];

  constexpr std::string_view view() const { return {code, 2}; }
  friend constexpr bool operator==(const MsgType& a, const MsgType& b) {
    return a.code[0] == b.code[0] && a.code[1] == b.code[1];
  }
  friend constexpr std::strong_ordering operator<=>(const MsgType& a, const MsgType& b) {
    const auto a0 = static_cast<unsigned char>(a.code[0]), b0 = static_cast<unsigned char>(b.code[0]);
    if (a0 != b0) return a0 <=> b0;
    return static_cast<unsigned char>(a.code[1]) <=> static_cast<unsigned char>(b.code[1]);
  }
  // The type at the start of a message body.
  static MsgType At(const unsigned char* body) {
    return MsgType{{static_cast<char>(body[0]), static_cast<char>(body[1])}};
  }
};

namespace msgtype {
inline constexpr MsgType kLogin{{'E', '0'}};           // operator, leader, administrator
inline constexpr MsgType kLoginReply{{'E', '1'}};
inline constexpr MsgType kLogout{{'E', '2'}};          // answered with E3, then the end
inline constexpr MsgType kLogoutReply{{'E', '3'}};
inline constexpr MsgType kLocalRequest{{'E', '6'}};    // a local service of the gateway
inline constexpr MsgType kLocalReply{{'E', '7'}};      // and every error reply of the gateway
inline constexpr MsgType kServiceLogin{{'E', '8'}};    // a service program
inline constexpr MsgType kServiceLoginReply{{'E', '9'}};
inline constexpr MsgType kCentralLogout{{'E', 'A'}};   // answered with EB, then the end
inline constexpr MsgType kCentralLogoutReply{{'E', 'B'}};
inline constexpr MsgType kListReply{{'F', '1'}};       // list replies of operator management
inline constexpr MsgType kTransIdRequest{{'2', '2'}};
inline constexpr MsgType kTransIdReply{{'2', '3'}};
inline constexpr MsgType kServerLogin{{'1', '0'}};
inline constexpr MsgType kServerLoginReply{{'1', '1'}};
inline constexpr MsgType kSslReset{{'1', '2'}};
inline constexpr MsgType kServerServiceLogin{{'1', '4'}};
inline constexpr MsgType kServerServiceLoginReply{{'1', '5'}};
inline constexpr MsgType kSslResetRequest{{'2', '0'}};
inline constexpr MsgType kSslResetReply{{'2', '1'}};
inline constexpr MsgType kFastLogon{{'8', '0'}};
inline constexpr MsgType kFastBlockSize{{'8', '3'}};
// Business requests and replies, signed and verified by the gateway (the file services
// travel as "40").
inline constexpr MsgType kRequest40{{'4', '0'}};
inline constexpr MsgType kRequest50{{'5', '0'}};
inline constexpr MsgType kRequest54{{'5', '4'}};
inline constexpr MsgType kRequest60{{'6', '0'}};
inline constexpr MsgType kReply41{{'4', '1'}};
inline constexpr MsgType kReply52{{'5', '2'}};
inline constexpr MsgType kReply56{{'5', '6'}};
inline constexpr MsgType kReply61{{'6', '1'}};
}  // namespace msgtype

// Types from "E0" upward are handled by the gateway itself.
constexpr bool IsLocalType(const MsgType& type) { return type >= msgtype::kLogin; }

// Service domains and names, 16 characters space-padded as on the wire.
namespace service {
inline constexpr std::string_view kGateManager = "GATE_MANAGER    ";
inline constexpr std::string_view kHalvik = "HALVIK          ";
inline constexpr std::string_view kTevoManager = "TEVO_MANAGER    ";
inline constexpr std::string_view kYytMgr = "YYTMGR          ";
inline constexpr std::string_view kPinService = "PIN_SERVICE     ";
inline constexpr std::string_view kOnline = "ONLINE          ";
inline constexpr std::string_view kOperatorManager = "OPERATOR_MANAGER";
inline constexpr std::string_view kGroupManager = "GROUP_MANAGER   ";
}  // namespace service

// Packing and unpacking (kHeadLen bytes on the wire; the wire starts after MSGTYPE).
void PackRequestHead(const RequestHead& head, unsigned char* wire);
RequestHead UnpackRequestHead(const unsigned char* wire);
void PackReplyHead(const ReplyHead& head, unsigned char* wire);
ReplyHead UnpackReplyHead(const unsigned char* wire);

// Sets a text field: the value cut to the field, NUL-terminated (packing pads it with
// spaces).
template <std::size_t N>
void SetField(char (&field)[N], std::string_view value) {
  const std::size_t n = value.size() < N - 1 ? value.size() : N - 1;
  std::memset(field, 0, N);
  if (n > 0) std::memcpy(field, value.data(), n);  // an empty view may have no data at all
}

// The same from a C string, of which at most N - 1 bytes are read; nullptr gives an empty
// field.
template <std::size_t N>
void SetField(char (&field)[N], const char* value) {
  SetField(field, value == nullptr ? std::string_view() : std::string_view(value, strnlen(value, N - 1)));
}

// The text of a field, up to its terminator.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return {field, strnlen(field, N - 1)};
}

// True when the field's full width equals value padded with spaces to that width: a
// field received as "GATE_MANAGER" followed by zero bytes is not "GATE_MANAGER    ".
template <std::size_t N>
bool FieldIs(const char (&field)[N], std::string_view value) {
  if (value.size() > N - 1) return false;
  for (std::size_t i = 0; i < N - 1; ++i) {
    const char want = i < value.size() ? value[i] : ' ';
    if (field[i] != want) return false;
  }
  return true;
}

// DataSize as nine zero-filled digits ("%09d"); false (field unchanged) when n is not
// from 0 to 999999999.
bool SetDataSize(char (&field)[10], int n);
// The value of a DataSize field: decimal digits, blank-padded on either side; else -1.
int DataSizeOf(const char (&field)[10]);

}  // namespace tevo::protocol
