#pragma once
// A small client of the gateway's protocol for the integration tests: the challenge login
// (operator, group leader, administrator, service program), enciphered packets both ways,
// request heads. Built on the protocol layer's own code (packet header, chunk cipher,
// message heads), so the test speaks exactly what the gateway speaks. Header-only: each
// integration test program is one source file.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/asip.h"
#include "protocol/chunk_cipher.h"
#include "protocol/comfmt.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/payload_cipher.h"

namespace tevo::gateway::testing {

inline std::string ClientHexDigest(std::string_view bytes) {
  unsigned char d[crypto::kHash1Len];
  int len = sizeof d;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), d, &len) != 1)
    return {};
  std::string out;
  char two[3];
  for (unsigned char b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Text padded with spaces (or cut) to width.
inline std::string Pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// One received packet: its message type, body and (for heads) the unpacked reply head.
struct Packet {
  std::string body;  // the clear body (message type first)
  std::string type() const { return body.substr(0, 2); }
  protocol::ReplyHead replyHead() const {
    unsigned char wire[protocol::kHeadLen] = {};
    std::memcpy(wire, body.data() + 2, std::min<std::size_t>(body.size() - 2, protocol::kHeadLen));
    return protocol::UnpackReplyHead(wire);
  }
  std::string retCode() const { return std::string(replyHead().RETCODE, 4); }
  // The note without its padding.
  std::string note() const {
    std::string n(protocol::FieldText(replyHead().Note));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
  }
  protocol::LoginReply loginReply() const {
    protocol::LoginReply r{};
    unsigned char wire[protocol::kHeadLen] = {};
    std::memcpy(wire, body.data() + 2, std::min<std::size_t>(body.size() - 2, protocol::kHeadLen));
    protocol::Convert(&r, wire, protocol::comfmt_LoginRpy);
    return r;
  }
};

class TestClient {
 public:
  explicit TestClient(int fd) : fd_(fd) {}
  ~TestClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The challenge login: reads the 16 characters, sends the login record of type "E0" (or
  // "E8" with domain and name for a service program). true when the request was sent.
  bool SendLogin(std::string_view user, std::string_view password, std::string_view type = "E0",
                 std::string_view product = "TESTPDT1", std::string_view version = "1.00.00",
                 std::string_view domain = "", std::string_view name = "") {
    char challenge[16];
    if (!RecvExact(challenge, sizeof challenge, std::chrono::seconds(20))) return false;
    const std::string r(challenge, 16);
    const std::string h1 = ClientHexDigest(Pad(password, 8));
    const std::string answer = ClientHexDigest(h1 + r);
    const std::string userId = Pad(user, 8);
    std::string data;
    if (type == "E8") data = Pad(domain, 16) + Pad(name, 16);
    data += Pad(product, 8) + Pad(version, 7);
    data = Pad(data, 86);
    const std::string body = std::string(type) + userId + answer + data;
    const std::string material = answer + userId + r + h1;
    int len = static_cast<int>(key_.size());
    crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(material.data()),
                      static_cast<int>(material.size()), key_.data(), &len);
    unsigned char head[protocol::TXB_LEN];
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(body.size())), head);
    return SendAll(std::string(reinterpret_cast<char*>(head), sizeof head) + body);
  }

  // The next packet, deciphered with the session key as its chunks arrive, as the
  // client library does; nothing on a close or time-out.
  std::optional<Packet> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::vector<unsigned char> packet(protocol::TXB_LEN);
    if (!RecvExact(packet.data(), protocol::TXB_LEN, timeout)) return std::nullopt;
    const protocol::PacketHeader h = protocol::DecodePacketHeader(packet.data());
    packet.resize(protocol::TXB_LEN + static_cast<std::size_t>(h.PkgSize));
    protocol::PayloadDecipher decipher;
    if (decipher.Begin(packet, key_) != 1) return std::nullopt;
    bool ok = true;
    const auto arrived = [&](std::size_t have) {
      const int pending = decipher.Pending(static_cast<int>(have));
      if (ok && pending >= protocol::kMinPieceChunks * protocol::kCipherChunk &&
          pending >= protocol::StreamPieceChunks() * protocol::kCipherChunk)
        ok = decipher.Feed(packet, static_cast<int>(have)) == 1;
    };
    if (!RecvExact(packet.data() + protocol::TXB_LEN, h.PkgSize, timeout, arrived) || !ok ||
        decipher.Feed(packet, static_cast<int>(h.PkgSize)) != 1 || decipher.Finish(packet) != 1)
      return std::nullopt;
    return Packet{std::string(reinterpret_cast<const char*>(packet.data()) + protocol::TXB_LEN, h.PlainSize)};
  }

  // Sends body (message type first) enciphered with the session key, each piece as soon
  // as it is enciphered, as the client library does.
  bool Send(const std::string& body) {
    std::vector<unsigned char> packet(protocol::TXB_LEN);
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(body.size())), packet.data());
    packet.insert(packet.end(), body.begin(), body.end());
    std::vector<unsigned char> out;
    const protocol::PieceSink send = [this](std::span<const unsigned char> piece) {
      return SendAll(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    };
    return protocol::ConvertTextToMw(packet, key_, out, send) == 1;
  }

  // True when the gateway closes the connection within timeout.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) return true;
    }
  }

 private:
  bool RecvExact(void* buf, std::size_t n, std::chrono::milliseconds timeout,
                 const std::function<void(std::size_t)>& arrived = nullptr) {
    auto* p = static_cast<char*>(buf);
    std::size_t got = 0;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (got < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd pf{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pf, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t r = ::recv(fd_, p + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
      if (arrived) arrived(got);
    }
    return true;
  }
  bool SendAll(std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t r = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (r <= 0) return false;
      sent += static_cast<std::size_t>(r);
    }
    return true;
  }

  int fd_;
  protocol::SessionKey key_{};

 public:
  const protocol::SessionKey& key() const { return key_; }
};

// A request body: type, the 126-byte request head, then data.
inline std::string RequestBody(std::string_view type, std::string_view transId, std::string_view domain,
                               std::string_view name, std::string_view serviceType, std::string_view userId,
                               std::string_view operatorId, const std::string& data = "", char sigFlag = '0',
                               std::string_view note = "") {
  char size[10];
  std::snprintf(size, sizeof size, "%09zu", data.size());
  std::string head = Pad(transId, 16) + Pad("0000000001", 10) + Pad(domain, 16) + Pad(name, 16) +
                     Pad(serviceType, 2) + Pad(userId, 8) + Pad(operatorId, 8) + size + sigFlag + Pad(note, 40);
  return std::string(type) + head + data;
}

// A "22" body: the transaction-id request.
inline std::string TransIdBody(std::string_view userFlag, std::string_view name, std::string_view type) {
  return "22" + Pad(userFlag, 8) + Pad("HALVIK", 16) + Pad(name, 16) + Pad(type, 2) + "0001" + Pad("", 80);
}

}  // namespace tevo::gateway::testing
