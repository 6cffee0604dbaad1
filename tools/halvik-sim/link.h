#pragma once
// A byte stream to one peer: the TLS session of a logon server or the plain TCP socket of
// the fast file server.

#include <cstddef>

namespace tevo::tools::halvik {

class Link {
 public:
  virtual ~Link() = default;
  // 1 all n bytes read; 0 the peer closed before the first byte; -1 error, close or stop.
  virtual int ReadExact(void* buf, std::size_t n) = 0;
  virtual bool WriteAll(const void* buf, std::size_t n) = 0;
  // True when bytes are waiting to be read, after waiting at most ms for them.
  virtual bool WaitReadable(int ms) = 0;
  bool Pending() { return WaitReadable(0); }
  // Sends what a stock TLS 1.3 server may send at any time: a key update (asking the peer
  // for one too) and a fresh session ticket, no application data. False when it failed;
  // a link without TLS 1.3 has nothing to send.
  virtual bool SendPostHandshake() { return true; }
};

}  // namespace tevo::tools::halvik
