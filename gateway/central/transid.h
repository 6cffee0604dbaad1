#pragma once
// Transaction ids: the "22" request for ids issued by the central side, the request head
// the gateway fills with a granted id for a request of its own, the "23" error reply a
// client gets when its request for ids cannot be served, and the map of a multi-server
// client session from transaction ids to the server that issued them.

#include <openssl/ssl.h>

#include <string>
#include <string_view>
#include <vector>

#include "gateway/central/relay_sign.h"
#include "gateway/central/server_session.h"
#include "gateway/common/message_buffer.h"
#include "protocol/diri_buf.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {

inline constexpr int kTransIdMsgLen = static_cast<int>(kMsgBufLen);  // message buffer of the routines below
inline constexpr int kTransIdReplyPacketLen = 145;

// Asks the server on ssl for one id for the service (userFlag of the server session,
// domain normally "HALVIK"). 1 with *reply filled; 0 with the reason in msg.
int RequestTransId(SSL* ssl, const char* userFlag, protocol::tagClientTransIdReply* reply,
                   const char* type, const char* service, const char* domain, MsgBuf& msg);

// What the session form of BuildRequestHead reads of a client session.
struct TransIdSession {
  SSL* ssl = nullptr;
  const char* UserFlag = "";
  const char* siteCode = "";
  const char* userCode = "";
};

// Fills head with a fresh id for the service: ClientTransId "1000000001", domain
// "HALVIK", UserId the site code, OperatorId the user code, DataSize "000000000",
// SigFlag the id's security type. 1, or 0 (msg holds the reason).
int BuildRequestHead(const TransIdSession& session, const char* service, const char* type,
                     protocol::RequestHead* head, MsgBuf& msg);
// The same on the gateway's own logon: UserId and OperatorId the site code, ClientTransId
// "00000000".
int BuildRequestHead(SSL* ssl, const GateLogonReply& logon, const char* service,
                     const char* type, protocol::RequestHead* head, MsgBuf& msg);

// The reply record of TransIdErrorReply: UserFlag of the request, retCode, Count "0000",
// Message = the first 10 characters of the request's Spare and text (83 characters or
// more: the first 79 and "...").
protocol::tagClientTransIdReply MakeTransIdError(const protocol::TransIdRequest& request,
                                                 const char* retCode, const char* text);

// Logs "GetTransId Error:%s" and, when toClient is given, sends the 145-byte reply
// (message type `code`) through send. Always 0.
int TransIdErrorReply(protocol::DiriBuf* toClient, const ClientSend& send, const char* code,
                      const protocol::TransIdRequest& request, const char* retCode,
                      const char* text);

// The map key of a transaction id: the 32 lowercase hexadecimal digits of the digest of
// its first 4 characters. Empty when the digest fails.
std::string TransIdKey(std::string_view transId);

// Transaction id -> server id of a multi-server session; entries are only added, once per
// key. Owned by the session thread.
class TransIdMap {
 public:
  // Adds {key of transId, serverId} unless the key is there. True when added.
  bool Add(std::string_view transId, std::string_view serverId);
  // The server id recorded for the id's key, or nullptr.
  const char* Find(std::string_view transId) const;
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    std::string key;
    char serverId[11];
  };
  std::vector<Entry> entries_;
};

}  // namespace tevo::gateway
