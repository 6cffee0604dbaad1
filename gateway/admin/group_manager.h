#pragma once
// GROUP_MANAGER: the administrator's administration of the site's groups, their service
// rights and file rights, and a group leader's work on its own group. The gates on the
// principal (admin_gate.h) have run before; every change is reported to the central side
// first and made in the in-memory tables only when it is accepted.

#include <span>
#include <string_view>

#include "gateway/admin/admin_context.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

AdminResult GroupManager(const AdminContext& ctx, const protocol::RequestHead& head,
                         std::span<const unsigned char> body);

// The silent group file-right removal of a group deletion: every file right of the group
// and every file right of each of its operators; no report, no reply.
void RemoveGroupFileRights(store::TableSet& tables, std::string_view groupCode);

}  // namespace tevo::gateway::admin
