#pragma once
// Records of the server session: the logon request (also the layout of the logoff
// request) and the logon reply, as the protocol layer defines them.

#include "protocol/central_records.h"

namespace tevo::gateway {

using protocol::comfmt_LogonReq;
using protocol::comfmt_LogonRpy;
using protocol::comfmt_LogonRpyOut;
using protocol::kFixedBodyLen;
using protocol::kFixedDataLen;
using protocol::LogonReply;
using protocol::LogonRequest;

}  // namespace tevo::gateway
