#pragma once
// The secure-context library: one TLS context that presents the site's certificate and
// key and verifies the peer's certificate against the authority file. TLS 1.2 is the
// minimum. The context serves both roles (SSL_set_connect_state / SSL_set_accept_state),
// so the central-side simulator and tests use the same call.

#include <openssl/ssl.h>

#include <memory>

#include "platform/crypto/keys.h"

namespace tevo::crypto {

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// An owned SSL_CTX; empty until ASIP_SSL_SetupCtx filled it.
class SslContext {
 public:
  SslContext() = default;
  explicit SslContext(SSL_CTX* adopt) : ctx_(adopt) {}
  bool valid() const { return ctx_ != nullptr; }
  SSL_CTX* get() const { return ctx_.get(); }
  void reset() { ctx_.reset(); }

 private:
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
};

// Verification modes (OpenSSL's verify bits): 1 verify the peer, 2 also fail when the peer
// presents no certificate. The system passes 3. A mode without bit 1 is refused: a context
// that trusts any peer is not offered.
inline constexpr int kSslVerifyPeer = 3;

// Builds *ctx from the authority file (PEM, possibly several certificates, or one DER
// certificate; Windows-form or native path), the private key, the certificate that matches
// it and the cipher list. Anonymous and null-encryption suites are always excluded, since
// they would skip the peer's certificate. 1 on success; on failure 0, with the reason in
// the OpenSSL error queue (ASIP_SSL_GetLastError) and in LastErrorText().
int ASIP_SSL_SetupCtx(const char* authorityFile, const PrivateKey& key, const Certificate& cert,
                      const char* cipherList, int mode, SslContext* ctx);

// The last error of this thread's OpenSSL error queue (0 when none); empties the queue.
unsigned long ASIP_SSL_GetLastError();

// Formats an error code into buf (NUL-terminated, cut to size - 1). 1 on success.
int ASIP_SSL_FormatErrMsg(unsigned long code, char* buf, int size);

}  // namespace tevo::crypto
