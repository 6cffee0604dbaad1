#pragma once
// The gateway's requests to the central manager service "TEVO_MANAGER" on its own logged-on
// session: the device report and the two user-list queries.

#include <string>
#include <vector>

#include "gateway/central/server_session.h"

namespace tevo::gateway {

// Sends the 186-byte device record; reply gets the 230 bytes of the answer. 1 answered;
// 0 the central side sent no data; -1 failed (text in msg, kConnectMsgLen bytes).
int DoTransDeviceInfo(GateTaskSession& s, const std::string& record, std::string& reply, MsgBuf& msg);
// The user-list version: reply gets the 28 bytes (site code, version). 1; 0 no record; -1.
int DoQueryUserInfoVersionFromSvr(GateTaskSession& s, const char* siteCode, std::string& reply, MsgBuf& msg);
// The user lists: records gets each 288-byte record in the order of the reply. 0 received
// (possibly none); -1 failed.
int DoQueryUserInfoFromSvr(GateTaskSession& s, const char* siteCode, std::vector<std::string>& records,
                           MsgBuf& msg);

}  // namespace tevo::gateway
