#pragma once
// The login exchange of a new connection on the gate or administration port: the
// challenge, the password check of operators, group leaders, the gateway administrator and
// service programs, the session key, and the login reply packets ("E1" / "E9").

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/service/session_record.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {

inline constexpr int kChallengeBytes = 8;
inline constexpr int kChallengeLen = 16;  // lowercase hexadecimal on the wire
inline constexpr int kHexDigestLen = 32;
inline constexpr std::size_t kLoginErrorCap = 250;
// The whole login packet must have come this long after the challenge went out.
inline constexpr int kLoginReadSeconds = 30;

// The 32 lowercase hexadecimal digits of the digest (hash algorithm 1) of bytes; empty when
// the digest fails.
std::string HexDigest(std::string_view bytes);

// The 16 key bytes: digest of answer (32), UserId as received (8), challenge (16) and H1
// (32) as one text. false when the digest fails.
bool DeriveSessionKey(std::string_view answer, std::string_view userIdRaw,
                      std::string_view challenge, std::string_view h1, protocol::SessionKey& key);

// Check client password: runs the whole exchange on the blocking socket of a new session
// (kind preset to 2 on the administration port, else 0). 1 with kind, user and group code,
// product id, version, service domain and name and the session key filled; 0 with the
// reason in err (may be empty).
int CheckClientPassword(GateSession& s, char (&err)[kLoginErrorCap]);

// Sends the login reply packet (145 bytes before enciphering, enciphered with the session
// key). 1 sent, 0 not.
int SendLoginPacket(GateSession& s, const protocol::MsgType& type, const protocol::LoginReply& reply);

}  // namespace tevo::gateway
