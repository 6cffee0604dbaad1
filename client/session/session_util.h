#pragma once
// Small helpers of the session code: formatted texts, the result pair of an operation,
// the packet header of m_OutBuf and the 16-byte comparison of transaction ids.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/packet_header.h"
#include "tobrin/share_class.h"

namespace tevo::client::session {

// printf into a string.
// The formats are the texts tables' (some chosen at run time), so they are not checked here.
std::string Format(const char* format, ...);

// Sets the result code and the error text of the last operation; returns 0.
inline int Fail(ShareClass& s, const char* code, std::string message) {
  s.m_strResultCode = code;
  s.m_strErrMsg = std::move(message);
  return 0;
}

// Blanks and tabs removed at both ends.
std::string Trim(std::string_view text);
// Trailing blanks (and NULs) removed.
std::string TrimRight(std::string_view text);

// Sizes m_OutBuf for a clear payload of payloadLen bytes and writes its header (PkgSize =
// PlainSize = payloadLen, ZipFlag '0', PkgTag blank). The payload pointer, or null when
// the buffer cannot be sized.
unsigned char* StartPacket(ShareClass& s, int payloadLen);

// The reply's message type and the transaction-id filter: the result of comparing the
// 16 bytes of the wanted id with the reply's (payload bytes 2-17).
enum class Filter { kAccept, kDrop, kLarger };
// The filter of the first Receive form: transId null, "1111" or an id. code is the
// reply's two-character type, replyId its 16 bytes (null when the payload is shorter).
Filter FilterReply(const char* transId, const unsigned char* code, const unsigned char* replyId, bool idRule1111);

}  // namespace tevo::client::session
