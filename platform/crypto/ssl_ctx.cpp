/*
 * Builds a TLS context step by step in a local SslContext and moves it to the caller only when
 * every step has succeeded, so a failed setup leaves the caller's context untouched. The trust
 * store is filled from the authority file by LoadAuthority, which tells PEM from DER by the first
 * bytes. Two further functions turn OpenSSL's per-thread error queue into one code and that code
 * into text.
 */
#include "platform/crypto/ssl_ctx.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/crypto_state.h"

namespace tevo::crypto {
namespace {

// Also keeps the file size well within the int that BIO_new_mem_buf takes.
constexpr std::size_t kMaxAuthorityFile = 1 << 20;
// Appended to the caller's cipher list. In OpenSSL's syntax "!" removes suites for good, so
// nothing earlier in the list can bring them back.
constexpr std::string_view kNeverSuites = ":!aNULL:!eNULL";

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

// Adds every certificate of the authority file to the context's trust store.
bool LoadAuthority(SSL_CTX* ctx, const char* file) {
  std::vector<unsigned char> bytes;
  if (!ReadFileBytes(file, kMaxAuthorityFile, &bytes) || bytes.empty()) return false;
  // Borrowed from the context, which keeps ownership; it must not be freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  static constexpr std::string_view kPem = "-----BEGIN";
  // PEM is recognised only when the marker is at the very start of the file; anything else is
  // parsed as a single DER certificate.
  if (bytes.size() > kPem.size() &&
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kPem.size()) == kPem) {
    // The BIO reads directly from bytes without copying, so bytes must outlive it.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    int added = 0;
    while (bio) {
      X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
      if (cert == nullptr) break;
      const bool ok = X509_STORE_add_cert(store, cert) == 1;
      // The store holds its own reference, so this one is released whether or not the add worked.
      X509_free(cert);
      if (!ok) return false;
      ++added;
    }
    ERR_clear_error();  // the end-of-file "no start line" of the last read
    return added > 0;
  }
  Certificate cert = Certificate::FromDer(bytes.data(), bytes.size());
  return cert.valid() && X509_STORE_add_cert(store, cert.get()) == 1;
}

}  // namespace

int ASIP_SSL_SetupCtx(const char* authorityFile, const PrivateKey& key, const Certificate& cert,
                      const char* cipherList, int mode, SslContext* ctx) {
  if (ctx == nullptr || authorityFile == nullptr) return Fail("secure context: bad arguments");
  // Mode 2 alone is refused as well: 2 & 1 is 0.
  if ((mode & SSL_VERIFY_PEER) == 0) return Fail("secure context: peer verification required");
  if (!key.valid() || !cert.valid()) return Fail("secure context: no key or certificate");
  SslContext made(SSL_CTX_new(TLS_method()));
  if (!made.valid()) return Fail("secure context: SSL_CTX_new failed");
  SSL_CTX* c = made.get();
  if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1)
    return Fail("secure context: cannot require TLS 1.2");
  // A null or empty list keeps OpenSSL's default. The list governs suites up to TLS 1.2; TLS 1.3
  // suites are configured separately in OpenSSL.
  if (cipherList != nullptr && cipherList[0] != '\0') {
    const std::string list = std::string(cipherList) + std::string(kNeverSuites);
    if (SSL_CTX_set_cipher_list(c, list.c_str()) != 1)
      return Fail("secure context: cipher list rejected");
  }
  if (!LoadAuthority(c, authorityFile)) return Fail("secure context: cannot load authority file");
  if (SSL_CTX_use_certificate(c, cert.get()) != 1 || SSL_CTX_use_PrivateKey(c, key.get()) != 1)
    return Fail("secure context: certificate or key rejected");
  if (SSL_CTX_check_private_key(c) != 1)
    return Fail("secure context: private key does not match the certificate");
  // Bits other than these two are dropped, so mode 7 acts as 3. The null callback leaves OpenSSL's
  // own verdict on the chain in force.
  SSL_CTX_set_verify(c, mode & (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT), nullptr);
  // On a blocking socket, a read carries on after handshake records instead of returning to the
  // caller without data.
  SSL_CTX_set_mode(c, SSL_MODE_AUTO_RETRY);
  *ctx = std::move(made);
  return 1;
}

unsigned long ASIP_SSL_GetLastError() {
  unsigned long last = 0;
  // The queue yields its oldest entry first, so draining it leaves the newest in last. A second
  // call straight afterwards returns 0.
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) last = e;
  return last;
}

// Works from the code alone, so it can follow ASIP_SSL_GetLastError, which has already emptied the
// queue.
int ASIP_SSL_FormatErrMsg(unsigned long code, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  // Loads the texts once per process; later calls return at once.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  ERR_error_string_n(code, buf, static_cast<std::size_t>(size));
  return 1;
}

}  // namespace tevo::crypto
