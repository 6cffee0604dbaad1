#pragma once
// The byte stream a packet is read from and written to: a non-blocking socket of the
// gateway, later an SSL connection, or a fake in tests. Errors are Windows socket error
// numbers (10035 would block).

#include "platform/socket.h"

namespace tevo::protocol {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to len bytes into buf: the count (> 0), 0 when the peer has closed, -1 on error
  // with the error in LastError().
  virtual int Recv(unsigned char* buf, int len) = 0;
  // Up to len bytes from buf: the count taken, or -1 on error with LastError().
  virtual int Send(const unsigned char* buf, int len) = 0;
  // Windows socket error number of the last failed call.
  virtual int LastError() const = 0;
  // Waits at most timeoutMs for room to send: 1 ready, 0 timed out, -1 error.
  virtual int WaitWritable(int timeoutMs) = 0;
};

// A platform socket (not owned) as a byte stream.
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(platform::net::Socket& socket) : socket_(socket) {}
  int Recv(unsigned char* buf, int len) override;
  int Send(const unsigned char* buf, int len) override;
  int LastError() const override { return lastError_; }
  int WaitWritable(int timeoutMs) override;

 private:
  platform::net::Socket& socket_;
  int lastError_ = 0;
};

}  // namespace tevo::protocol
