/*
 * Converts between the bytes on the link and the values the handlers work with: link headers,
 * fixed-width text fields, codes, decimal numbers and reply heads. Field and PutField are the base
 * for reading and writing fields, and both cope with a message shorter than the field's end.
 * MakeReply puts the data behind the head that MakeReplyHead builds from the request.
 */
#include "tools/halvik-sim/wire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tevo::tools::halvik {

LinkHeader DecodeHeader(const unsigned char* p) {
  protocol::PacketHeader ph = protocol::DecodeCentralHeader(p);
  return LinkHeader{ph.PkgSize, ph.ZipFlag, ph.PlainSize};
}

std::string EncodeHeader(const LinkHeader& h) {
  protocol::PacketHeader ph;
  ph.PkgSize = h.pkgSize;
  ph.ZipFlag = h.zipFlag;
  ph.PlainSize = h.plainSize;
  unsigned char b[kLinkHeadLen];
  protocol::EncodeCentralHeader(ph, b);
  // The explicit length keeps any zero bytes of the header in the string.
  return std::string(reinterpret_cast<char*>(b), kLinkHeadLen);
}

std::string Field(std::string_view msg, std::size_t off, std::size_t w) {
  std::string out(w, ' ');
  // Whatever part of the field the message holds is copied over the blanks: width 4 at offset 3 of
  // "ABCDE" gives "DE" and two blanks.
  if (off < msg.size()) {
    std::size_t n = std::min(w, msg.size() - off);
    out.replace(0, n, msg.substr(off, n));
  }
  return out;
}

// Zero bytes are stripped at both ends as well as blanks and tabs; those inside the text stay.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimmedField(std::string_view msg, std::size_t off, std::size_t w) {
  return Trim(Field(msg, off, w));
}

void PutField(std::string& s, std::size_t off, std::size_t w, std::string_view value) {
  if (s.size() < off + w) s.resize(off + w, ' ');
  std::size_t n = 0;
  while (n < value.size() && n < w) {
    auto c = static_cast<unsigned char>(value[n]);
    // A byte from 0x81 to 0xFE with another after it counts as a two-byte character. Two such
    // characters in a field of width 3 leave n at 2, and the third byte becomes a blank.
    std::size_t step = (c >= 0x81 && c <= 0xFE && n + 1 < value.size()) ? 2 : 1;
    if (n + step > w) break;
    n += step;
  }
  // Blanking the whole field first removes what a longer earlier value would leave behind.
  std::fill(s.begin() + static_cast<std::ptrdiff_t>(off),
            s.begin() + static_cast<std::ptrdiff_t>(off + w), ' ');
  s.replace(off, n, value.substr(0, n));
}

bool CompareCode(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view v) {
    // "ab" equals "AB" followed by blanks, and a ninth character makes no difference.
    std::string s(v.substr(0, std::min<std::size_t>(v.size(), 8)));
    s.resize(8, ' ');
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  return norm(a) == norm(b);
}

long long DigitsValue(std::string_view s) {
  if (s.empty()) return -1;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // The cap keeps v far from overflow however long the text is; 1'000'000'000'000 itself still
    // passes.
    if (v > 1'000'000'000'000LL) return -1;
  }
  return v;
}

std::string MakeReply(std::string_view code, std::string_view request, std::string_view retCode,
                      std::string_view note, std::string_view data) {
  std::string m = MakeReplyHead(code, request, retCode, note, data.size());
  m.append(data);
  return m;
}

std::string MakeReplyHead(std::string_view code, std::string_view request, std::string_view retCode,
                          std::string_view note, std::size_t dataSize) {
  // Padding to the full head length lets the unpacking read a whole head even from a short
  // request.
  std::string in = Field(request, 0, kMsgHeadLen);
  protocol::RequestHead rq =
      protocol::UnpackRequestHead(reinterpret_cast<const unsigned char*>(in.data()) + 2);
  protocol::ReplyHead rp{};
  protocol::SetField(rp.TransId, protocol::FieldText(rq.TransId));
  protocol::SetField(rp.ClientTransId, protocol::FieldText(rq.ClientTransId));
  protocol::SetField(rp.ServiceDomain, protocol::FieldText(rq.ServiceDomain));
  protocol::SetField(rp.ServiceName, protocol::FieldText(rq.ServiceName));
  protocol::SetField(rp.ServiceType, protocol::FieldText(rq.ServiceType));
  protocol::SetField(rp.RETCODE, retCode);
  char size[16];
  // Nine digits with leading zeros: 1234 bytes of data are announced as "000001234".
  std::snprintf(size, sizeof size, "%09zu", dataSize);
  protocol::SetField(rp.DataSize, size);
  rp.SigFlag = '0';
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, code);
  protocol::PackReplyHead(rp, reinterpret_cast<unsigned char*>(m.data()) + 2);
  PutField(m, rep::kNote, 52, note);  // cut whole characters only
  return m;
}

}  // namespace tevo::tools::halvik
