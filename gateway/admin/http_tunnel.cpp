#include "gateway/admin/http_tunnel.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "gateway/admin/tunnel_texts.h"
#include "gateway/central/link_state.h"
#include "gateway/central/server_session.h"
#include "platform/crypto/asip.h"
#include "platform/logsink.h"

namespace tevo::gateway::admin {
namespace net = platform::net;
namespace text = tunnel_text;
using platform::LogText;

namespace {

constexpr int kEndPasses = 30;
constexpr int kSendRetryMs = 5;
constexpr int kSslRetryMs = 100;
constexpr int kWaitMs = 1000;
constexpr int kHandshakeSeconds = 30;

int ThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

void Console(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// A socket error of the relay as the system numbers it.
bool ClosedError(int err) { return err == net::kWsaConnReset || err == net::kWsaConnAborted; }

// SSL error of a failed read or write: 0 try again, else the negative result.
int SslFailure(SSL* ssl, int ret) {
  const int e = SSL_get_error(ssl, ret);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_NONE) return 0;
  if (e == SSL_ERROR_ZERO_RETURN) return -1;
  if (e == SSL_ERROR_SYSCALL) {
    if (const unsigned long q = ERR_get_error(); q != 0) return -static_cast<int>(q & 0x7fffffff);
    const int err = net::WsaFromErrno(errno);
    if (ret == 0 || ClosedError(err) || errno == 0 || errno == EPIPE) return -1;
    if (err == net::kWsaWouldBlock || errno == EINTR) return 0;
    return -err;
  }
  return -e;
}

}  // namespace

std::string TokenDigest(std::string_view ip, std::string_view port, const protocol::SessionKey& key) {
  char head[32];
  std::snprintf(head, sizeof head, "%-24.24s%-6.6s", std::string(ip).c_str(), std::string(port).c_str());
  std::string material(head, 30);
  material.append(reinterpret_cast<const char*>(key.data()), key.size());
  unsigned char digest[crypto::kHash1Len];
  int len = sizeof digest;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(material.data()),
                        static_cast<int>(material.size()), digest, &len) != 1 ||
      len != crypto::kHash1Len)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

int RecvClient(net::Socket& sock, char* buf, int size) {
  if (!sock.valid() || buf == nullptr || size <= 0) return -3;
  const int n = sock.Recv(buf, size);
  if (n > 0) return n;
  if (n == 0) return -1;
  const int err = net::WSAGetLastError();
  if (err == net::kWsaWouldBlock || errno == EINTR) return 0;
  return ClosedError(err) ? -1 : -err;
}

// The tunnel was asked to end while a peer that stopped reading held a send up
// (below every error these functions return).
constexpr int kEndAskedOnSend = std::numeric_limits<int>::min();

int SendClient(net::Socket& sock, const char* data, int n, const std::atomic<int>& state) {
  if (!sock.valid() || data == nullptr || n < 0) return -2;
  for (int sent = 0; sent < n;) {
    const int r = sock.Send(data + sent, n - sent);
    if (r > 0) {
      sent += r;
      continue;
    }
    const int err = net::WSAGetLastError();
    if (err == net::kWsaWouldBlock || errno == EINTR) {
      if (state.load() == kTunnelEndAsked) return kEndAskedOnSend;
      net::WaitWritable(sock.fd(), kSendRetryMs);
      continue;
    }
    return ClosedError(err) ? -1 : -(err != 0 ? err : 1);
  }
  return n;
}

int SslReadServer(SSL* ssl, char* buf, int size) {
  if (ssl == nullptr || buf == nullptr || size <= 0) return -3;
  ERR_clear_error();
  errno = 0;
  const int r = SSL_read(ssl, buf, size);
  if (r > 0) {
    TouchLastNetTime();
    return r;
  }
  return SslFailure(ssl, r);
}

int SslWriteServer(SSL* ssl, const char* data, int n, const std::atomic<int>& state) {
  if (ssl == nullptr || data == nullptr || n < 0) return -2;
  const int fd = SSL_get_fd(ssl);
  for (int sent = 0; sent < n;) {
    ERR_clear_error();
    errno = 0;
    const int r = SSL_write(ssl, data + sent, n - sent);
    if (r > 0) {
      sent += r;
      TouchLastNetTime();
      continue;
    }
    const int f = SslFailure(ssl, r);
    if (f < 0) return f;
    if (state.load() == kTunnelEndAsked) return kEndAskedOnSend;
    // Nothing moved: wait at most 100 ms for the socket before the same bytes go again.
    if (SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ) net::WaitReadable(fd, kSslRetryMs);
    else net::WaitWritable(fd, kSslRetryMs);
  }
  return n;
}

bool HttpTunnelTable::Start(std::unique_ptr<HttpTunnel> tunnel) {
  HttpTunnel* t = tunnel.get();
  {
    platform::MutexLock guard(lock_);
    try {
      tunnels_.push_back(t);
    } catch (const std::bad_alloc&) {
      TokenChecked(*tunnel, false);
      tunnel->clientSock.Close();
      return false;
    }
  }
  auto holder = std::make_shared<std::unique_ptr<HttpTunnel>>(std::move(tunnel));
  if (!threads_.Start([this, holder] {
        std::unique_ptr<HttpTunnel> own = std::move(*holder);
        Run(*own);
      })) {
    Remove(t);
    TokenChecked(**holder, false);
    (*holder)->clientSock.Close();
    return false;
  }
  return true;
}

int HttpTunnelTable::Count() const {
  platform::MutexLock guard(lock_);
  return static_cast<int>(tunnels_.size());
}

void HttpTunnelTable::Remove(HttpTunnel* t) {
  platform::MutexLock guard(lock_);
  for (auto it = tunnels_.begin(); it != tunnels_.end(); ++it) {
    if (*it == t) {
      tunnels_.erase(it);
      LogText("%s", text::kRemoveOk);
      return;
    }
  }
  LogText("%s", text::kRemoveNoPos);
}

void HttpTunnelTable::TokenChecked(HttpTunnel& t, bool accepted) {
  if (t.tokenChecked) std::exchange(t.tokenChecked, nullptr)(accepted);
}

void HttpTunnelTable::Run(HttpTunnel& t) {
  t.clientSock.SetKeepAlive(true);
  const bool accepted = CheckToken(t);
  TokenChecked(t, accepted);
  if (!accepted) {
    LogText("%s", text::kTokenRefused);
    t.clientSock.Close();
    Remove(&t);
    return;
  }
  if (!CreateSsl(t)) {
    LogText("%s", text::kCreateSslError);
    t.ssl.reset();
    t.serverSock.Close();
    t.clientSock.Close();
    Remove(&t);
    return;
  }
  t.state.store(kTunnelRelaying);
  t.clientSock.SetNonBlocking(true);
  t.serverSock.SetNonBlocking(true);
  Relay(t);
  t.ssl.reset();
  t.serverSock.Close();
  t.clientSock.Close();
  Remove(&t);
}

bool HttpTunnelTable::CheckToken(HttpTunnel& t) {
  // The token is one receive; the wait for it ends at the stop or after 30 seconds.
  int waited = 0;
  for (;;) {
    const int r = net::WaitReadable(t.clientSock.fd(), kWaitMs);
    if (r > 0) break;
    if (r < 0 || LinkStopRequested() || ++waited >= kTokenWaitSeconds) return false;
  }
  char token[kTokenLen];
  const int n = t.clientSock.Recv(token, kTokenLen);
  if (n == 0) Console(text::kClientClosedToken);
  if (n < 0) {
    std::printf(text::kTokenRecvError, net::WSAGetLastError());
    std::fflush(stdout);
  }
  if (n != kTokenLen) return false;
  return TokenMatches(std::string_view(token, kTokenLen), t.clientIp, t.clientPort, t.lookup);
}

bool TokenMatches(std::string_view token, std::string_view ip, std::string_view port,
                  const TunnelKeyLookup& lookup) {
  if (token.size() != static_cast<std::size_t>(kTokenLen) || !lookup) return false;
  protocol::SessionKey key{};
  if (!lookup(token.substr(0, 8), token.substr(8, 8), key)) return false;
  const std::string digest = TokenDigest(ip, port, key);
  explicit_bzero(key.data(), key.size());
  // In constant time: the digest is derived from the session key.
  return digest.size() == 32 && CRYPTO_memcmp(digest.data(), token.data() + 16, 32) == 0;
}

bool HttpTunnelTable::CreateSsl(HttpTunnel& t) {
  char msg[kConnectMsgLen] = {};
  if (t.addrs == nullptr || ConnectToServer(msg, t.serverSock, *t.addrs) != 1) return false;
  {
    std::lock_guard guard(SslCtxLock());
    t.ssl.reset(t.ctx != nullptr ? SSL_new(t.ctx) : nullptr);
  }
  if (!t.ssl) {
    char why[256];
    ERR_error_string_n(ERR_get_error(), why, sizeof why);
    std::snprintf(msg, sizeof msg, text::kNewSslFailed, why);
    t.serverSock.Close();
    return false;
  }
  if (AttachLinkSocket(t.ssl.get(), t.serverSock.fd()) != 1) return false;
  LogText("%s", text::kSslConnectStart);
  ERR_clear_error();
  // A server that never answers the handshake is given up after the read time-out.
  const timeval limit{kHandshakeSeconds, 0};
  ::setsockopt(t.serverSock.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const int r = SSL_connect(t.ssl.get());
  const timeval none{0, 0};
  ::setsockopt(t.serverSock.fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  if (r != 1 || SSL_get_verify_result(t.ssl.get()) != X509_V_OK) {
    const int code = SSL_get_error(t.ssl.get(), r);
    LogText(text::kSslConnectFailed, r, code);
    if (const unsigned long e = ERR_get_error(); e != 0) {
      char why[256];
      ERR_error_string_n(e, why, sizeof why);
      LogText(text::kHandshakeError, why);
      std::snprintf(msg, sizeof msg, text::kSslFailedText, why);
    } else {
      std::snprintf(msg, sizeof msg, text::kSslFailedCode, code);
    }
    return false;
  }
  if (LinkStopRequested()) {
    LogText("%s", text::kUserStop);
    return false;
  }
  LogText("%s", text::kSslConnectOk);
  return true;
}

void HttpTunnelTable::Relay(HttpTunnel& t) {
  const int id = ThreadId();
  std::vector<char> buf(kTunnelChunk);
  for (;;) {
    // Bytes the TLS layer already holds are served without waiting on the socket.
    const bool pending = SSL_pending(t.ssl.get()) > 0;
    std::vector<int> ready;
    const int r = net::WaitAnyReadable({t.clientSock.fd(), t.serverSock.fd()}, pending ? 0 : kWaitMs, ready);
    if (r < 0) continue;
    if (r == 0 && !pending) {
      if (t.state.load() == kTunnelEndAsked) {
        LogText("%s", text::kEndOnTimeout);
        return;
      }
      continue;
    }
    TouchLastNetTime();
    if (t.state.load() == kTunnelEndAsked) {
      LogText("%s", text::kEndOnReadable);
      return;
    }
    bool clientReady = false;
    bool serverReady = pending;
    for (int fd : ready) {
      if (fd == t.clientSock.fd()) clientReady = true;
      if (fd == t.serverSock.fd()) serverReady = true;
    }
    if (clientReady) {
      const int n = RecvClient(t.clientSock, buf.data(), kTunnelChunk);
      if (n > 0) {
        const int w = SslWriteServer(t.ssl.get(), buf.data(), n, t.state);
        if (w != n) {
          if (w == kEndAskedOnSend) LogText("%s", text::kEndOnTimeout);
          else if (w == -1) LogText(text::kServerClosedOnWrite, id);
          else LogText(text::kSslWriteError, id, w < 0 ? -w : w);
          return;
        }
      } else if (n == -1) {
        LogText(text::kClientClosed, id);
        return;
      } else if (n < 0) {
        LogText(text::kClientRecvError, id, -n);
        return;
      }
    }
    if (serverReady) {
      const int n = SslReadServer(t.ssl.get(), buf.data(), kTunnelChunk);
      if (n > 0) {
        const int w = SendClient(t.clientSock, buf.data(), n, t.state);
        if (w != n) {
          if (w == kEndAskedOnSend) LogText("%s", text::kEndOnTimeout);
          else if (w == -1) LogText(text::kClientClosedOnSend, id);
          else LogText(text::kClientSendError, id, w < 0 ? -w : w);
          return;
        }
      } else if (n == -1) {
        LogText(text::kServerClosed, id);
        return;
      } else if (n < 0) {
        LogText(text::kServerRecvError, id, -n);
        return;
      }
    }
  }
}

int HttpTunnelTable::EndAll() {
  LogText(text::kEndAll, Count());
  {
    std::lock_guard dial(DialLock());
    for (int pass = 0; pass < kEndPasses; ++pass) {
      {
        platform::MutexLock guard(lock_);
        if (tunnels_.empty()) {
          LogText("%s", text::kNoTunnels);
          break;
        }
        for (HttpTunnel* t : tunnels_) {
          int relaying = kTunnelRelaying;
          t->state.compare_exchange_strong(relaying, kTunnelEndAsked);
        }
      }
      LogText(text::kEndPass, pass);
      if (Count() == 0) break;
      platform::Sleep(1000);
    }
  }
  LinkState().LastNetTime.store(0);
  threads_.JoinAll();
  LogText("%s", text::kEndAllDone);
  return 1;
}

}  // namespace tevo::gateway::admin
