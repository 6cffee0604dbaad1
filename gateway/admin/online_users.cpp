/*
 * Builds the online-user reply by packing each visited session into a fixed-length record and
 * appending it to the reply data while the walk runs. The administrator check comes first, so a
 * refused caller never starts the walk.
 */
#include "gateway/admin/online_users.h"

#include <vector>

#include "protocol/admin_records.h"
#include "protocol/comfmt.h"

namespace tevo::gateway::admin {

void PackOnlineRecord(const OnlineSessionView& session,
                      unsigned char (&wire)[kOnlineRecordLen]) {
  protocol::tagManagerOnLine rec{};
  protocol::SetField(rec.UserId, session.userCode);
  protocol::SetField(rec.ConnectTime, session.connectTime);
  protocol::SetField(rec.LastTime, session.lastActivity);
  protocol::SetField(rec.ClientAddr, session.clientAddr);
  protocol::SetField(rec.ClientPort, session.clientPort);
  protocol::SetField(rec.SessionId, session.sessionId);
  protocol::Convert(wire, &rec, protocol::comfmt_OnLineOut);
}

ServiceReply OnlineUsers(const Principal& who, const protocol::RequestHead& /*head*/,
                         std::span<const unsigned char> /*body*/, const SessionListWalk& walk) {
  if (who.kind != UserKind::kAdministrator) return RefusedReply(protocol::Reply::kAdminOnly);
  std::vector<unsigned char> data;
  // Calling an empty std::function throws, so a missing walk is skipped and gives a list reply
  // without data, the same as an empty session list.
  if (walk) {
    walk([&data](const OnlineSessionView& session) {
      unsigned char wire[kOnlineRecordLen];
      PackOnlineRecord(session, wire);
      data.insert(data.end(), wire, wire + kOnlineRecordLen);
    });
  }
  return ListReply(std::move(data));
}

}  // namespace tevo::gateway::admin
