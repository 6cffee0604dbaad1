#pragma once
// The server end of one TLS connection: handshake with client-certificate check, exact
// reads and writes that give up when the run stops, and renewal of the TLS session on
// the same TCP connection (the "20"/"21" reset).

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "tools/halvik-sim/link.h"

namespace tevo::tools::halvik {

class TlsLink : public Link {
 public:
  TlsLink(SSL_CTX* ctx, int fd, const std::atomic<bool>& stop);
  ~TlsLink() override;
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  // Server handshake; false with the library's reason.
  bool Handshake(std::string& why);
  // Drops the TLS session without a close exchange and runs a new handshake on the socket.
  bool Renew(std::string& why);
  // 1 all n bytes read; 0 the peer closed before the first byte; -1 error, close or stop.
  int ReadExact(void* buf, std::size_t n) override;
  bool WriteAll(const void* buf, std::size_t n) override;
  bool WaitReadable(int ms) override;
  bool SendPostHandshake() override;
  // Client certificate of the current session (owned by the session).
  X509* Peer() const;

 private:
  // Writes the post-handshake message asked for; false when it could not go out.
  bool FlushHandshake();

  SSL_CTX* ctx_;
  int fd_;
  const std::atomic<bool>& stop_;
  SSL* ssl_ = nullptr;
};

// How the servers speak TLS: a stock server's defaults (the library's newest version,
// session tickets after every handshake), or an older peer's.
struct TlsOptions {
  int maxVersion = 0;   // 0: the library's newest; else TLS1_2_VERSION, ...
  bool tickets = true;  // false: no session tickets
};

// TLS 1.2 or later, the server's certificate and key, clients verified against caFile.
SSL_CTX* NewServerContext(const std::string& certFile, const std::string& keyFile,
                          const std::string& caFile, const TlsOptions& options, std::string& why);
std::string LastTlsError();

}  // namespace tevo::tools::halvik
