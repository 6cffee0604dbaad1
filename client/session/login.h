#pragma once
// The pieces of the login exchange, apart so that they can be checked one by one.

#include <string>
#include <string_view>

#include "tobrin/share_class.h"

namespace tevo::client::session {

// The first 8 characters of the trimmed text, blank-padded to 8 ("%-8s").
std::string Field8(std::string_view text);

// The 32 lower-case hexadecimal characters of the digest of bytes.
std::string HexDigest(std::string_view bytes);

// The answer to the challenge: the digest of (H followed by the challenge), where H is
// the digest of the 8-character password field P.
struct LoginProof {
  std::string passwordDigest;  // H
  std::string answer;          // R
  std::string keyMaterial;     // R, U, C, H
};
LoginProof MakeLoginProof(std::string_view user8, std::string_view password8, std::string_view challenge);

// Writes the clear login packet (145 bytes) into m_OutBuf: header, "E0", user id,
// answer, product id and version. 1, or 0 when the buffer cannot be sized.
int BuildLoginPacket(ShareClass& s, std::string_view user8, std::string_view answer);

// Writes the log-off packet ("12", the user id in the second field) into m_OutBuf.
int BuildLogoffPacket(ShareClass& s);

}  // namespace tevo::client::session
