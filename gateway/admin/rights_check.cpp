/*
 * Decides whether a session's principal may have a business request relayed, and sends the refusal
 * if not. CheckRelayRight calls DecideRelayRight, which picks the operator or group check by
 * session kind. Both checks walk the principal's rows until one grants the service, then pass
 * through AfterGrant, where the extended file rights may still refuse. The result travels as a
 * RightVerdict, and only CheckRelayRight turns it into a message.
 */
#include "gateway/admin/rights_check.h"

#include "gateway/admin/file_rights.h"
#include "gateway/admin/rights_texts.h"
#include "gateway/common/gate_util.h"
#include "gateway/store/code_key.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using protocol::ReplyOf;

// Two fields equal in the fixed-width, space-padded form in which they are stored and
// sent (a field held shorter than its width counts as padded with spaces).
template <std::size_t N>
bool FieldEquals(const char (&field)[N], std::string_view value) {
  const std::string_view text = store::FieldText(field);
  // The array's last element is left out as the terminator's place. With a 17-character field,
  // "*ALL" is compared as 4 characters and 12 spaces, while a value of 17 characters fails at
  // once, even if the excess is spaces.
  constexpr std::size_t width = N - 1;
  if (value.size() > width) return false;
  for (std::size_t i = 0; i < width; ++i) {
    const char a = i < text.size() ? text[i] : ' ';
    const char b = i < value.size() ? value[i] : ' ';
    if (a != b) return false;
  }
  return true;
}
template <std::size_t N, std::size_t M>
bool FieldEquals(const char (&field)[N], const char (&other)[M]) {
  return FieldEquals(field, store::FieldText(other));
}

RightVerdict Allowed() {
  RightVerdict v;
  v.allowed = true;
  return v;
}

// Setting reply is what makes CheckRelayRight send the refusal; a default RightVerdict is refused
// silently.
RightVerdict Refused(std::string_view retCode, std::string note) {
  RightVerdict v;
  v.reply = true;
  v.type = protocol::msgtype::kReply41;
  v.retCode = std::string(retCode);
  v.note = std::move(note);
  return v;
}
RightVerdict Refused(Reply reply) {
  const protocol::ReplyText& row = ReplyOf(reply);
  return Refused(row.code, std::string(row.note));
}

// A granting service right found: the extended file rights, when on, decide.
template <typename FileCheck>
RightVerdict AfterGrant(const RightsContext& ctx, FileCheck&& fileCheck) {
  // With the extended rights off, fileCheck is not called at all. With them on, its message
  // becomes the note, and only the code comes from the reply table.
  if (!ctx.extFtpRight) return Allowed();
  std::string message;
  if (fileCheck(message)) return Allowed();
  return Refused(ReplyOf(Reply::kNoRightFileType).code, std::move(message));
}

bool IsLeaderFileService(const protocol::RequestHead& head) {
  for (std::string_view name : text::kLeaderFileServices) {
    if (FieldEquals(head.ServiceName, name)) return true;
  }
  return false;
}

}  // namespace

// The first granting row ends the search: if the file check then refuses, later rows are not
// tried. Rows that do not grant are passed over, and running out of rows is a refusal.
RightVerdict CheckOperRight(const Principal& who, const protocol::RequestHead& head,
                            std::span<const unsigned char> data, const RightsContext& ctx) {
  const auto rights = ctx.tables.userRights.FindAll([&who](const store::USERRIGHTTABLE& r) {
    return CompareCode(store::FieldText(r.OperatorId), who.userCode) == 0;
  });
  for (const auto& r : rights) {
    if (!FieldEquals(r->ServiceDomain, head.ServiceDomain) &&
        !FieldEquals(r->ServiceDomain, text::kAllDomains))
      continue;
    // A row for all names grants without a look at its type or attributes.
    bool grants = FieldEquals(r->ServiceName, text::kAllNames);
    if (!grants && FieldEquals(r->ServiceName, head.ServiceName)) {
      // An exact type grants only with the third right attribute set.
      grants = FieldEquals(r->ServiceType, text::kAllTypes) ||
               (FieldEquals(r->ServiceType, head.ServiceType) && r->RightAttr[2] == '1');
    }
    if (!grants) continue;
    return AfterGrant(ctx, [&](std::string& message) {
      return CheckOperFtpRight(who, head, data, ctx, message);
    });
  }
  return Refused(Reply::kNoRightOperator);
}

// Rows are found by userCode, which for a leader is the group's own code. Unlike the operator
// check, no right attribute is read here.
RightVerdict CheckGroupRight(const Principal& who, const protocol::RequestHead& head,
                             std::span<const unsigned char> data, const RightsContext& ctx) {
  const auto rights = ctx.tables.groupRights.FindAll([&who](const store::GROUPRIGHTTABLE& r) {
    return CompareCode(store::FieldText(r.GroupId), who.userCode) == 0;
  });
  for (const auto& r : rights) {
    if (!FieldEquals(r->ServiceDomain, head.ServiceDomain)) continue;  // no domain wildcard
    if (!FieldEquals(r->ServiceName, text::kAllNames)) {
      if (!FieldEquals(r->ServiceName, head.ServiceName)) continue;
      if (!FieldEquals(r->ServiceType, text::kAllTypes) && !FieldEquals(r->ServiceType, head.ServiceType))
        continue;
      // Reached only by rows with an exact name. Such a row for any service other than the two
      // file services is passed over, even if name and type both match; a row for all names skips
      // this test.
      if (!IsLeaderFileService(head)) continue;
    }
    return AfterGrant(ctx, [&](std::string& message) {
      return CheckGroupFtpRight(who, head, data, ctx, message);
    });
  }
  return Refused(Reply::kLeaderNoBusiness);
}

RightVerdict DecideRelayRight(const Principal& who, const protocol::RequestHead& head,
                              std::span<const unsigned char> data, const RightsContext& ctx) {
  switch (who.kind) {
    case UserKind::kOperator:
      return CheckOperRight(who, head, data, ctx);
    case UserKind::kGroupLeader:
      return CheckGroupRight(who, head, data, ctx);
    // No table is read and the extended file rights are not applied.
    case UserKind::kAdministrator:
      return Allowed();
    case UserKind::kService:
    case UserKind::kFastTransfer:
      break;
  }
  return RightVerdict{};  // refused, no reply
}

bool CheckRelayRight(const Principal& who, const protocol::RequestHead& head,
                     std::span<const unsigned char> data, const RightsContext& ctx,
                     const ReplySender& send, int* sent) {
  const RightVerdict verdict = DecideRelayRight(who, head, data, ctx);
  // Stays 1 when the request is allowed, when the refusal has no reply or when send is empty. A
  // refusal whose sending fails gives *sent 0 and returns false, so the caller can tell a refused
  // request from a lost client.
  int result = 1;
  if (!verdict.allowed && verdict.reply && send)
    result = send(verdict.type, head, verdict.retCode, verdict.note);
  if (sent != nullptr) *sent = result;
  return verdict.allowed;
}

}  // namespace tevo::gateway::admin
