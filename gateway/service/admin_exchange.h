#pragma once
// The central exchange of the administration services on a client session: the server
// for the service, its link brought up again when it is down, a transaction id, the "40"
// request on the session's own server link and its answer.

#include "gateway/admin/central_report.h"
#include "gateway/service/session_record.h"

namespace tevo::gateway {

// The exchange for session s (used on s's own thread only).
admin::CentralExchange SessionExchange(GateSession& s);

}  // namespace tevo::gateway
