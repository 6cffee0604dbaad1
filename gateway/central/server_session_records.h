#pragma once
// Records of the server session: the logon request (also the layout of the logoff
// request) and the logon reply, each a C structure with the table that converts it from
// or to its 126-byte wire form.

#include <cstddef>

#include "protocol/comfmt.h"
#include "protocol/comfmt_layout.h"
#include "protocol/link_records.h"

namespace tevo::gateway {

inline constexpr int kFixedBodyLen = 126;  // body after the 2-character code
inline constexpr int kFixedDataLen = 128;  // code and body

// Body of "10" / "14" (logon) and "12" / "16" (logoff).
struct LogonRequest {
  char CertId[9];
  char UserCode[9];
  char GatePassword[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ProductInfo[71];
};
inline constexpr protocol::struct_comfmt comfmt_LogonReq[] = {
    protocol::OutText(8),  protocol::OutText(8),  protocol::OutText(8),
    protocol::OutText(16), protocol::OutText(16), protocol::OutText(70), protocol::kEnd};
TEVO_COMFMT_RECORD(LogonRequest, comfmt_LogonReq, 126);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 0, CertId);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 1, UserCode);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 2, GatePassword);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 3, ServiceDomain);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 4, ServiceName);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 5, ProductInfo);

// Body of "11" / "15".
struct LogonReply {
  char Spare1[17];
  char Spare2[17];
  char SpareFlag;
  char UserFlag[9];
  char UserField1[9];
  char UserField2[9];
  char UserField3[7];
  char Status;  // 'S' logged on
  char Message[63];
};
inline constexpr protocol::struct_comfmt comfmt_LogonRpy[] = {
    protocol::InText(16), protocol::InText(16), protocol::InChar(),
    protocol::InText(8),  protocol::InText(8),  protocol::InText(8),
    protocol::InText(6),  protocol::InChar(),   protocol::InText(62), protocol::kEnd};
inline constexpr auto comfmt_LogonRpyOut = protocol::layout::Mirror(comfmt_LogonRpy);
TEVO_COMFMT_RECORD(LogonReply, comfmt_LogonRpy, 126);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 0, Spare1);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 1, Spare2);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 2, SpareFlag);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 3, UserFlag);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 4, UserField1);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 5, UserField2);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 6, UserField3);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 7, Status);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 8, Message);

}  // namespace tevo::gateway
