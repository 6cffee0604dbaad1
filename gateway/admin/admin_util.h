#pragma once
// Small helpers of the management services: trimmed and padded field texts, the checks
// on a new code, refusals and the record conversions.

#include <span>
#include <string>
#include <string_view>

#include "gateway/admin/admin_texts.h"
#include "gateway/admin/gate_service_reply.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway::admin {

// A NUL-terminated field as text (at most N-1 bytes).
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
  std::size_t n = 0;
  while (n + 1 < N && field[n] != '\0') ++n;
  return {field, n};
}

// Blanks and tabs removed at both ends.
std::string_view TrimView(std::string_view s);
// "%-8s" of the first 8 bytes: the 8 characters as sent.
std::string Pad8(std::string_view s);
// CompareCode equality.
bool SameCode(std::string_view a, std::string_view b);

// How a new code fails: kOk, contains a GBK double-byte character, or is no code at all
// (empty, inner blanks, control bytes or a byte above 0x7E that is not part of one).
enum class CodeCheck { kOk, kChinese, kInvalid };
CodeCheck CheckNewCode(std::string_view code);

ServiceReply Refuse(protocol::Reply reply);
ServiceReply Refuse(const text::RefusalText& row);
ServiceReply Refuse(std::string_view code, std::string_view note);
ServiceReply Ok();

// Converts the first wire bytes of data with table into out; false when data is shorter
// than wireLen.
bool FromWire(void* out, std::span<const unsigned char> data, std::size_t at, std::size_t wireLen,
              const protocol::struct_comfmt* table);
// Appends the wire form (wireLen bytes) of record to out.
void AppendWire(std::vector<unsigned char>& out, const void* record, std::size_t wireLen,
                const protocol::struct_comfmt* table);

}  // namespace tevo::gateway::admin
