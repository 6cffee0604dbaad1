#pragma once
// Who may call the administration services: the gates on the principal that an "E6"
// request under "GATE_MANAGER    " passes before its service (ONLINE, GROUP_MANAGER,
// OPERATOR_MANAGER) handles it. Refusals are answered with message type "E7".

#include <span>

#include "gateway/admin/principal.h"
#include "gateway/admin/rights_check.h"
#include "protocol/admin_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

// Offset and width of the group code (GroupId of TevoGroupRequest) in a GROUP_MANAGER
// request body ("00" to "09").
inline constexpr std::size_t kGroupRequestGroupIdOffset =
    protocol::layout::Place(protocol::comfmt_GroupReq, 2).wireOffset;
inline constexpr std::size_t kGroupIdLen = protocol::layout::Place(protocol::comfmt_GroupReq, 2).wireWidth;

// Allowed (the service goes on and makes its own further checks) or refused with the
// "E7" reply to send. body is the request data after the message head; a group leader's
// GROUP_MANAGER operations on one group read its group code there.
RightVerdict CheckAdminServiceRight(const Principal& who, const protocol::RequestHead& head,
                                    std::span<const unsigned char> body, bool extFtpRight);

}  // namespace tevo::gateway::admin
