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

// Extended gate information reply: version, network type digit, the certificate's last
// valid day and today ("%04d%02d%02d", local time), the default crypto device, the
// certificate generation flag and ExtFtpRight.
struct tagGateInfoExReply {
  char GateVersion[9];
  char NetType;
  char CertEndDate[9];
  char CurrentDate[9];
  char DeviceName[21];
  char CertGeneration;
  char ExtFtpRight;
};
inline constexpr protocol::struct_comfmt comfmt_GateInfoEx[] = {
    protocol::InText(8),  protocol::InChar(), protocol::InText(8), protocol::InText(8),
    protocol::InText(20), protocol::InChar(), protocol::InChar(),  protocol::kEnd};
inline constexpr auto comfmt_GateInfoExOut = protocol::layout::Mirror(comfmt_GateInfoEx);
TEVO_COMFMT_RECORD(tagGateInfoExReply, comfmt_GateInfoEx, 47);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 0, GateVersion);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 1, NetType);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 2, CertEndDate);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 3, CurrentDate);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 4, DeviceName);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 5, CertGeneration);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 6, ExtFtpRight);

inline constexpr std::size_t kGateInfoLen = 9;
inline constexpr std::size_t kGateInfoExLen = 47;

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
