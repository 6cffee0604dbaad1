/*
 * Decides from the service name, its two-character type and the kind of user whether an
 * administration request may go on. The service name picks a gate, and the gate returns either a
 * plain permission or a refusal that already carries the reply's type, code and note. For group
 * leaders the request body is read as well, to tie them to their own group. No state is kept
 * between calls.
 */
#include "gateway/admin/admin_gate.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "protocol/reply_codes.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;

RightVerdict Allowed() {
  RightVerdict v;
  v.allowed = true;
  return v;
}

RightVerdict Refused(Reply reply) {
  const protocol::ReplyText& row = protocol::ReplyOf(reply);
  RightVerdict v;
  v.reply = true;
  v.type = protocol::msgtype::kLocalReply;
  v.retCode = std::string(row.code);
  v.note = std::string(row.note);
  return v;
}

bool TypeIn(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The leader acts on its own group: its user code, padded to 8, is the request's group
// code byte for byte as sent.
bool OwnGroup(const Principal& who, std::span<const unsigned char> body) {
  // The group code ends at 55 + 8, so a body of fewer than 63 bytes is refused before it is
  // indexed.
  if (body.size() < kGroupRequestGroupIdOffset + kGroupIdLen) return false;
  // Without this test a longer code would match on its first 8 characters alone.
  if (who.userCode.size() > kGroupIdLen) return false;
  for (std::size_t i = 0; i < kGroupIdLen; ++i) {
    // A user code "AB12" matches the bytes "AB12" followed by four blanks.
    const char mine = i < who.userCode.size() ? who.userCode[i] : ' ';
    if (static_cast<unsigned char>(mine) != body[kGroupRequestGroupIdOffset + i]) return false;
  }
  return true;
}

RightVerdict GroupManagerGate(const Principal& who, std::string_view type,
                              std::span<const unsigned char> body, bool extFtpRight) {
  const bool admin = who.kind == UserKind::kAdministrator;
  const bool leader = who.kind == UserKind::kGroupLeader;
  // Only leaders and the administrator come here (service and fast-transfer sessions are
  // turned away like operators).
  if (!admin && !leader) return Refused(Reply::kLeaderOnly);
  // Tested before the role, so with file rights off even the administrator gets this refusal for
  // "10".
  if (TypeIn(type, {"09", "10", "11", "12"}) && !extFtpRight) return Refused(Reply::kFileRightsOff);
  if (TypeIn(type, {"00", "01", "10", "11", "12"})) {
    return admin ? Allowed() : Refused(Reply::kAdminOnly);
  }
  if (TypeIn(type, {"02", "03", "04", "05", "06", "09"})) {
    // The administrator passes without the body being read; a leader must name its own group.
    return admin || OwnGroup(who, body) ? Allowed() : Refused(Reply::kNoRightOperator);
  }
  // Only the administrator is left to pass here, since other users were refused at the top.
  if (type == "08") return leader ? Refused(Reply::kNoRightOperator) : Allowed();
  return Refused(Reply::kBadBusinessType);
}

RightVerdict OperatorManagerGate(const Principal& who, std::string_view type, bool extFtpRight) {
  if (TypeIn(type, {"13", "14", "15", "16"}) && !extFtpRight) return Refused(Reply::kFileRightsOff);
  // The administrator is refused too. Types not named in this gate pass, unlike in the group gate,
  // which refuses unknown ones.
  if (type == "17" && who.kind != UserKind::kGroupLeader) return Refused(Reply::kLeaderOnly);
  return Allowed();
}

}  // namespace

RightVerdict CheckAdminServiceRight(const Principal& who, const protocol::RequestHead& head,
                                    std::span<const unsigned char> body, bool extFtpRight) {
  // The length is given explicitly, so the field needs no terminating NUL.
  const std::string_view type(head.ServiceType, 2);
  if (protocol::FieldIs(head.ServiceName, protocol::service::kOnline))
    return who.kind == UserKind::kAdministrator ? Allowed() : Refused(Reply::kAdminOnly);
  if (protocol::FieldIs(head.ServiceName, protocol::service::kGroupManager))
    return GroupManagerGate(who, type, body, extFtpRight);
  if (protocol::FieldIs(head.ServiceName, protocol::service::kOperatorManager))
    return OperatorManagerGate(who, type, extFtpRight);
  return Allowed();  // other services: the dispatcher answers them
}

}  // namespace tevo::gateway::admin
