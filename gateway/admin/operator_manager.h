#pragma once
// OPERATOR_MANAGER: a group leader's administration of its operators (add, delete, list,
// service rights and file rights), an operator's own password and rights, and the site's
// rights list. Every change is reported to the central side first and made in the
// in-memory tables only when it is accepted; business-hall rights are relayed instead.
// Operations "17"-"20" are served elsewhere (gate information, mailboxes, signing).

#include <span>

#include "gateway/admin/admin_context.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

// The operation of head.ServiceType on the request data body; always a reply to send.
AdminResult OperatorManager(const AdminContext& ctx, const protocol::RequestHead& head,
                            std::span<const unsigned char> body);

}  // namespace tevo::gateway::admin
