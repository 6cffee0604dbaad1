#pragma once
// A scripted stand-in for the gateway's client side, on a free loopback port: it sends
// the challenge, checks the login answer against a known password, derives the session
// key the way the gateway does, and then reads enciphered requests and sends enciphered
// replies as the test's script says. One connection at a time, on its own thread.

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/asip.h"
#include "platform/socket.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"

namespace tevo::testing {

namespace net = platform::net;

// Lower-case hexadecimal digest, computed here apart from the library's own.
inline std::string Hex16(const std::string& bytes) {
  unsigned char d[16];
  int len = 16;
  crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                    d, &len);
  std::string out;
  char two[3];
  for (unsigned char b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// A request as the fake received it: the clear payload (type, head, data).
struct Request {
  std::string payload;
  std::string type() const { return payload.substr(0, 2); }
  protocol::RequestHead head() const {
    return protocol::UnpackRequestHead(reinterpret_cast<const unsigned char*>(payload.data()) + 2);
  }
  std::string data() const { return payload.size() > 128 ? payload.substr(128) : std::string(); }
  std::string field(std::size_t at, std::size_t len) const { return payload.substr(at, len); }
};

class FakeConnection {
 public:
  explicit FakeConnection(net::Socket s) : socket_(std::move(s)) {}

  // The challenge, the login packet (kept in loginPacket) and the answer check. True when
  // the answer is that of password; the key is derived either way.
  bool Login(const std::string& password) {
    const std::string challenge = "0123456789abcdef";
    if (!SendRaw(challenge)) return false;
    if (!ReadRaw(loginPacket, 145)) return false;
    const std::string user = loginPacket.substr(19, 8);
    const std::string answer = loginPacket.substr(27, 32);
    std::string p8 = password.substr(0, 8);
    p8.resize(8, ' ');
    const std::string h = Hex16(p8);
    const std::string r = Hex16(h + challenge);
    const std::string material = answer + user + challenge + h;
    int len = 16;
    crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(material.data()),
                      static_cast<int>(material.size()), key_.data(), &len);
    return answer == r;
  }

  // The login reply "E1": status, site code, user kind, message; user flag "FLAG0001".
  bool SendLoginReply(char status, const std::string& site, char kind, const std::string& message) {
    protocol::LoginReply rec{};
    rec.Status = status;
    protocol::SetField(rec.UserField1, "  FIELD1 ");
    protocol::SetField(rec.GateVersion, "0.1");
    protocol::SetField(rec.UserFlag, " FLAG01");
    protocol::SetField(rec.SiteCode, site);
    rec.UserKind = kind;
    protocol::SetField(rec.Message, message);
    std::string payload = "E1" + std::string(126, ' ');
    protocol::Convert(payload.data() + 2, &rec, protocol::comfmt_LoginRpyOut);
    return SendPayload(payload);
  }

  // A reply "type" with the head of request (or blank), code, note and data.
  bool SendReply(const std::string& type, const Request* request, const std::string& code, const std::string& data,
                 const std::string& note = "", const std::string& transId = "") {
    protocol::ReplyHead head{};
    if (request != nullptr) {
      const protocol::RequestHead rq = request->head();
      std::memcpy(head.TransId, rq.TransId, sizeof head.TransId);
      std::memcpy(head.ServiceDomain, rq.ServiceDomain, sizeof head.ServiceDomain);
      std::memcpy(head.ServiceName, rq.ServiceName, sizeof head.ServiceName);
      std::memcpy(head.ServiceType, rq.ServiceType, sizeof head.ServiceType);
    }
    if (!transId.empty()) protocol::SetField(head.TransId, transId);
    protocol::SetField(head.RETCODE, code);
    protocol::SetDataSize(head.DataSize, static_cast<int>(data.size()));
    head.SigFlag = '0';
    protocol::SetField(head.Note, note);
    std::string payload = type + std::string(126, ' ');
    protocol::PackReplyHead(head, reinterpret_cast<unsigned char*>(payload.data()) + 2);
    return SendPayload(payload + data);
  }

  // A transaction-id reply "23": code, first id, security type.
  bool SendTransIdReply(const std::string& code, const std::string& id, char security) {
    protocol::tagClientTransIdReply rec{};
    protocol::SetField(rec.RETCODE, code);
    protocol::SetField(rec.TransId, id);
    rec.SecurityType = security;
    std::string payload = "23" + std::string(126, ' ');
    protocol::Convert(payload.data() + 2, &rec, protocol::comfmt_TransIdRpyOut);
    return SendPayload(payload);
  }

  // Enciphers and sends a clear payload.
  bool SendPayload(const std::string& payload) {
    std::vector<unsigned char> packet(17 + payload.size());
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(payload.size())), packet.data());
    std::memcpy(packet.data() + 17, payload.data(), payload.size());
    std::vector<unsigned char> out;
    if (protocol::ConvertTextToMw(packet, key_, out) != 1) return false;
    if (damageAt >= 0 && static_cast<std::size_t>(damageAt) < out.size()) out[static_cast<std::size_t>(damageAt)] ^= 0x5a;
    damageAt = -1;
    return SendRaw(std::string(out.begin(), out.end()));
  }

  // A byte of the next packet sent (counted from its header's start) flipped on the way.
  int damageAt = -1;

  // Reads and deciphers one request; false when the client closed or sent garbage.
  bool Read(Request& request) {
    std::string head;
    if (!ReadRaw(head, 17)) return false;
    const protocol::PacketHeader h = protocol::DecodePacketHeader(reinterpret_cast<const unsigned char*>(head.data()));
    std::string body;
    if (!ReadRaw(body, static_cast<int>(h.PkgSize))) return false;
    std::vector<unsigned char> packet(head.begin(), head.end());
    packet.insert(packet.end(), body.begin(), body.end());
    if (protocol::ConvertMwToText(packet, key_) != 1) return false;
    request.payload.assign(reinterpret_cast<const char*>(packet.data()) + 17, h.PlainSize);
    return true;
  }

  bool SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = socket_.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadRaw(std::string& out, int len) {
    out.assign(static_cast<std::size_t>(len), '\0');
    int got = 0;
    while (got < len) {
      if (net::WaitReadable(socket_.fd(), 20000) <= 0) return false;
      const int n = socket_.Recv(out.data() + got, len - got);
      if (n <= 0) return false;
      got += n;
    }
    return true;
  }

  // True when the client closed its end within the time.
  bool ClientClosed(int timeoutMs) {
    if (net::WaitReadable(socket_.fd(), timeoutMs) <= 0) return false;
    char c;
    return socket_.Recv(&c, 1) == 0;
  }

  void Close() { socket_.Close(); }

  std::string loginPacket;

 private:
  net::Socket socket_;
  protocol::SessionKey key_{};
};

// The server: runs script once per accepted connection (up to `connections`).
class FakeGateway {
 public:
  using Script = std::function<void(FakeConnection&)>;

  explicit FakeGateway(Script script, int connections = 1) : script_(std::move(script)) {
    listener_ = net::Socket::Tcp();
    listener_.SetReuseAddress(true);
    if (!listener_.Bind("127.0.0.1", 0) || !listener_.Listen(4)) return;
    port_ = listener_.LocalPort();
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections && !stop_; ++i) {
        if (net::WaitReadable(listener_.fd(), 20000) <= 0) return;
        net::Socket s = listener_.Accept();
        if (!s.valid()) return;
        s.SetNonBlocking(false);
        FakeConnection c(std::move(s));
        script_(c);
      }
    });
  }
  ~FakeGateway() { Join(); }
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  Script script_;
  net::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The standard opening: login checked against password, the reply "E1" 'S' of the site
// "SITE0001" with user kind 2, and the gate information "18" answered with version
// "1.00.00" and network type '3' (or refused with "EA01" when gateInfo is false).
inline bool StandardLogin(FakeConnection& c, const std::string& password, bool gateInfo = true) {
  if (!c.Login(password)) return false;
  if (!c.SendLoginReply('S', "SITE0001", 2, "2026121801 welcome")) return false;
  Request r;
  if (!c.Read(r)) return false;
  if (gateInfo) return c.SendReply("E7", &r, "0000", "1.00.00 3");
  return c.SendReply("E7", &r, "EA01", "", "无效的业务类型!");
}

}  // namespace tevo::testing
