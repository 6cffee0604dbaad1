#include "gateway/service/login_check.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "gateway/service/gate_globals.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/session_texts.h"
#include "platform/crypto/asip.h"
#include "protocol/byte_stream.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/packet_sender.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
using protocol::TXB_LEN;

using Clock = std::chrono::steady_clock;

constexpr int kLoginBody = protocol::MSGHEAD_LEN;  // type and 126-byte login record

// A full-width field equal to value padded with spaces.
bool FieldEquals(const char* field, std::size_t width, std::string_view value) {
  // NULs in the field count as spaces, so a field holding "AB" and then NULs equals the value
  // "AB". Characters of value beyond width are not looked at.
  for (std::size_t i = 0; i < width; ++i) {
    const char a = field[i] == '\0' ? ' ' : field[i];
    const char b = i < value.size() ? value[i] : ' ';
    if (a != b) return false;
  }
  return true;
}

void SetError(char (&err)[kLoginErrorCap], const char* message) {
  std::snprintf(err, sizeof err, "%s", message);
}

// Receives exactly n bytes on the blocking socket into buf before the deadline; false on
// 0, an error or the deadline.
bool RecvExact(platform::net::Socket& sock, unsigned char* buf, int n, Clock::time_point deadline) {
  int got = 0;
  while (got < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || platform::net::WaitReadable(sock.fd(), static_cast<int>(left)) <= 0) {
      WriteGateLog(text::kLoginReadTimeout, kLoginReadSeconds, got, n);
      return false;
    }
    const int r = sock.Recv(buf + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

bool SendAll(platform::net::Socket& sock, const char* data, int n) {
  int sent = 0;
  while (sent < n) {
    const int r = sock.Send(data + sent, n - sent);
    if (r <= 0) return false;
    sent += r;
  }
  return true;
}

// The login packet whole into s.link.fromClient, within the login read time-out; false
// when the connection fails, the time is up or the header announces anything but the
// login packet's size (refused at once, before any of its body is read).
bool ReceiveLoginPacket(GateSession& s) {
  const auto deadline = Clock::now() + std::chrono::seconds(kLoginReadSeconds);
  unsigned char head[TXB_LEN];
  if (!RecvExact(s.sock, head, TXB_LEN, deadline)) return false;
  const protocol::PacketHeader h = protocol::DecodePacketHeader(head);
  if (h.PkgSize != static_cast<std::uint32_t>(kLoginBody) || h.PlainSize != h.PkgSize) {
    WriteGateLog(text::kShortLogin, h.PkgSize);
    return false;
  }
  constexpr int kTotal = TXB_LEN + kLoginBody;
  unsigned char packet[kTotal];
  std::memcpy(packet, head, TXB_LEN);
  if (!RecvExact(s.sock, packet + TXB_LEN, kLoginBody, deadline)) return false;
  return s.link.fromClient.SetSize(kTotal) == kTotal && s.link.fromClient.MemcpyToDiri(0, packet, kTotal) == kTotal;
}

// answer == hex digest of (h1 followed by the challenge), on 32 characters.
bool AnswerMatches(std::string_view answerRaw, std::string_view h1, std::string_view challenge) {
  // HexDigest returns an empty string on failure. The length tests turn that into a mismatch and
  // also keep memcmp from reading past a short answer.
  const std::string want = HexDigest(std::string(h1).append(challenge));
  return want.size() == kHexDigestLen && answerRaw.size() >= kHexDigestLen &&
         std::memcmp(want.data(), answerRaw.data(), kHexDigestLen) == 0;
}

// The service right of a service login: a right of the user with flag 'S' for the domain
// (or "*ALL") and name.
bool HasServiceRight(const GateSession& s) {
  // Reads UserId, serviceDomain and serviceName from the session, so the caller must fill them
  // first.
  if (s.tables == nullptr) return false;
  const auto right = s.tables->records.userRights.FindFirst([&](const store::USERRIGHTTABLE& r) {
    return CompareCode(r.OperatorId, s.UserId) == 0 &&
           (FieldEquals(r.ServiceDomain, 16, std::string_view(s.serviceDomain, 16)) ||
            FieldEquals(r.ServiceDomain, 16, text::kAllDomains)) &&
           FieldEquals(r.ServiceName, 16, std::string_view(s.serviceName, 16)) && r.RightKind == 'S';
  });
  return right != nullptr;
}

}  // namespace

std::string HexDigest(std::string_view bytes) {
  unsigned char digest[crypto::kHash1Len];
  // In: the room in digest; out: the length written. Any length other than the expected one counts
  // as a failure.
  int len = sizeof digest;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), digest, &len) != 1 ||
      len != crypto::kHash1Len)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // High half first: the byte 0x3f becomes "3f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool DeriveSessionKey(std::string_view answer, std::string_view userIdRaw,
                      std::string_view challenge, std::string_view h1, protocol::SessionKey& key) {
  // The text is 32 + 8 + 16 + 32 = 88 bytes when every part has full length. The user code goes in
  // as received, with its padding; a trimmed code would give a different key.
  std::string material;
  material.append(answer.substr(0, kHexDigestLen))
      .append(userIdRaw.substr(0, 8))
      .append(challenge.substr(0, kChallengeLen))
      .append(h1.substr(0, kHexDigestLen));
  int len = static_cast<int>(key.size());
  return crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(material.data()),
                           static_cast<int>(material.size()), key.data(), &len) == 1 &&
         len == protocol::kSessionKeyLen;
}

int CheckClientPassword(GateSession& s, char (&err)[kLoginErrorCap]) {
  err[0] = '\0';
  // 1. The challenge: fresh random bytes, never a reused or predictable value.
  unsigned char random[kChallengeBytes];
  if (crypto::ASIP_GenRandData(random, kChallengeBytes) != 1) {
    WriteGateLog("%s", text::kNoChallenge);
    return 0;
  }
  char challenge[kChallengeLen + 1];
  for (int i = 0; i < kChallengeBytes; ++i) std::snprintf(challenge + 2 * i, 3, "%02x", random[i]);
  explicit_bzero(random, sizeof random);
  if (!SendAll(s.sock, challenge, kChallengeLen)) return 0;

  // 2-3. The login packet, in clear.
  if (!ReceiveLoginPacket(s)) return 0;
  unsigned char body[kLoginBody];
  if (s.link.fromClient.DiriToMemcpy(body, TXB_LEN, kLoginBody) != kLoginBody) return 0;
  const protocol::MsgType type = protocol::MsgType::At(body);
  protocol::LoginRequest req{};
  protocol::Convert(&req, body + protocol::kMsgTypeLen, protocol::comfmt_LoginReqIn);
  const std::string_view userIdRaw(req.UserId, sizeof req.UserId - 1);
  const std::string_view answer(req.Answer, sizeof req.Answer - 1);
  protocol::LoginData login{};
  protocol::Convert(&login, req.LoginData, protocol::comfmt_LoginDataIn);
  char user[9];
  protocol::SetField(user, userIdRaw);
  CutTrailingSpaces(user);
  const std::string_view product(login.ProductId, sizeof login.ProductId - 1);
  const std::string_view version(login.Version, sizeof login.Version - 1);

  // 4. The gateway administrator, on the administration port.
  if (s.kind == kKindAdministrator) {
    if (type != protocol::msgtype::kLogin) {
      SetError(err, text::kBadMsgType);
      WriteGateLog("%s", text::kBadMsgTypeLog);
      return 0;
    }
    if (CompareCode(user, s.siteCode) != 0) {
      SetError(err, text::kAdminNotSite);
      WriteGateLog("%s", text::kAdminNotSiteLog);
      return 0;
    }
    char password[9];
    std::snprintf(password, sizeof password, "%-8.8s", s.adminPassword);
    const std::string h1 = HexDigest(std::string_view(password, 8));
    explicit_bzero(password, sizeof password);
    if (h1.empty() || !AnswerMatches(answer, h1, challenge)) {
      WriteGateLog("%s", text::kAdminBadPasswordLog);
      SetError(err, text::kAdminBadPassword);
      return 0;
    }
    if (!DeriveSessionKey(answer, userIdRaw, challenge, h1, s.link.key)) return 0;
    protocol::SetField(s.UserId, user);
    protocol::SetField(s.productId, product);
    protocol::SetField(s.version, version);
    WriteGateLog(text::kAdminLoginOk, s.peerIp, s.UserId, s.productId, s.version);
    return 1;
  }

  // 5. The gate port: a group leader first, then an operator.
  if (s.tables == nullptr) return 0;
  if (const auto group = store::FindGroup(s.tables->records.groups, user)) {
    const std::string h1(group->Password, strnlen(group->Password, kHexDigestLen));
    if (!AnswerMatches(answer, h1, challenge)) return 0;
    if (!DeriveSessionKey(answer, userIdRaw, challenge, h1, s.link.key)) return 0;
    protocol::SetField(s.UserId, user);
    protocol::SetField(s.GroupId, user);
    s.kind = kKindGroupLeader;
    protocol::SetField(s.productId, product);
    protocol::SetField(s.version, version);
    WriteGateLog(text::kLeaderLoginOk, s.peerIp, s.UserId, s.productId, s.version);
    if (type != protocol::msgtype::kLogin) {
      SetError(err, text::kBadMsgType);
      WriteGateLog("%s", text::kBadMsgTypeLeaderLog);
      return 0;
    }
    return 1;
  }
  s.kind = kKindOperator;
  const auto oper = store::FindUser(s.tables->records.users, user);
  if (!oper) {
    std::snprintf(err, sizeof err, text::kUserMissing, user);
    return 0;
  }
  const std::string h1(oper->Password, strnlen(oper->Password, kHexDigestLen));
  if (!AnswerMatches(answer, h1, challenge)) {
    SetError(err, text::kBadPassword);
    return 0;
  }
  if (!DeriveSessionKey(answer, userIdRaw, challenge, h1, s.link.key)) return 0;
  protocol::SetField(s.UserId, user);
  protocol::SetField(s.GroupId, std::string_view(oper->UserId, strnlen(oper->UserId, 8)));
  if (type == protocol::msgtype::kServiceLogin) {
    s.kind = kKindServiceProgram;
    protocol::ServiceLoginData service{};
    protocol::Convert(&service, req.LoginData, protocol::comfmt_ServiceLoginDataIn);
    protocol::SetField(s.serviceDomain, std::string_view(service.ServiceDomain, 16));
    protocol::SetField(s.serviceName, std::string_view(service.ServiceName, 16));
    protocol::SetField(s.productId, std::string_view(service.ProductId, 8));
    protocol::SetField(s.version, std::string_view(service.Version, 7));
    WriteGateLog(text::kServiceLoginOk, s.peerIp, s.UserId, s.productId, s.version);
    if (!HasServiceRight(s)) {
      SetError(err, text::kNoServiceRight);
      WriteGateLog(text::kNoServiceRightLog, s.serviceDomain, s.serviceName);
      return 0;
    }
    return 1;
  }
  if (type == protocol::msgtype::kLogin) {
    protocol::SetField(s.productId, product);
    protocol::SetField(s.version, version);
    WriteGateLog(text::kOperatorLoginOk, s.peerIp, s.UserId, s.productId, s.version);
    return 1;
  }
  WriteGateLog("%s", text::kBadMsgTypeLog);
  return 0;
}

int SendLoginPacket(GateSession& s, const protocol::MsgType& type, const protocol::LoginReply& reply) {
  unsigned char packet[TXB_LEN + protocol::MSGHEAD_LEN];
  // The packet is assembled in clear: header, two type bytes, then the converted reply record.
  protocol::EncodePacketHeader(protocol::ClearHeader(protocol::MSGHEAD_LEN), packet);
  packet[TXB_LEN] = static_cast<unsigned char>(type.code[0]);
  packet[TXB_LEN + 1] = static_cast<unsigned char>(type.code[1]);
  protocol::Convert(packet + TXB_LEN + 2, &reply, protocol::comfmt_LoginRpyOut);
  if (s.link.toClient.SetSize(sizeof packet) < 0 ||
      s.link.toClient.MemcpyToDiri(0, packet, sizeof packet) < 0)
    return 0;
  protocol::SocketStream stream(s.sock);
  return protocol::SendClientPacket(stream, s.link);
}

}  // namespace tevo::gateway
