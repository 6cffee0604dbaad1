#pragma once
// The rights gate of every relayed business request: may the session's principal use the
// requested service (ServiceDomain, ServiceName, ServiceType of the request head), and,
// with the extended file rights on, the requested file operation? A refusal is answered
// with message type "41" on the request's head; nothing is relayed.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "gateway/admin/principal.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

// The outcome of a check: allowed, or refused with the reply to send (reply false: refused
// without an answer, for a session kind that never comes here).
struct RightVerdict {
  bool allowed = false;
  bool reply = false;
  protocol::MsgType type{{' ', ' '}};
  std::string retCode;
  std::string note;
};

// How a refusal reaches the client: the session's sending of its own status replies
// (protocol::SendReply on its stream and link). Returns 1 sent, 0 failed.
using ReplySender = std::function<int(const protocol::MsgType& type,
                                      const protocol::RequestHead& request,
                                      std::string_view retCode, std::string_view note)>;

// An operator's request: the first of its service rights (table order) that grants it
// decides; with the extended file rights on, CheckOperFtpRight has the last word.
RightVerdict CheckOperRight(const Principal& who, const protocol::RequestHead& head,
                            std::span<const unsigned char> data, const RightsContext& ctx);

// A group leader's request: only file services ("FTP_A_QS", "FTP_A_BULLET") unless a
// group right names every service of the domain; then CheckGroupFtpRight.
RightVerdict CheckGroupRight(const Principal& who, const protocol::RequestHead& head,
                             std::span<const unsigned char> data, const RightsContext& ctx);

// By the principal's kind: operator CheckOperRight, group leader CheckGroupRight,
// administrator allowed, any other kind refused without a reply.
RightVerdict DecideRelayRight(const Principal& who, const protocol::RequestHead& head,
                              std::span<const unsigned char> data, const RightsContext& ctx);

// DecideRelayRight, with a refusal sent through send. True when the request may go on to
// be signed and relayed. *sent (when given) is send's result, 1 when nothing was sent: a
// failed send to the client ends the session.
bool CheckRelayRight(const Principal& who, const protocol::RequestHead& head,
                     std::span<const unsigned char> data, const RightsContext& ctx,
                     const ReplySender& send, int* sent = nullptr);

}  // namespace tevo::gateway::admin
