/*
 * Carries a server-side TLS connection over an accepted socket, using contexts from
 * NewServerContext(). Handshake() must succeed before ReadExact() or WriteAll() is used, and
 * Renew() repeats it on the same socket. The socket's short time-outs surface as WANT_READ or
 * WANT_WRITE, so the loops here retry and look at stop_ between attempts.
 */
#include "tools/halvik-sim/tls_link.h"

#include <openssl/err.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace tevo::tools::halvik {

namespace {
constexpr int kHandshakeSeconds = 30;
}

// Reports the oldest queued error and discards the rest, so leftovers cannot colour the verdict on
// a later call.
std::string LastTlsError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "no TLS error queued";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// The caller owns the returned context and frees it with SSL_CTX_free(); on failure the result is
// null and why is set.
SSL_CTX* NewServerContext(const std::string& certFile, const std::string& keyFile,
                          const std::string& caFile, const TlsOptions& options, std::string& why) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    why = LastTlsError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A maxVersion of 0 sets no upper limit.
  if (options.maxVersion != 0 && SSL_CTX_set_max_proto_version(ctx, options.maxVersion) != 1) {
    why = LastTlsError();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // Resumption has several routes: TLS 1.3 tickets, TLS 1.2 tickets and the server's session
  // cache. All are closed, so each connection goes through a full handshake.
  if (!options.tickets) {
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  }
  if (SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1 ||
      SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    why = LastTlsError();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // A client without a certificate fails the handshake; the second flag has effect only together
  // with SSL_VERIFY_PEER.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_verify_depth(ctx, 2);
  return ctx;
}

// Takes over fd, which the destructor closes, but not ctx. Both ctx and stop must outlive the
// link.
TlsLink::TlsLink(SSL_CTX* ctx, int fd, const std::atomic<bool>& stop)
    : ctx_(ctx), fd_(fd), stop_(stop) {
  // Short socket time-outs turn blocking calls into retries that notice a stop.
  timeval tv{0, 300000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Frames go out in several writes; none may wait for the peer's delayed ACK.
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TlsLink::~TlsLink() {
  // SSL_set_fd() leaves the descriptor with the caller, so SSL_free() does not close it. Renew()
  // depends on that too.
  if (ssl_ != nullptr) SSL_free(ssl_);
  ::close(fd_);
}

bool TlsLink::Handshake(std::string& why) {
  if (ssl_ != nullptr) SSL_free(ssl_);
  ERR_clear_error();
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
    why = LastTlsError();
    return false;
  }
  // Attempts return after at most about 300 ms without data, so a silent peer is retried until the
  // 30 seconds are over.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
  while (true) {
    int r = SSL_accept(ssl_);
    if (r == 1) return true;
    int e = SSL_get_error(ssl_, r);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && !stop_ &&
        std::chrono::steady_clock::now() < deadline)
      continue;
    why = e == SSL_ERROR_SSL ? LastTlsError()
                             : "handshake ended (SSL error " + std::to_string(e) + ")";
    // Adds the reason a client certificate was rejected, which the plain TLS error may not spell
    // out.
    long v = SSL_get_verify_result(ssl_);
    if (v != X509_V_OK) why += std::string(" verify: ") + X509_verify_cert_error_string(v);
    return false;
  }
}

bool TlsLink::Renew(std::string& why) {
  // Free without SSL_shutdown: the peer drops its session the same way.
  SSL_free(ssl_);
  ssl_ = nullptr;
  return Handshake(why);
}

// Returns 1 when all n bytes arrived, 0 when the peer closed before the first, and -1 otherwise.
// With n = 10, a close after 4 bytes gives -1. There is no time limit; a stop ends the wait.
int TlsLink::ReadExact(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    if (stop_) return -1;
    // SSL_read() takes an int length, so requests are capped at 1 GiB.
    std::size_t chunk = n - got > (1u << 30) ? (1u << 30) : n - got;
    int r = SSL_read(ssl_, p + got, static_cast<int>(chunk));
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
      return got == 0 ? 0 : -1;
    ERR_clear_error();
    return -1;
  }
  return 1;
}

bool TlsLink::WriteAll(const void* buf, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    if (stop_) return false;
    std::size_t chunk = n - done > (1u << 30) ? (1u << 30) : n - done;
    int r = SSL_write(ssl_, p + done, static_cast<int>(chunk));
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    // Neither done nor chunk has changed, so the retry passes the same pointer and length, as
    // SSL_write() requires after an unfinished write.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
    ERR_clear_error();
    return false;
  }
  return true;
}

// Sends a key update, which also asks the peer to renew its keys, and then a ticket. Both exist in
// this form only in TLS 1.3, so older sessions return true with nothing sent.
bool TlsLink::SendPostHandshake() {
  if (ssl_ == nullptr || SSL_version(ssl_) < TLS1_3_VERSION) return true;
  ERR_clear_error();
  // Each message is written before the next is asked for: the library takes one at a time.
  if (SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED) != 1 || !FlushHandshake()) return false;
  // A ticket only where tickets are on.
  if (SSL_CTX_get_num_tickets(ctx_) == 0) return true;
  return SSL_new_session_ticket(ssl_) == 1 && FlushHandshake();
}

// SSL_do_handshake() also pushes out queued post-handshake messages, with the same limit and stop
// check as Handshake().
bool TlsLink::FlushHandshake() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeSeconds);
  while (true) {
    const int r = SSL_do_handshake(ssl_);
    if (r == 1) return true;
    const int e = SSL_get_error(ssl_, r);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || stop_ ||
        std::chrono::steady_clock::now() >= deadline) {
      ERR_clear_error();
      return false;
    }
  }
}

// The certificate is borrowed: callers must not free it, nor keep it past Renew() or the link's
// end.
X509* TlsLink::Peer() const { return ssl_ != nullptr ? SSL_get0_peer_certificate(ssl_) : nullptr; }

bool TlsLink::WaitReadable(int ms) {
  // Bytes already decrypted inside the library are invisible to poll(), which could wait the full
  // time although data is ready.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  // A hang-up counts as readable too, so the next read can report the end.
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace tevo::tools::halvik
