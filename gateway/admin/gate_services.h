#pragma once
// The gateway's information services under "GATE_MANAGER    ": gate information, the
// mailbox list and the online users. Each takes the unpacked request head and the request
// data and gives a ServiceReply; BuildServiceReply turns it into the "E7" packet in the
// session's buffer to the client, which the dispatcher then sends.
//
// How the dispatcher of "E6" calls them, as gateway/service/dispatch_local.cpp does
// (head = the request head unpacked from body offset 2, data = the DataSize bytes after
// MSGHEAD_LEN, who = the session's principal, config = the GateConfig read at start-up,
// link/stream = the session's packet link and client stream):
//
//   OPERATOR_MANAGER "18":  reply = GateInformation(head, data, config);
//   OPERATOR_MANAGER "19":  reply = ExtGateInformation(head, data, config);
//   OPERATOR_MANAGER "17":  reply = MailboxList(who, head, data, config.GatePath);
//   ONLINE "01":            reply = OnlineUsers(who, head, data, walk);
//       where walk is the session list's SessionListWalk (online_users.h): under the
//       session-list lock, visit(view) for each session in list order.
//   then:
//     if (!BuildServiceReply(link.toClient, head, reply)) return 0;   // end the session
//     return protocol::SendClientPacket(stream, link);               // 1 go on, 0 end
//
// The principal gates of the table of administration services (admin_gate.h) may run
// before; "17" and "ONLINE" make their own principal check as well, so they are safe to
// call without it. "18" and "19" are open to every principal.

#include "gateway/admin/gate_info.h"           // IWYU pragma: export
#include "gateway/admin/gate_service_reply.h"  // IWYU pragma: export
#include "gateway/admin/mailbox_list.h"        // IWYU pragma: export
#include "gateway/admin/online_users.h"        // IWYU pragma: export
