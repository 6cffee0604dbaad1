// ShareClass: construction, network settings, connect, send, receive and the close of
// the connection by the gateway.
#include "tobrin/share_class.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>

#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/socket.h"
#include "protocol/comfmt.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"

namespace tevo::client {

namespace net = platform::net;
namespace reg = platform::registry;
namespace text = session::text;
using session::Fail;
using session::Format;

// Convert() reinterprets a pointer to the public struct_comfmt as one to the protocol's type. The
// two are declared separately, so a change to either layout has to be made in both.
static_assert(sizeof(struct_comfmt) == sizeof(protocol::struct_comfmt));
static_assert(offsetof(struct_comfmt, source) == offsetof(protocol::struct_comfmt, source));

namespace {

// A round is cut into slices of at most 10 ms, so the host is pumped and the cancel flag read up
// to about a hundred times a second.
constexpr int kWaitRoundMs = 1000;
constexpr int kSliceMs = 10;
// Rounds granted for the next reply after one was dropped, in place of the caller's own wait: 600
// rounds of 1000 ms are ten minutes.
constexpr int kDropWait = 600;
constexpr char kPublicKey[] = "SOFTWARE\\TEVO2000";

// Built at first use, then shared by the sessions for which Host() finds neither an own nor a
// desktop host.
HeadlessHost& DefaultHost() {
  static HeadlessHost host;
  return host;
}

// The copy length is that of SessionKey, so that type must not grow beyond the 16 bytes of the
// array.
protocol::SessionKey KeyOf(const unsigned char (&key)[16]) {
  protocol::SessionKey k{};
  std::memcpy(k.data(), key, k.size());
  return k;
}

// A string value of at most capacity - 1 bytes, or def when it cannot be read.
std::string RegString(const char* name, std::size_t capacity, const char* def) {
  std::string value;
  if (reg::ReadString(kPublicKey, name, value) != 1) return def;
  if (value.size() > capacity - 1) value.resize(capacity - 1);
  return value;
}

}  // namespace

// The order matters: GetNetOption() has to settle the COM port before InitIc() uses it, and the
// home path before the folders are made.
ShareClass::ShareClass() {
  m_bIsResize = true;
  m_bRelogin = 1;
  m_bUseIc = 0;
  m_strProductId.clear();
  m_strVersion = "0.00.00";
  std::memset(m_MailBox, 0, sizeof m_MailBox);
  m_bShowMsg = 1;
  m_bLogin = 0;
  m_strHomePath = text::kDefaultHome;
  // GetNetOption() fails before it has set any member, so the whole set of defaults is filled in
  // here.
  if (GetNetOption() == 0) {
    m_strHomePath = text::kDefaultHome;
    m_strIpAddress = text::kDefaultIp;
    m_nPort = 8888;
    m_strComPort = text::kDefaultCom;
  }
  InitIc(m_strComPort.c_str());
  // Each entry is a format that takes the home path. Errors go to ec, so a folder that cannot be
  // made does not throw out of the constructor and the next one is still tried.
  for (const char* folder : text::kHomeFolders) {
    std::error_code ec;
    // With parents: the machine prefix of drive C: may not exist yet.
    std::filesystem::create_directories(platform::NativePath(Format(folder, m_strHomePath.c_str())), ec);
  }
  m_cGateFlag = '1';
  m_cLanguage = '0';
}

ShareClass::~ShareClass() = default;

// An attached host wins. The desktop host is used only while messages are shown, so a silent
// session falls back to the default one even when a desktop host exists.
SessionHost& ShareClass::Host() {
  if (host_ != nullptr) return *host_;
  if (m_bShowMsg && DesktopHost() != nullptr) return *DesktopHost();
  return DefaultHost();
}

// Returns 1 once the key could be opened or created, even if it holds no values: each missing
// value gets its own default.
int ShareClass::GetNetOption() {
  if (reg::CreateKey(kPublicKey) != 1) return 0;
  std::string home = session::Trim(RegString(text::kPathValue, 256, text::kDefaultPath));
  // The folder formats add their own backslash, so "D:\Tevo\" is kept as "D:\Tevo".
  if (!home.empty() && home.back() == '\\') home.pop_back();
  m_strHomePath = home;
  m_strIpAddress = RegString(text::kIpValue, 16, text::kDefaultIp);
  m_strComPort = RegString(text::kComValue, 16, text::kDefaultCom);
  std::uint32_t port = 0;
  m_nPort = reg::ReadDword(kPublicKey, text::kPortValue, port) == 1 ? static_cast<int>(port) : 8888;
  return 1;
}

// A second call reuses the socket object: the old connection is closed and its login is void,
// because a login belongs to one connection.
int ShareClass::Connect(const std::string& address, unsigned port) {
  ShowMessage(text::kConnecting, 0);
  if (m_pSocket != nullptr) {
    m_pSocket->Close();
    m_bLogin = 0;
  } else {
    m_pSocket = std::make_unique<CTevoSocket>(this);
  }
  m_pSocket->m_pOwner = this;
  m_pSocket->SetTimeOut(1);
  if (m_pSocket->Create() == 1 && m_pSocket->Connect(address, port) == 1) {
    m_strResultCode = text::kOk;
    return 1;
  }
  m_pSocket->Close();
  return Fail(*this, text::kFail, Format(text::kConnectFailed, address.c_str(), static_cast<int>(port)));
}

// Writes bytes whole: 1, or 0 with the texts set.
static int SendBytes(ShareClass& s, std::span<const unsigned char> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = s.m_pSocket->Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return Fail(s, text::kFail, text::kSendZero);
    const int err = net::WSAGetLastError();
    if (err == net::kWsaWouldBlock) {
      // The same remainder again as soon as the socket takes data.
      if (net::WaitWritable(s.m_pSocket->Handle(), -1) >= 0) continue;
    }
    s.m_bLogin = 0;
    if (err == net::kWsaNotSocket || err == net::kWsaConnReset) {
      if (err == net::kWsaConnReset) s.m_pSocket->Close();
      return Fail(s, text::kFail, text::kLineDown);
    }
    return Fail(s, text::kFail, Format(text::kSendFailed, err));
  }
  return 1;
}

int ShareClass::Send(int encipher) {
  if (m_pSocket == nullptr || !m_pSocket->IsOpen()) return Fail(*this, text::kFail, text::kNotConnected);
  if (encipher != 0) {
    // Each piece goes out as soon as it is enciphered: the gateway deciphers it while the
    // next one is enciphered here.
    bool sendFailed = false;
    const protocol::PieceSink send = [&](std::span<const unsigned char> piece) {
      sendFailed = SendBytes(*this, piece) != 1;
      return !sendFailed;
    };
    std::vector<unsigned char> out;
    const std::span<const unsigned char> packet(m_OutBuf.Data(), static_cast<std::size_t>(m_OutBuf.Size()));
    if (m_OutBuf.Data() == nullptr || protocol::ConvertTextToMw(packet, KeyOf(m_SessionKey), out, send) != 1) {
      if (sendFailed) return 0;
      return Fail(*this, text::kFail, text::kEncipherFailed);
    }
    // The buffer holds what went out, as after ConvertTextToMw.
    if (m_OutBuf.SetSize(static_cast<int>(out.size())) != 1) return Fail(*this, text::kFail, text::kEncipherFailed);
    std::memcpy(m_OutBuf.Data(), out.data(), out.size());
    m_strResultCode = text::kOk;
    return 1;
  }
  if (m_OutBuf.Size() < protocol::TXB_LEN) return Fail(*this, text::kFail, text::kOutBufEmpty);
  const protocol::PacketHeader head = protocol::DecodePacketHeader(m_OutBuf.Data());
  const int total = protocol::PacketTotal(protocol::TXB_LEN, head.PkgSize);
  if (total < 0 || total > m_OutBuf.Size()) return Fail(*this, text::kFail, text::kOutBufEmpty);
  if (SendBytes(*this, {m_OutBuf.Data(), static_cast<std::size_t>(total)}) != 1) return 0;
  m_strResultCode = text::kOk;
  return 1;
}

namespace {

// The texts of one receive form.
struct RecvTexts {
  // headZero, failed and shortReply are formats with one %d; cancelled and idLarger are used as
  // they stand.
  const char* cancelled;
  const char* headZero;
  const char* failed;
  const char* idLarger;
  const char* shortReply;
};
constexpr RecvTexts kChinese{text::kRecvCancelled, text::kHeadZero, text::kRecvFailed, text::kIdLarger,
                             text::kShortReply};
// Differs from kChinese only in the text for a cancelled receive.
constexpr RecvTexts kChinese2{text::kRecvCancelled2, text::kHeadZero, text::kRecvFailed, text::kIdLarger,
                              text::kShortReply};
constexpr RecvTexts kEnglish{text::kRecvCancelledEn, text::kHeadZeroEn, text::kRecvFailedEn, text::kIdLargerEn,
                             text::kShortReplyEn};

// Sets the error text, and the code when codes is set; returns 0.
int RecvFail(ShareClass& s, bool codes, const char* code, std::string message) {
  // The second receive form passes codes as false, so its own failures leave m_strResultCode as it
  // was.
  if (codes) s.m_strResultCode = code;
  s.m_strErrMsg = std::move(message);
  return 0;
}

// Reads exactly len bytes, telling arrived how many are at hand after each receive: len,
// 0 when the peer closed, -1 on error.
int ReadExactly(CTevoSocket& socket, unsigned char* out, int len, int& lastError,
                const std::function<void(int)>& arrived = nullptr) {
  int got = 0;
  while (got < len) {
    const int n = socket.Receive(out + got, len - got);
    if (n <= 0) {
      lastError = n == 0 ? 0 : net::WSAGetLastError();
      return n;
    }
    got += n;
    if (arrived) arrived(got);
  }
  return len;
}

}  // namespace

// Steps shared by both receive forms: the header, the payload, the deciphering. 1 with
// the clear packet in m_InBuf, else 0 with the texts set.
static int ReadReply(ShareClass& s, const RecvTexts& texts, bool codes) {
  s.SetCurrentList(0);  // a handle names one reply only
  if (s.m_pSocket == nullptr || !s.m_pSocket->IsOpen()) return RecvFail(s, codes, text::kFail, text::kNotConnected);
  unsigned char raw[protocol::TXB_LEN];
  int err = 0;
  int n = ReadExactly(*s.m_pSocket, raw, protocol::TXB_LEN, err);
  if (n <= 0) {
    if (n < 0 && err == RECV_CANCELLED) return RecvFail(s, codes, text::kTimeOut, texts.cancelled);
    s.m_bLogin = 0;
    RecvFail(s, codes, text::kFail, n == 0 ? Format(texts.headZero, err) : Format(texts.failed, err));
    if (n == 0) s.m_pSocket->OnClose(0);
    return 0;
  }
  const protocol::PacketHeader head = protocol::DecodePacketHeader(raw);
  const int total = protocol::PacketTotal(protocol::TXB_LEN, head.PkgSize);
  if (total < 0 || s.m_InBuf.SetSize(total) != 1) {
    s.m_bLogin = 0;
    return RecvFail(s, codes, text::kFail, text::kInBufFailed);
  }
  std::memcpy(s.m_InBuf.Data(), raw, sizeof raw);
  // The chunks are deciphered as they arrive, a piece's worth at a time; a payload whose
  // deciphering fails is still read whole, so the next reply starts where it should.
  const std::span<unsigned char> packet(s.m_InBuf.Data(), static_cast<std::size_t>(total));
  protocol::PayloadDecipher decipher;
  bool deciphering = decipher.Begin(packet, KeyOf(s.m_SessionKey)) == 1;
  const auto arrived = [&](int have) {
    if (!deciphering || have >= total - protocol::TXB_LEN) return;
    const int pending = decipher.Pending(have);
    if (pending >= protocol::kMinPieceChunks * protocol::kCipherChunk &&
        pending >= protocol::StreamPieceChunks() * protocol::kCipherChunk)
      deciphering = decipher.Feed(packet, have) == 1;
  };
  n = ReadExactly(*s.m_pSocket, s.m_InBuf.Data() + protocol::TXB_LEN, total - protocol::TXB_LEN, err, arrived);
  if (n < 0 || (n == 0 && total > protocol::TXB_LEN)) {
    s.m_bLogin = 0;
    s.ShowMessage(nullptr, 0);
    RecvFail(s, codes, text::kFail, Format(texts.failed, err));
    if (n == 0) s.m_pSocket->OnClose(0);
    return 0;
  }
  if (!deciphering || decipher.Feed(packet, total - protocol::TXB_LEN) != 1 || decipher.Finish(packet) != 1) {
    s.ShowMessage(nullptr, 0);
    return RecvFail(s, codes, text::kFail, text::kDecipherFailed);
  }
  return 1;
}

// Waits up to wait rounds of one second for the reply to begin: 1 ready, 0 with the texts set.
static int WaitForReply(ShareClass& s, int wait) {
  if (s.m_pSocket == nullptr || !s.m_pSocket->IsOpen()) return Fail(s, text::kFail, text::kNotConnected);
  for (int round = 0; round < wait; ++round) {
    // The end of the round is fixed once on the steady clock, so time spent in Pump() counts and a
    // change of the system time does not.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitRoundMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      // With 4 ms left the slice is 4, and past the end it is 0, which still polls the socket once
      // before the round is given up.
      const int slice = static_cast<int>(std::min<long long>(std::max<long long>(left.count(), 0), kSliceMs));
      const int ready = s.m_pSocket->WaitReadable(slice);
      if (ready > 0) return 1;
      if (ready < 0) return Fail(s, text::kFail, text::kWaitFailed);
      // The host is pumped before the flag is read, so a cancel raised while pumping takes effect
      // in the same slice.
      if (s.m_bShowMsg) s.Host().Pump(s);
      if (s.m_bCancel == 1) {
        // The cancel is used up here; left set, it would end the next receive at once.
        s.m_bCancel = 0;
        net::WSASetLastError(RECV_CANCELLED);
        return Fail(s, text::kTimeOut, text::kRecvCancelled);
      }
      if (left.count() <= 0) break;
    }
  }
  return Fail(s, text::kTimeOut, text::kTimedOut);
}

// The reply's message type and transaction id, or a failure for a payload too short to
// carry its type.
static bool ReplyFields(ShareClass& s, const RecvTexts& texts, bool codes, const unsigned char*& code,
                        const unsigned char*& id) {
  const protocol::PacketHeader head = protocol::DecodePacketHeader(s.m_InBuf.Data());
  // The type takes bytes 0-1 and the id the next 16. A payload of 1 byte fails, one of 10 gives a
  // type with a null id, and one of 18 gives both.
  if (head.PkgSize < 2) {
    RecvFail(s, codes, text::kFail, Format(texts.shortReply, static_cast<int>(head.PkgSize)));
    return false;
  }
  code = s.m_InBuf.Data() + protocol::TXB_LEN;
  id = head.PkgSize >= 18 ? code + 2 : nullptr;
  return true;
}

// Reads replies until one passes the filter. With wait at 0 or below the first read starts without
// WaitForReply() and is bounded by the socket's own time-out.
int ShareClass::Receive(const char* transId, int wait) {
  for (;;) {
    if (wait > 0 && WaitForReply(*this, wait) != 1) return 0;
    if (ReadReply(*this, kChinese, true) != 1) return 0;
    // Set before the reply is checked; the failures that follow overwrite it.
    m_strResultCode = text::kOk;
    const unsigned char* code = nullptr;
    const unsigned char* id = nullptr;
    if (!ReplyFields(*this, kChinese, true, code, id)) return 0;
    switch (session::FilterReply(transId, code, id, true)) {
      case session::Filter::kAccept:
        return 1;
      case session::Filter::kDrop:
        // The new wait applies even if the caller passed 0.
        wait = kDropWait;
        continue;
      case session::Filter::kLarger:
        if (m_bShowMsg) Host().MessageBox(*this, text::kIdLarger, "");
        return Fail(*this, text::kFail, text::kIdLarger);
    }
  }
}

// Reads at once, without rounds of waiting. m_cLanguage chooses only the texts, '0' being Chinese.
int ShareClass::Receive(int /*ignored*/, const char* transId) {
  const bool chinese = m_cLanguage == '0';
  const RecvTexts& texts = chinese ? kChinese2 : kEnglish;
  if (ReadReply(*this, texts, false) != 1) return 0;
  const unsigned char* code = nullptr;
  const unsigned char* id = nullptr;
  if (!ReplyFields(*this, texts, false, code, id)) return 0;
  switch (session::FilterReply(transId, code, id, false)) {
    case session::Filter::kAccept:
      return 1;
    case session::Filter::kDrop:
      // From here the first form takes over with its ten-minute wait, and it does set
      // m_strResultCode.
      return Receive(transId, kDropWait);
    case session::Filter::kLarger:
      Host().MessageBox(*this, texts.idLarger, "");
      m_strErrMsg = texts.idLarger;
      return 0;
  }
  return 0;
}

void ShareClass::SC_GetLastError(std::string* out) const {
  if (out != nullptr) *out = m_strErrMsg;
}

void ShareClass::ShowMessage(const char* text, int showCancel) {
  if (!m_bShowMsg) return;
  Host().ShowStatus(*this, text, showCancel);
}

// Reached from CTevoSocket::OnClose() when the socket is already closed. A silent session only
// records the text; otherwise the user may log in again on the spot.
void ShareClass::OnSocketClose(int /*errorCode*/) {
  m_bLogin = 0;
  if (!m_bShowMsg) {
    m_strErrMsg = text::kResetSilent;
    return;
  }
  // The constructor sets m_bRelogin to 1, so the question appears only after it has been set to 0.
  if (m_bRelogin != 0 || m_cRelogin != '0') return;
  SessionHost& host = Host();
  if (!host.AskYesNo(*this, text::kResetAsk, "")) return;
  for (;;) {
    std::string name = m_strUserName;
    std::string password;
    if (!host.AskRelogin(*this, name, password)) break;
    // Raised during DoLogin() so that a connection lost in the middle of it does not open this
    // dialog a second time. Only a successful login lowers it again.
    m_bRelogin = 1;
    const int ok = DoLogin(name.c_str(), password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    if (ok == 1) {
      m_bRelogin = 0;
      break;
    }
    host.MessageBox(*this, m_strErrMsg.c_str(), "");
  }
}

int ShareClass::Convert(void* destination, const void* source, const struct_comfmt* table) {
  return protocol::Convert(destination, source, reinterpret_cast<const protocol::struct_comfmt*>(table));
}

// The result is built in a separate vector because its size may differ. packet points into
// m_OutBuf and must not be used once SetSize() has run.
int ShareClass::ConvertTextToMw() {
  std::vector<unsigned char> out;
  if (m_OutBuf.Data() == nullptr) return 0;
  const std::span<const unsigned char> packet(m_OutBuf.Data(), static_cast<std::size_t>(m_OutBuf.Size()));
  if (protocol::ConvertTextToMw(packet, KeyOf(m_SessionKey), out) != 1) return 0;
  if (m_OutBuf.SetSize(static_cast<int>(out.size())) != 1) return 0;
  std::memcpy(m_OutBuf.Data(), out.data(), out.size());
  return 1;
}

// Deciphers in place, so m_InBuf keeps its size and the enciphered bytes are overwritten.
int ShareClass::ConvertMwToText() {
  if (m_InBuf.Data() == nullptr) return 0;
  return protocol::ConvertMwToText(std::span<unsigned char>(m_InBuf.Data(), static_cast<std::size_t>(m_InBuf.Size())),
                                   KeyOf(m_SessionKey));
}

// Transfer timings reach ResizeBlock() only while m_bIsResize is set, as it is after construction.
void ShareClass::OnTransferTimed(float seconds, int type, int bytes) {
  if (m_bIsResize) ResizeBlock(seconds, type, bytes);
}

}  // namespace tevo::client
