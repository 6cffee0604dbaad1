#pragma once
// What the operator and group management services work with: the session's principal,
// the record tables, the site code, the central side (for the reports of every change and
// the business-hall relays) and the few services of the session layer they call.

#include <functional>
#include <string>
#include <string_view>

#include "gateway/admin/central_report.h"
#include "gateway/admin/gate_service_reply.h"
#include "gateway/admin/principal.h"

namespace tevo::gateway::admin {

struct AdminContext {
  AdminContext(Principal principal, store::TableSet& tableSet) : who(std::move(principal)), tables(tableSet) {}

  Principal who;
  store::TableSet& tables;
  std::string siteCode;
  bool extFtpRight = false;
  CentralExchange exchange;
  // IsYytRight: the right belongs to the business hall ("yytqx.conf").
  std::function<bool(const protocol::tagUserRightTable&)> isYytRight;
  // One line of the gate log.
  std::function<void(const std::string&)> log;
  // Writes the group-right table to its file.
  std::function<void()> saveGroupRights;
};

// The reply to send and, when not empty, the user code whose online session is then
// asked to stop (after the reply has gone).
struct AdminResult {
  ServiceReply reply;
  std::string stopUser;
};

}  // namespace tevo::gateway::admin
