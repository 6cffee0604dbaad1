#pragma once
// Request dispatch: what happens to each clear client packet (answered here, relayed signed
// after the rights check, or relayed unchanged, to the chosen central server) and to each
// frame from the central side (verified and passed on, passed on unchanged, or dropped),
// and the gateway's own replies.

#include <string_view>

#include "gateway/service/session_record.h"
#include "protocol/msg_head.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway {

// The client packet in s.link.fromClient (deciphered). 1 go on, 0 end the session (logout,
// a failed write to the central side or a failed send to the client).
int DispatchClientPacket(GateSession& s);

// The central frame in link.in, from the server connection serverId (s.single for the
// single-server loop). 1 go on, 0 end the session.
int DispatchCentralPacket(GateSession& s, ServerLink& link, const char* serverId);

// Send reply: a reply without data on the request's head, enciphered. 1 sent, 0 not.
int SendGateReply(GateSession& s, const protocol::MsgType& type, const protocol::RequestHead& head,
                  std::string_view retCode, std::string_view note);
int SendGateReply(GateSession& s, const protocol::MsgType& type, const protocol::RequestHead& head,
                  protocol::Reply reply);

// Sends the packet built in s.link.toClient. 1 sent, 0 not.
int SendToClient(GateSession& s);

// Local service dispatch of an "E6" request (head: its request head). 1 go on, 0 end.
int DispatchLocalService(GateSession& s, const protocol::RequestHead& head);

// The reply of a local service that this gateway does not provide yet: "E7" with "EA01"
// "无效的业务类型!" (the operation is not one the gateway serves). 1 go on, 0 end.
int ReplyServiceUnavailable(GateSession& s, const protocol::RequestHead& head);

}  // namespace tevo::gateway
