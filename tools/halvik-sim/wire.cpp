#include "tools/halvik-sim/wire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tevo::tools::halvik {

std::uint32_t GetBe32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void PutBe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

LinkHeader DecodeHeader(const unsigned char* p) {
  LinkHeader h;
  h.pkgSize = GetBe32(p);
  h.zipFlag = static_cast<char>(p[4]);
  h.plainSize = GetBe32(p + 5);
  return h;
}

std::string EncodeHeader(const LinkHeader& h) {
  unsigned char b[kLinkHeadLen];
  PutBe32(b, h.pkgSize);
  b[4] = static_cast<unsigned char>(h.zipFlag);
  PutBe32(b + 5, h.plainSize);
  return std::string(reinterpret_cast<char*>(b), kLinkHeadLen);
}

std::string Field(std::string_view msg, std::size_t off, std::size_t w) {
  std::string out(w, ' ');
  if (off < msg.size()) {
    std::size_t n = std::min(w, msg.size() - off);
    out.replace(0, n, msg.substr(off, n));
  }
  return out;
}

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
    std::size_t step = (c >= 0x81 && c <= 0xFE && n + 1 < value.size()) ? 2 : 1;
    if (n + step > w) break;
    n += step;
  }
  std::fill(s.begin() + static_cast<std::ptrdiff_t>(off),
            s.begin() + static_cast<std::ptrdiff_t>(off + w), ' ');
  s.replace(off, n, value.substr(0, n));
}

bool CompareCode(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view v) {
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
    if (v > 1'000'000'000'000LL) return -1;
  }
  return v;
}

std::string MakeReply(std::string_view code, std::string_view request, std::string_view retCode,
                      std::string_view note, std::string_view data) {
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, code);
  PutField(m, rep::kTransId, 16, Field(request, req::kTransId, 16));
  PutField(m, rep::kClientTransId, 10, Field(request, req::kClientTransId, 10));
  PutField(m, rep::kDomain, 16, Field(request, req::kDomain, 16));
  PutField(m, rep::kName, 16, Field(request, req::kName, 16));
  PutField(m, rep::kType, 2, Field(request, req::kType, 2));
  PutField(m, rep::kRetCode, 4, retCode);
  char size[16];
  std::snprintf(size, sizeof size, "%09zu", data.size());
  PutField(m, rep::kDataSize, 9, size);
  PutField(m, rep::kSigFlag, 1, "0");
  PutField(m, rep::kNote, 52, note);
  m.append(data);
  return m;
}

}  // namespace tevo::tools::halvik
