#pragma once
// The reply of a local information service (gate information, mailbox list, online users):
// either a list reply, "E7" with RETCODE "0000", an empty note, SigFlag '0' and the data
// with DataSize its length, or a refusal, "E7" with a code and a note and no data.

#include <string>
#include <vector>

#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway::admin {

struct ServiceReply {
  std::string retCode = "0000";
  std::string note;
  std::vector<unsigned char> data;  // the list reply's body; empty for a refusal
  protocol::MsgType type = protocol::msgtype::kLocalReply;  // "E7", or "F1" for some lists
  bool blankTransId = false;        // the reply head leaves TransId blank
  bool blankClientTransId = false;  // and ClientTransId

  bool ok() const { return retCode == "0000"; }
};

// A refusal with the row of the reply-code table.
ServiceReply RefusedReply(protocol::Reply reply);
// A list reply carrying data.
ServiceReply ListReply(std::vector<unsigned char> data);

// The clear "E7" packet of the reply on the request's head, put in out (the session's
// buffer to the client, sent enciphered by protocol::SendClientPacket). 1, or 0 when the
// data does not fit a packet (logged) or the buffer cannot hold it.
int BuildServiceReply(protocol::DiriBuf& out, const protocol::RequestHead& request,
                      const ServiceReply& reply);

}  // namespace tevo::gateway::admin
