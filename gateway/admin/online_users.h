#pragma once
// The online-user list (ONLINE "01"), for the gateway administrator: one 70-byte record
// (tagManagerOnLine) per session of the gateway's session list, in list order.
//
// The session list belongs to the service core, which links this library; so the list
// is reached through a walk that the session code provides: it takes the session-list
// lock, calls visit once per session in list order with a view of that session's fields,
// and releases the lock. The views are only valid during the call; the service copies
// each into its record there and builds the reply after the walk, outside the lock.

#include <functional>
#include <span>
#include <string_view>

#include "gateway/admin/gate_service_reply.h"
#include "gateway/admin/principal.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

inline constexpr std::size_t kOnlineRecordLen = 70;

// The fields of one session (the session record's fields of these names), as texts; each
// is cut to its width in the record and space-padded.
struct OnlineSessionView {
  std::string_view userCode;      // 8
  std::string_view connectTime;   // 14: time stamp, or "尚未登陆" on the administration port
  std::string_view lastActivity;  // 14
  std::string_view clientAddr;    // 20
  std::string_view clientPort;    // 5
  std::string_view sessionId;     // 9 (the 8-character id that "ONLINE" "02" takes)
};

using OnlineSessionVisitor = std::function<void(const OnlineSessionView&)>;
// Under the session-list lock: visit(view) for every session of the list, in list order.
using SessionListWalk = std::function<void(const OnlineSessionVisitor& visit)>;

// The packed record of one session.
void PackOnlineRecord(const OnlineSessionView& session,
                      unsigned char (&wire)[kOnlineRecordLen]);

// "01": the administrator only (E001 "只有网关管理员才有此权限!" for every other principal),
// then one record per session; an empty list gives a reply without data. Request data, if
// any, is not looked at.
ServiceReply OnlineUsers(const Principal& who, const protocol::RequestHead& head,
                         std::span<const unsigned char> body, const SessionListWalk& walk);

}  // namespace tevo::gateway::admin
