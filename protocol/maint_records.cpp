#include "protocol/maint_records.h"

#include <cstdio>
#include <cstring>

namespace tevo::protocol {
namespace {

// Writes value blank-padded (cut) into out at [offset, offset + width).
void Put(std::string& out, int offset, int width, std::string_view value) {
  const std::size_t n = value.size() < static_cast<std::size_t>(width) ? value.size() : static_cast<std::size_t>(width);
  out.replace(static_cast<std::size_t>(offset), n, value.substr(0, n));
}

std::string TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// Text up to its terminator within width bytes.
std::string_view Bounded(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

}  // namespace

std::string MakeDeviceInfoRecord(const DeviceReport& r) {
  std::string out(kDeviceInfoRecordLen, ' ');
  Put(out, 0, 8, Bounded(r.siteCode));
  Put(out, 8, 20, Bounded(r.deviceName));
  Put(out, 28, 40, Bounded(r.text1));
  Put(out, 68, 20, Bounded(r.text2).substr(0, 16));
  Put(out, 88, 16, Bounded(r.text3));
  char number[24];
  std::snprintf(number, sizeof number, "%-16u", r.number);
  Put(out, 104, 16, number);
  return out;
}

std::string MakeFastLogonRequest(std::string_view siteCode, std::string_view gatePassword,
                                 std::string_view productId, const std::vector<std::string>& keys) {
  std::string out(kFastLogonBodyLen, ' ');
  Put(out, 0, 8, siteCode);
  Put(out, 8, 8, siteCode);
  Put(out, 16, 8, gatePassword);
  char product[16];
  std::snprintf(product, sizeof product, "%8.8s", std::string(productId).c_str());
  Put(out, 56, 8, product);
  out[71] = '4';
  char bytes[16];
  std::snprintf(bytes, sizeof bytes, "%09i", static_cast<int>(keys.size()) * kFastKeyLen);
  Put(out, 72, 9, bytes);
  out[125] = '\0';
  for (const std::string& k : keys) {
    std::string name(kFastKeyLen, ' ');
    Put(name, 0, kFastKeyLen, k);
    out += name;
  }
  return out;
}

FastLogonReply ParseFastLogonReply(const unsigned char* body) {
  FastLogonReply r;
  r.status = static_cast<char>(body[63]);
  int count = 0;
  bool digits = false;
  for (int i = 64; i < 73; ++i) {
    const char c = static_cast<char>(body[i]);
    if (c >= '0' && c <= '9') {
      count = count * 10 + (c - '0');
      digits = true;
    } else if (c != ' ') {
      count = -1;
      break;
    }
  }
  r.count = digits || count < 0 ? count : 0;
  r.message = TrimRight(Bounded(std::string_view(reinterpret_cast<const char*>(body) + 73, 53)));
  return r;
}

std::string MakeFastLogonRefusal(std::string_view text) {
  std::string out(kFastLogonBodyLen, ' ');
  out[32] = '\0';
  out[63] = 'F';
  std::string shown(text);
  if (shown.size() >= static_cast<std::size_t>(kFastRefusalTextMax)) shown = shown.substr(0, 48) + "...";
  Put(out, 73, 53, shown);
  return out;
}

std::string MakeBlockSizeMessage(int blockSize) {
  std::string out(kFastLogonBodyLen, ' ');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09i", blockSize);
  Put(out, 56, 9, digits);
  return out;
}

FastVersionEntry ParseFastVersionEntry(const unsigned char* entry) {
  const auto* p = reinterpret_cast<const char*>(entry);
  return FastVersionEntry{TrimRight(std::string_view(p, 16)), TrimRight(std::string_view(p + 16, 16))};
}

}  // namespace tevo::protocol
