// The client side of the login exchange, and the log-off.
#include "client/session/login.h"

#include <cstring>

#include "client/services/registry_values.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "platform/crypto/asip.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::client {

namespace text = session::text;
using session::Fail;
using session::Format;

namespace session {

namespace {
constexpr int kChallengeLen = 16;
constexpr int kLoginPayload = 128;
constexpr std::size_t kConfigVersionLen = 10;
}  // namespace

// Trimming comes first, so leading blanks take none of the 8 places: " ab " gives "ab" and six
// blanks, and empty text gives eight blanks.
std::string Field8(std::string_view text) {
  std::string t = Trim(text);
  if (t.size() > 8) t.resize(8);
  t.resize(8, ' ');
  return t;
}

std::string HexDigest(std::string_view bytes) {
  unsigned char digest[crypto::kHash1Len];
  int len = sizeof digest;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), digest, &len) != 1) {
    // An empty string marks a failed hash.
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < len; ++i) {
    // The high half goes first: byte 0x4f gives "4f".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

// DoLogin sends only answer; keyMaterial is the input of the session key. It is 32 + 8 + 16 + 32 =
// 88 bytes long, and a different order of its parts would give different key input.
LoginProof MakeLoginProof(std::string_view user8, std::string_view password8, std::string_view challenge) {
  LoginProof proof;
  proof.passwordDigest = HexDigest(password8);
  proof.answer = HexDigest(proof.passwordDigest + std::string(challenge));
  proof.keyMaterial = proof.answer + std::string(user8) + std::string(challenge) + proof.passwordDigest;
  return proof;
}

int BuildLoginPacket(ShareClass& s, std::string_view user8, std::string_view answer) {
  unsigned char* payload = StartPacket(s, kLoginPayload);
  if (payload == nullptr) return 0;
  std::memcpy(payload, protocol::msgtype::kLogin.code, 2);
  protocol::LoginRequest record{};
  protocol::SetField(record.UserId, user8);
  protocol::SetField(record.Answer, answer);
  protocol::LoginData login{};
  protocol::SetField(login.ProductId, s.m_strProductId);
  protocol::SetField(login.Version, s.m_strVersion);
  char loginData[sizeof record.LoginData] = {};
  protocol::Convert(loginData, &login, protocol::comfmt_LoginDataOut);
  protocol::SetField(record.LoginData, std::string_view(loginData, sizeof loginData - 1));
  protocol::Convert(payload + 2, &record, protocol::comfmt_LoginReq);
  return 1;
}

int BuildLogoffPacket(ShareClass& s) {
  unsigned char* payload = StartPacket(s, kLoginPayload);
  if (payload == nullptr) return 0;
  std::memcpy(payload, text::kLogoffType, 2);
  protocol::LogoffRequest record{};
  // This id is the one the login reply supplied in SiteCode, not the name the user typed.
  protocol::SetField(record.UserId, s.m_strUserId);
  protocol::Convert(payload + 2, &record, protocol::comfmt_LogoffReq);
  return 1;
}

}  // namespace session

int ShareClass::DoLogin(const char* userName, const char* password) {
  const std::string rawName = userName == nullptr ? "" : userName;
  m_strUserName = session::Trim(rawName);
  m_strLoginName = rawName;
  const std::string user8 = session::Field8(m_strUserName);
  std::string password8 = session::Field8(password == nullptr ? "" : password);
  m_TransIdList.RemoveAllTransId();

  m_bLogin = 0;
  if (Connect(m_strIpAddress, static_cast<unsigned>(m_nPort)) != 1) {
    m_strUserName.clear();
    ShowMessage(nullptr, 0);
    return 0;
  }
  m_pSocket->SetTimeOut(0);
  char challenge[session::kChallengeLen];
  int got = 0;
  int err = 0;
  while (got < session::kChallengeLen) {
    const int n = m_pSocket->Receive(challenge + got, session::kChallengeLen - got);
    if (n <= 0) {
      err = n;
      break;
    }
    got += n;
  }
  if (got < session::kChallengeLen) {
    ShowMessage(nullptr, 0);
    if (err == 0) m_pSocket->Close();
    return Fail(*this, text::kFail, text::kChallengeFailed);
  }
  session::LoginProof proof = session::MakeLoginProof(user8, password8, std::string_view(challenge, sizeof challenge));
  std::fill(password8.begin(), password8.end(), '\0');
  CreateKey(proof.keyMaterial.c_str(), m_SessionKey);
  std::fill(proof.keyMaterial.begin(), proof.keyMaterial.end(), '\0');
  std::fill(proof.passwordDigest.begin(), proof.passwordDigest.end(), '\0');

  if (session::BuildLoginPacket(*this, user8, proof.answer) != 1 || Send(0) != 1) {
    m_bLogin = 0;
    ShowMessage(nullptr, 0);
    return Fail(*this, text::kFail, text::kLoginSendFailed);
  }
  ShowMessage(text::kWaitingReply, 0);
  if (Receive(nullptr, 600) != 1) {
    m_strUserName.clear();
    m_bLogin = 0;
    ShowMessage(nullptr, 0);
    return Fail(*this, text::kFail, text::kLoginNoReply);
  }
  protocol::LoginReply reply{};
  const protocol::PacketHeader head = protocol::DecodePacketHeader(m_InBuf.Data());
  if (head.PkgSize >= static_cast<std::uint32_t>(session::kLoginPayload)) {
    protocol::Convert(&reply, m_InBuf.Data() + protocol::TXB_LEN + 2, protocol::comfmt_LoginRpy);
  }
  if (reply.Status != 's' && reply.Status != 'S') {
    m_strUserName.clear();
    m_bLogin = 0;
    ShowMessage(nullptr, 0);
    return Fail(*this, text::kFail, Format(text::kLoginRefused, reply.Message));
  }
  m_bLogin = 1;
  m_nUserType = static_cast<unsigned char>(reply.UserKind);
  m_strUserFlag = session::Trim(reply.UserFlag);
  m_strUserId = reply.SiteCode;
  m_strUserField1 = session::Trim(reply.UserField1);

  if (m_bShowMsg && m_strProductId != text::kProductDiru) {
    std::string version;
    int length = 0;
    regvalues::ReadRegString(text::kConfigVersion, version, length);
    const std::string wanted = std::string(reply.Message).substr(0, session::kConfigVersionLen);
    if (m_bSyncAtLogin && version.substr(0, session::kConfigVersionLen) != wanted && SyncConfigFiles() == 1) {
      regvalues::WriteRegString(text::kConfigVersion, wanted);
    }
    std::string rights = Format(text::kRightConf, m_strHomePath.c_str());
    m_RightTable.LoadRightList(rights);
  }
  ShowMessage(nullptr, 0);
  regvalues::WriteRegString(text::kUserIdValue, m_strUserId);

  tagGateInfoReply info{};
  char code[5] = {};
  if (DoGetGateInfo(&info, code) == 1) {
    m_cGateFlag = info.NetType;
    m_bIsResize = true;
    SetDataSize();
  } else {
    if (m_bShowMsg) {
      Host().MessageBox(*this, std::strcmp(code, text::kNoService) == 0 ? text::kGateTooOld : m_strErrMsg.c_str(), "");
    }
    m_bIsResize = false;
    m_nSendBlock = kFixedBlock;
    m_nRecvBlock = kFixedBlock;
  }
  m_strResultCode = text::kOk;
  return 1;
}

// Waits for the server's reply before closing the socket and clearing m_bLogin; a failure in
// building, sending or receiving returns before those two steps.
int ShareClass::DoLogoff() {
  if (session::BuildLogoffPacket(*this) != 1) return Fail(*this, text::kFail, text::kOutBufEmpty);
  if (Send(1) != 1) return 0;
  if (Receive(nullptr, 600) != 1) return 0;
  protocol::LoginReply reply{};
  if (protocol::DecodePacketHeader(m_InBuf.Data()).PkgSize >= static_cast<std::uint32_t>(session::kLoginPayload)) {
    protocol::Convert(&reply, m_InBuf.Data() + protocol::TXB_LEN + 2, protocol::comfmt_LoginRpy);
  }
  if (m_pSocket != nullptr) m_pSocket->Close();
  m_bLogin = 0;
  return 1;
}

}  // namespace tevo::client
