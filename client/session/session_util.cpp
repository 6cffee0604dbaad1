// Helpers of the session code.
#include "client/session/session_util.h"

#include "protocol/link_records.h"

namespace tevo::client::session {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string out;
  if (n < 0) {
    va_end(args);
    return out;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else {
    // One byte more for the terminator that vsnprintf writes, removed again below.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string TrimRight(std::string_view text) {
  // The length 2 is given because the literal read as a C string would end at its zero byte, and
  // only blanks would be trimmed.
  const auto last = text.find_last_not_of(std::string_view(" \0", 2));
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(0, last + 1));
}

// Returns the start of the payload inside m_OutBuf, already zeroed by SetSize. The pointer is good
// only until the next SetSize on that buffer, which frees the block.
unsigned char* StartPacket(ShareClass& s, int payloadLen) {
  if (s.m_OutBuf.SetSize(protocol::TXB_LEN + payloadLen) != 1) return nullptr;
  protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(payloadLen)), s.m_OutBuf.Data());
  return s.m_OutBuf.Data() + protocol::TXB_LEN;
}

Filter FilterReply(const char* transId, const unsigned char* code, const unsigned char* replyId, bool idRule1111) {
  const std::string_view type(reinterpret_cast<const char*>(code), 2);
  if (transId == nullptr) {
    // With no id to match, the two-byte type decides by text order: "23" sorts below "40" and
    // passes, while "50" lies in between and is dropped.
    if (type == "41" || type == "61" || type == "60" || type < "40" || type >= "E0") return Filter::kAccept;
    return Filter::kDrop;
  }
  // This rule looks at the type alone, so it also works with a null replyId.
  if (idRule1111 && std::strcmp(transId, "1111") == 0) return type == "23" ? Filter::kAccept : Filter::kDrop;
  if (replyId == nullptr) return Filter::kDrop;
  // Ids are compared as 16 bytes padded with blanks, so "12" matches a reply id of "12" and 14
  // blanks. A reply id that sorts before it is dropped; one that sorts after it gives kLarger.
  unsigned char want[16];
  std::memset(want, ' ', sizeof want);
  std::memcpy(want, transId, strnlen(transId, sizeof want));
  const int order = std::memcmp(replyId, want, sizeof want);
  if (order == 0) return Filter::kAccept;
  return order < 0 ? Filter::kDrop : Filter::kLarger;
}

}  // namespace tevo::client::session
