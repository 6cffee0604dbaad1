#pragma once
// A scripted TLS peer on 127.0.0.1 for the central-link tests: it accepts one connection,
// completes the handshake with its own context and then runs a script that writes or
// reads raw frames, so bad input from the central side can be made byte by byte. Also a
// small PKI made in memory (authority, server and site certificates).

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gateway/central/message_exchange.h"
#include "platform/crypto/ssl_ctx.h"
#include "platform/crypto/x509_tools.h"
#include "platform/socket.h"

namespace tevo::gateway::testing {

inline crypto::PrivateKey ReadPemKey(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return crypto::PrivateKey(key);
}

inline bool WritePemKey(const crypto::PrivateKey& key, const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  return ok;
}

// An authority of its own with one server certificate (127.0.0.1) and one site
// certificate, and the contexts of both ends; files in dir.
struct TestPki {
  explicit TestPki(const std::filesystem::path& dir, const std::string& authorityText = "HALVIK") {
    const std::time_t now = std::time(nullptr);
    caKey = crypto::x509::MakeKeyPair();
    ca = crypto::x509::MakeAuthority(caKey, authorityText, "TEST ROOT", now - 3600,
                                     now + 86400 * 30, 1);
    serverKey = crypto::x509::MakeKeyPair();
    siteKey = crypto::x509::MakeKeyPair();
    crypto::x509::CertRequest s;
    s.commonName = "HALVIK0001";
    s.organization = authorityText;
    s.notBefore = now - 3600;
    s.notAfter = now + 86400 * 30;
    s.serial = 2;
    s.server = true;
    serverCert = crypto::x509::Issue(s, serverKey.Public(), ca, caKey);
    crypto::x509::CertRequest c = s;
    c.commonName = "S0000001";
    c.serial = 3;
    c.server = false;
    siteCert = crypto::x509::Issue(c, siteKey.Public(), ca, caKey);
    rootPem = (dir / "root.pem").string();
    crypto::x509::WritePem(ca, rootPem);
    crypto::ASIP_SSL_SetupCtx(rootPem.c_str(), siteKey, siteCert, "ALL", crypto::kSslVerifyPeer,
                              &clientCtx);
    crypto::ASIP_SSL_SetupCtx(rootPem.c_str(), serverKey, serverCert, "ALL",
                              crypto::kSslVerifyPeer, &serverCtx);
  }
  bool ok() const { return clientCtx.valid() && serverCtx.valid(); }

  crypto::PrivateKey caKey, serverKey, siteKey;
  crypto::Certificate ca, serverCert, siteCert;
  std::string rootPem;
  crypto::SslContext clientCtx, serverCtx;
};

// Accepts one TLS connection on 127.0.0.1 and runs script on it in a thread of its own.
class ScriptedPeer {
 public:
  using Script = std::function<void(SSL* ssl, int fd)>;

  ScriptedPeer(SSL_CTX* ctx, Script script) : ctx_(ctx), script_(std::move(script)) {
    listener_ = platform::net::Socket::Tcp();
    listener_.SetReuseAddress(true);
    if (!listener_.Bind("127.0.0.1", 0) || !listener_.Listen(5)) return;
    port_ = listener_.LocalPort();
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  bool handshakeDone() const { return handshake_; }

 private:
  void Serve() {
    // Bounded: the peer gives up after 20 seconds without a connection.
    for (int i = 0; i < 200 && !stop_; ++i) {
      if (platform::net::WaitReadable(listener_.fd(), 100) > 0) break;
    }
    if (stop_) return;
    platform::net::Socket conn = listener_.Accept();
    if (!conn.valid()) return;
    conn.SetNonBlocking(false);
    SSL* ssl = SSL_new(ctx_);
    AttachLinkSocket(ssl, conn.fd());  // no SIGPIPE when the client has gone
    if (SSL_accept(ssl) == 1) {
      handshake_ = true;
      script_(ssl, conn.fd());
    }
    SSL_free(ssl);
  }

  SSL_CTX* ctx_;
  Script script_;
  platform::net::Socket listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> handshake_{false};
  std::thread thread_;
};

// Writes all of n bytes on a blocking SSL session; false on failure.
inline bool PeerWrite(SSL* ssl, const void* data, int n) {
  return n == 0 || SSL_write(ssl, data, n) == n;
}
// Reads exactly n bytes; false on failure.
inline bool PeerRead(SSL* ssl, void* data, int n) {
  auto* p = static_cast<unsigned char*>(data);
  for (int got = 0; got < n;) {
    const int r = SSL_read(ssl, p + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

}  // namespace tevo::gateway::testing
