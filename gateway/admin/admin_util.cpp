#include "gateway/admin/admin_util.h"

#include "gateway/admin/file_pattern.h"
#include "gateway/common/gate_util.h"
#include "protocol/comfmt.h"

namespace tevo::gateway::admin {

std::string_view TrimView(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Pad8(std::string_view s) {
  std::string out(s.substr(0, 8));
  out.resize(8, ' ');
  return out;
}

bool SameCode(std::string_view a, std::string_view b) { return CompareCode(a, b) == 0; }

CodeCheck CheckNewCode(std::string_view code) {
  const auto end = code.find_last_not_of(' ');
  const std::string_view c = end == std::string_view::npos ? std::string_view{} : code.substr(0, end + 1);
  bool chinese = false, invalid = c.empty();
  for (std::size_t i = 0; i < c.size();) {
    const std::size_t n = GbkCharLen(c, i);
    const auto b = static_cast<unsigned char>(c[i]);
    if (n == 2) chinese = true;
    else if (b <= 0x20 || b >= 0x7F) invalid = true;
    i += n;
  }
  if (chinese) return CodeCheck::kChinese;
  return invalid ? CodeCheck::kInvalid : CodeCheck::kOk;
}

ServiceReply Refuse(protocol::Reply reply) { return RefusedReply(reply); }

ServiceReply Refuse(const text::RefusalText& row) { return Refuse(row.code, row.note); }

ServiceReply Refuse(std::string_view code, std::string_view note) {
  ServiceReply r;
  r.retCode = std::string(code);
  r.note = std::string(note);
  return r;
}

ServiceReply Ok() { return ServiceReply{}; }

bool FromWire(void* out, std::span<const unsigned char> data, std::size_t at, std::size_t wireLen,
              const protocol::struct_comfmt* table) {
  if (data.size() < at + wireLen) return false;
  protocol::Convert(out, data.data() + at, table);
  return true;
}

void AppendWire(std::vector<unsigned char>& out, const void* record, std::size_t wireLen,
                const protocol::struct_comfmt* table) {
  const std::size_t at = out.size();
  out.resize(at + wireLen, ' ');
  protocol::Convert(out.data() + at, record, table);
}

}  // namespace tevo::gateway::admin
