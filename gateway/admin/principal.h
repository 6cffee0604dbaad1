#pragma once
// Who is asking: the principal of a client session as the rights checks need it, and
// what the checks read besides the request.

#include <string>

#include "gateway/store/record_tables.h"

namespace tevo::gateway::admin {

// The session kind fixed at login (the session record's kind).
enum class UserKind : int {
  kOperator = 0,
  kGroupLeader = 1,
  kAdministrator = 2,
  kService = 3,
  kFastTransfer = 4,
};

// The session's principal, copied from its record: kind, user code (operator code, group
// code or the administrator's code, at most 8 characters as logged in) and group code
// (an operator's group, a group leader's own code; the checks look an operator's group up
// in the operator table and do not rely on this copy).
struct Principal {
  UserKind kind = UserKind::kOperator;
  std::string userCode;
  std::string groupCode;
};

// The tables the checks read (as they are at the moment of the request) and whether the
// extended file rights are on (configuration value ExtFtpRight is '1').
struct RightsContext {
  const store::TableSet& tables;
  bool extFtpRight = false;
};

}  // namespace tevo::gateway::admin
