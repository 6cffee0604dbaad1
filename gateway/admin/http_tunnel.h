#pragma once
// The business-hall tunnel: each connection on the business-hall port proves with a token
// that it belongs to a client logged in at the gateway, then gets a fresh TLS connection to
// a business-hall server of the central side (its certificate verified against the site's
// authority) and its bytes are copied both ways, unread, until either side closes. A
// refused token closes the connection before anything reaches the central side.

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/central/connect.h"
#include "gateway/central/message_exchange.h"
#include "gateway/common/thread_set.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "protocol/chunk_cipher.h"

namespace tevo::gateway::admin {

inline constexpr int kTokenLen = 48;
inline constexpr int kTunnelChunk = 16384;
inline constexpr int kTokenWaitSeconds = 30;  // longest wait for the token

// Tunnel states.
inline constexpr int kTunnelSettingUp = 2;
inline constexpr int kTunnelRelaying = 0;
inline constexpr int kTunnelEndAsked = 1;

// The session key of the logged-in client session whose user code (8 bytes, space-padded)
// and UserFlag (8 bytes) the token names; false when there is none.
using TunnelKeyLookup =
    std::function<bool(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key)>;

// One tunnel connection.
struct HttpTunnel {
  platform::net::Socket clientSock;
  platform::net::Socket serverSock;
  SslPtr ssl;
  const AddrList* addrs = nullptr;  // PtrHttpServerList
  SSL_CTX* ctx = nullptr;
  TunnelKeyLookup lookup;  // the session list's token lookup
  // Told once, before the client socket can be closed, whether the token was accepted
  // (the connection then stops waiting for it).
  std::function<void(bool accepted)> tokenChecked;
  char clientIp[25] = {};
  char clientPort[7] = {};
  std::atomic<int> state{kTunnelSettingUp};
};

// The 32-character digest of a token for the peer address, port and session key.
std::string TokenDigest(std::string_view ip, std::string_view port, const protocol::SessionKey& key);

// True when the 48-byte token (user code, UserFlag, digest) names a logged-in session through
// lookup and its digest is that of the peer's address, port and that session's key.
bool TokenMatches(std::string_view token, std::string_view ip, std::string_view port,
                  const TunnelKeyLookup& lookup);

// The tunnel table (PtrHttpList) with its lock and the tunnels' threads.
class HttpTunnelTable {
 public:
  HttpTunnelTable() = default;
  ~HttpTunnelTable() { threads_.JoinAll(); }
  HttpTunnelTable(const HttpTunnelTable&) = delete;
  HttpTunnelTable& operator=(const HttpTunnelTable&) = delete;

  // Appends the tunnel and starts its thread, which owns it from then on. false (the
  // client socket closed) when that fails.
  bool Start(std::unique_ptr<HttpTunnel> tunnel);
  // EndAllHttpSession: asks every relaying tunnel to end, pass after pass (at most 30, one
  // second apart) until the table is empty, then waits for the threads.
  int EndAll();
  int Count() const;
  // Joins the tunnel threads that have ended; how many.
  int JoinFinished() { return threads_.JoinFinished(); }

 private:
  void Run(HttpTunnel& t);
  bool CheckToken(HttpTunnel& t);
  bool CreateSsl(HttpTunnel& t);
  void Relay(HttpTunnel& t);
  void Remove(HttpTunnel* t);
  static void TokenChecked(HttpTunnel& t, bool accepted);

  mutable platform::Mutex lock_;
  std::list<HttpTunnel*> tunnels_ GUARDED_BY(lock_);  // the records belong to their threads
  ThreadSet threads_;
};

// The I/O operations of the relay: byte counts, 0 for nothing moved yet, negative on an
// error (-1 closed or reset).
int RecvClient(platform::net::Socket& sock, char* buf, int size);
int SendClient(platform::net::Socket& sock, const char* data, int n);
int SslReadServer(SSL* ssl, char* buf, int size);
int SslWriteServer(SSL* ssl, const char* data, int n);

}  // namespace tevo::gateway::admin
