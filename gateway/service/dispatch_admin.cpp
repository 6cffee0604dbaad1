// The operator and group management services of a client session: their context built
// from the session, the reply sent, then the sessions of a deleted user told to stop.
#include "gateway/service/dispatch_admin.h"

#include <cstring>

#include "gateway/admin/group_manager.h"
#include "gateway/admin/operator_manager.h"
#include "gateway/admin/pin_service.h"
#include "gateway/service/admin_exchange.h"
#include "gateway/service/dispatch_client.h"
#include "gateway/service/dispatch_data.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/gate_log.h"
#include "gateway/service/service_texts.h"
#include "gateway/service/session_list.h"

namespace tevo::gateway {
namespace {

namespace text = texts;

// At most eight characters of each code are read, so a code that fills all eight needs no
// terminator, while "OP01" followed by a NUL gives four characters.
admin::Principal PrincipalOf(const GateSession& s) {
  admin::Principal who;
  who.kind = static_cast<admin::UserKind>(s.kind);
  who.userCode = std::string(s.UserId, strnlen(s.UserId, 8));
  who.groupCode = std::string(s.GroupId, strnlen(s.GroupId, 8));
  return who;
}

using Service = admin::AdminResult (*)(const admin::AdminContext&, const protocol::RequestHead&,
                                       std::span<const unsigned char>);

// Both managers share this path and differ only in the service passed in. Without tables there are
// no records to work on, so the request is answered as unavailable before anything is
// dereferenced.
int Serve(GateSession& s, const protocol::RequestHead& head, Service service) {
  if (s.tables == nullptr) return ReplyServiceUnavailable(s, head);
  GateTables& t = *s.tables;
  admin::AdminContext ctx{PrincipalOf(s), t.records};
  ctx.siteCode = std::string(s.siteCode, strnlen(s.siteCode, 8));
  ctx.extFtpRight = s.config != nullptr && s.config->ExtFtpRight[0] == '1';
  ctx.exchange = SessionExchange(s);
  // This callback and saveGroupRights hold the tables by reference, so ctx must not be kept beyond
  // this call.
  ctx.isYytRight = [&t](const protocol::tagUserRightTable& r) { return IsYytRight(t.yytRights, r); };
  ctx.log = [](const std::string& line) { WriteGateLog("%s", line.c_str()); };
  // Saving needs the running PIN, which is reachable only inside the WithPin callback; the service
  // asks for a save without handling the PIN itself.
  ctx.saveGroupRights = [&t] {
    Globals().runningPin.WithPin(
        [&t](const std::string& pin) { return store::SaveGroupRightTable(t.records.groupRights, pin, t.tableFiles); });
  };
  // data has to stay a named local: its bytes are a view into the client packet or into its own
  // copy, and both must last until the service returns.
  const RequestData data = RequestDataOf(s.link.fromClient, head);
  const admin::AdminResult result = service(ctx, head, data.bytes());
  if (!admin::BuildServiceReply(s.link.toClient, head, result.reply)) return 0;
  const int go = SendToClient(s);
  // The stop is asked even when the send failed, and go still reports the send alone.
  if (!result.stopUser.empty()) StopSessionsOfUser(result.stopUser);
  return go;
}

}  // namespace

int DispatchOperatorManager(GateSession& s, const protocol::RequestHead& head) {
  return Serve(s, head, admin::OperatorManager);
}

int DispatchGroupManager(GateSession& s, const protocol::RequestHead& head) {
  return Serve(s, head, admin::GroupManager);
}

int DispatchPinService(GateSession& s, const protocol::RequestHead& head) {
  if (s.tables == nullptr) return ReplyServiceUnavailable(s, head);
  GateGlobals& g = Globals();
  const admin::PinChangeContext ctx{g.gatePath, g.runningPin, s.tables->records, s.tables->tableFiles, {}};
  const RequestData data = RequestDataOf(s.link.fromClient, head);
  const admin::ServiceReply reply = admin::PinService(ctx, head, data.bytes());
  // Logged before the reply is built, so a changed PIN is on record even if the client does not
  // get its answer.
  if (reply.ok()) WriteGateLog("%s", text::kPinChanged);
  if (!admin::BuildServiceReply(s.link.toClient, head, reply)) return 0;
  return SendToClient(s);
}

}  // namespace tevo::gateway
