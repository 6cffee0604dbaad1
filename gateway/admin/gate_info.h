#pragma once
// Gate information (OPERATOR_MANAGER "18", 9 bytes) and extended gate information
// (OPERATOR_MANAGER "19", 47 bytes): what a client learns about the gateway it is
// connected to. Both are open to every principal and take no request data.

#include <span>
#include <string>

#include "gateway/admin/gate_service_reply.h"
#include "gateway/common/gate_config.h"
#include "protocol/admin_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

using protocol::comfmt_GateInfoEx;
using protocol::comfmt_GateInfoExOut;
using protocol::tagGateInfoExReply;

inline constexpr std::size_t kGateInfoLen = 9;
inline constexpr std::size_t kGateInfoExLen = protocol::kGateInfoExLen;

// The installed version: registry value "ZUDE0001" of the gateway's key, "0.00.00" when
// it is missing, empty or unreadable.
std::string GateVersion();

// '1' when the certificate's authority text, taken to its first 40 characters, is 16
// characters or longer (the certificate that start-up pairs with "root.der"), else '0'.
char CertGenerationFlag(const std::string& authorityText);

// "18": the 9-byte body (version, network type digit). config is the gateway's record
// read at start-up (NetType). Request data, if any, is not looked at.
ServiceReply GateInformation(const protocol::RequestHead& head,
                             std::span<const unsigned char> body, const GateConfig& config);

// "19": the 47-byte body. The device is [Default] device of "localpub/cdip.conf" under
// GatePath; its certificate "%s\ssl\%s\signcert.der" gives the last valid day and the
// generation flag. An empty device name refuses with E008 "取默认加密设备失败!", an
// unreadable certificate with E008 "获取证书信息失败!".
ServiceReply ExtGateInformation(const protocol::RequestHead& head,
                                std::span<const unsigned char> body, const GateConfig& config);

}  // namespace tevo::gateway::admin
