#pragma once
// The operator and group management services ("E6" GATE_MANAGER OPERATOR_MANAGER and
// GROUP_MANAGER) on a client session, after the gates on the principal. 1 the session
// goes on, 0 it ends (the reply could not be sent).

#include "gateway/service/session_record.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {

int DispatchOperatorManager(GateSession& s, const protocol::RequestHead& head);
int DispatchGroupManager(GateSession& s, const protocol::RequestHead& head);
// PIN_SERVICE of the administrator (DataSize checked to be 16).
int DispatchPinService(GateSession& s, const protocol::RequestHead& head);

}  // namespace tevo::gateway
