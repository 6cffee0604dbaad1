// Digests, session keys and random texts of a session, and the requests this library
// answers itself.
#include <cstring>
#include <ctime>
#include <random>

#include "client/requests/request_core.h"
#include "client/session/login.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "platform/crypto/asip.h"
#include "protocol/admin_records.h"
#include "protocol/packet_header.h"

namespace tevo::client {

namespace text = session::text;

namespace {
// Fills caller-supplied buffers with digests, keys and random texts, and gives access to the check
// records of the current reply. The buffer functions return 1 on success and 0 for null arguments,
// and they take no buffer size, so the caller must provide enough room. QueryMx sends nothing: it
// marks the reply in m_InBuf as the kMxList family and returns the address of its data. GetMxInfo
// then accepts only that address and family.
constexpr int kMxOffset = protocol::TXB_LEN + protocol::MSGHEAD_LEN;  // the reply's data
constexpr int kCheckRecord = 68;
}  // namespace

int ShareClass::DoHash(const unsigned char* bytes, int length, char* out) {
  // Null bytes are accepted with length 0, which gives the digest of empty input.
  if (out == nullptr || length < 0 || (bytes == nullptr && length > 0)) return 0;
  const std::string hex = session::HexDigest(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  if (hex.empty()) return 0;
  std::memcpy(out, hex.c_str(), hex.size() + 1);
  return 1;
}

int ShareClass::CreateKey(const char* text, unsigned char* key) {
  if (text == nullptr || key == nullptr) return 0;
  // The key is raw bytes without a terminator and needs room for kHash1Len of them.
  int len = crypto::kHash1Len;
  return crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(text),
                           static_cast<int>(std::strlen(text)), key, &len) == 1 ? 1 : 0;
}

int ShareClass::DoRand(int /*ignored*/, char* out) {
  if (out == nullptr) return 0;
  unsigned char bytes[8];
  if (crypto::ASIP_GenRandData(bytes, sizeof bytes) != 1) return 0;
  // Bytes 0a and ff become "0aff". Each terminator is overwritten by the next pair, so out needs
  // 16 + 1 bytes.
  for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return 1;
}

int ShareClass::GetRand(int length, char* out) {
  if (out == nullptr) return 0;
  if (length <= 0) {
    out[0] = '\0';
    return 1;
  }
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  // The width only pads: 123456 with length 12 gives "000000123456". With length 4 all six digits
  // are formatted and the copy keeps "1234".
  const std::string digits = session::Format("%0*u", length, static_cast<unsigned>(generator()));
  std::memcpy(out, digits.data(), static_cast<std::size_t>(length));
  out[length] = '\0';
  return 1;
}

int ShareClass::GetHash(const char* source, char* out) {
  if (source == nullptr || out == nullptr) return 0;
  // Takes bytes 4 to 11 and adds no terminator: "0123456789abcdef" gives "456789ab". The source
  // must have at least 12 bytes.
  std::memcpy(out, source + 4, 8);
  return 1;
}

int ShareClass::QueryAcc() { return 1; }

int ShareClass::DoCheckRequest() { return 1; }

int ShareClass::OutMoney() { return 0; }

ListHandle ShareClass::QueryMx(tagClientReqCheck* /*query*/, int* /*count*/) {
  DoCheckRequest();
  if (!m_bLogin || m_InBuf.Data() == nullptr) return 0;
  SetCurrentList(requests::kMxList);
  // Points past the heads, unlike MakeHandle, so HandleValid would not accept this handle.
  return reinterpret_cast<ListHandle>(m_InBuf.Data() + kMxOffset);
}

int ShareClass::GetMxInfo(ListHandle handle, int index, tagCheckData* out) {
  if (out == nullptr || m_InBuf.Data() == nullptr || CurrentListFamily() != requests::kMxList ||
      handle != reinterpret_cast<ListHandle>(m_InBuf.Data() + kMxOffset)) {
    return -1;
  }
  const requests::ReplyData data = requests::CurrentReplyData(*this);
  if (index < 0 || index >= data.length / kCheckRecord) return -1;
  protocol::Convert(out, data.bytes + static_cast<std::ptrdiff_t>(index) * kCheckRecord, protocol::comfmt_CheckData);
  return index;
}

}  // namespace tevo::client
