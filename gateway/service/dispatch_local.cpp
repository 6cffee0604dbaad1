// Local service dispatch of "E6" requests under "GATE_MANAGER    ".
#include <cstring>

#include "gateway/admin/admin_gate.h"
#include "gateway/admin/gate_services.h"
#include "gateway/central/relay_sign.h"
#include "gateway/service/dispatch_admin.h"
#include "gateway/service/dispatch_client.h"
#include "gateway/service/dispatch_data.h"
#include "gateway/service/session_list.h"

namespace tevo::gateway {
namespace {

namespace mt = protocol::msgtype;
namespace svc = protocol::service;
using protocol::FieldIs;
using protocol::Reply;

inline constexpr int kPinDataSize = 16;
inline constexpr int kSessionIdLen = 8;

// The kind is cast by value, so the session's kind numbers and admin::UserKind have to stay in
// step.
admin::Principal PrincipalOf(const GateSession& s) {
  admin::Principal who;
  who.kind = static_cast<admin::UserKind>(s.kind);
  who.userCode = std::string(s.UserId, strnlen(s.UserId, 8));
  who.groupCode = std::string(s.GroupId, strnlen(s.GroupId, 8));
  return who;
}

// The administration gate; 1 allowed (*go untouched), else the refusal sent and *go the
// session's fate.
bool PassAdminGate(GateSession& s, const protocol::RequestHead& head, int* go) {
  const RequestData data = RequestDataOf(s.link.fromClient, head);
  const admin::RightVerdict v = admin::CheckAdminServiceRight(
      PrincipalOf(s), head, data.bytes(), s.config != nullptr && s.config->ExtFtpRight[0] == '1');
  // A refusal with v.reply unset sends nothing and sets *go to 1, so the session goes on.
  // Otherwise *go is the send's result, and a refusal that cannot be delivered ends the session.
  if (v.allowed) return true;
  *go = v.reply ? SendGateReply(s, v.type, head, v.retCode, v.note) : 1;
  return false;
}

// "ONLINE" "02": the 8-character session id at data offset 0.
int EndSessionById(GateSession& s, const protocol::RequestHead& head) {
  char id[kSessionIdLen] = {};
  const int size = protocol::DataSizeOf(head.DataSize);
  // DataSize is only what the client claims, so the copy must also deliver all eight bytes: a
  // 150-byte packet holds just five from offset 145 and fails. A NUL inside the id is refused as
  // well, since an id fills its eight characters.
  const bool whole = size >= kSessionIdLen &&
                     s.link.fromClient.DiriToMemcpy(id, kRequestDataAt, kSessionIdLen) == kSessionIdLen &&
                     std::memchr(id, '\0', kSessionIdLen) == nullptr;
  // The id has no terminator, hence the explicit length. A malformed id and one that stops no
  // session get the same reply.
  if (!whole || StopSessionById(std::string_view(id, kSessionIdLen)) != 1)
    return SendGateReply(s, mt::kLocalReply, head, Reply::kBadSessionId);
  return SendGateReply(s, mt::kLocalReply, head, Reply::kSuccess);
}

// The online list's walk: the session list's, which shows only what its sessions have
// published under the lock.
void WalkOnlineSessions(const admin::OnlineSessionVisitor& visit) { WalkSessions(visit); }

// The reply of an information service (admin/gate_services.h), built and sent.
int SendServiceReply(GateSession& s, const protocol::RequestHead& head,
                     const admin::ServiceReply& reply) {
  // A reply that cannot be built ends the session, just as a failed send does.
  if (!admin::BuildServiceReply(s.link.toClient, head, reply)) return 0;
  return SendToClient(s);
}

}  // namespace

int ReplyServiceUnavailable(GateSession& s, const protocol::RequestHead& head) {
  return SendGateReply(s, mt::kLocalReply, head, Reply::kBadBusinessType);
}

// Matches the domain, then the service name, then the service type, and answers a mismatch with a
// code of its own. The rights checks come before the service is run, so a new service has to place
// its check ahead of its work.
int DispatchLocalService(GateSession& s, const protocol::RequestHead& head) {
  if (!FieldIs(head.ServiceDomain, svc::kGateManager))
    return SendGateReply(s, mt::kLocalReply, head, Reply::kBadServiceDomain);
  // The PIN and online services rest on this test alone; they do not pass through PassAdminGate.
  const bool admin = s.kind == kKindAdministrator;

  if (FieldIs(head.ServiceName, svc::kPinService)) {
    if (!admin) return SendGateReply(s, mt::kLocalReply, head, Reply::kAdminOnly);
    // DispatchPinService does not check the size again, so anything but exactly 16 must be turned
    // away here.
    if (protocol::DataSizeOf(head.DataSize) != kPinDataSize)
      return SendGateReply(s, mt::kLocalReply, head, Reply::kBadDataSize);
    return DispatchPinService(s, head);
  }
  if (FieldIs(head.ServiceName, svc::kOnline)) {
    if (!admin) return SendGateReply(s, mt::kLocalReply, head, Reply::kAdminOnly);
    if (FieldIs(head.ServiceType, "01")) {
      return SendServiceReply(s, head,
                              admin::OnlineUsers(PrincipalOf(s), head, {}, WalkOnlineSessions));
    }
    if (FieldIs(head.ServiceType, "02")) return EndSessionById(s, head);
    return SendGateReply(s, mt::kLocalReply, head, Reply::kBadOnlineServiceType);
  }
  if (FieldIs(head.ServiceName, svc::kOperatorManager)) {
    int go = 1;
    if (!PassAdminGate(s, head, &go)) return go;
    // Signing needs the gateway's key, which lives in the tables. Without tables the request falls
    // through to DispatchOperatorManager, which answers that the service is unavailable.
    if (FieldIs(head.ServiceType, "20") && s.tables != nullptr) {
      // DoCliSignData may hand over a buffer other than s.link.toClient, which is swapped in
      // because SendToClient sends only that one.
      const ClientSend send = [&s](protocol::DiriBuf& out) {
        if (&out != &s.link.toClient) s.link.toClient.swap(out);
        return SendToClient(s);
      };
      return DoCliSignData(s.link.fromClient, s.link.toClient, head, s.tables->secure.key, send);
    }
    // These three types need the settings but not the tables, so they still work when the tables
    // are absent. Other types, and these when there is no config, go on to
    // DispatchOperatorManager.
    if (s.config != nullptr) {  // gate information and the mailbox list
      const RequestData data = RequestDataOf(s.link.fromClient, head);
      if (FieldIs(head.ServiceType, "18"))
        return SendServiceReply(s, head, admin::GateInformation(head, data.bytes(), *s.config));
      if (FieldIs(head.ServiceType, "19"))
        return SendServiceReply(s, head, admin::ExtGateInformation(head, data.bytes(), *s.config));
      if (FieldIs(head.ServiceType, "17"))
        return SendServiceReply(
            s, head, admin::MailboxList(PrincipalOf(s), head, data.bytes(), s.config->GatePath));
    }
    return DispatchOperatorManager(s, head);
  }
  if (FieldIs(head.ServiceName, svc::kGroupManager)) {
    // Operators are refused before the gate, so they get the leader-only code and not one of the
    // gate's verdicts.
    if (s.kind == kKindOperator) return SendGateReply(s, mt::kLocalReply, head, Reply::kLeaderOnly);
    int go = 1;
    if (!PassAdminGate(s, head, &go)) return go;
    return DispatchGroupManager(s, head);
  }
  return SendGateReply(s, mt::kLocalReply, head, Reply::kBadServiceName);
}

}  // namespace tevo::gateway
