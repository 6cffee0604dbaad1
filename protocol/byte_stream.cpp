/*
 * Passes each call on to the platform socket and saves the error number right after a negative
 * transfer result; a successful transfer leaves the older number in place.
 */
#include "protocol/byte_stream.h"

namespace tevo::protocol {

int SocketStream::Recv(unsigned char* buf, int len) {
  const int n = socket_.Recv(buf, len);
  if (n < 0) lastError_ = platform::net::WSAGetLastError();
  return n;
}

int SocketStream::Send(const unsigned char* buf, int len) {
  const int n = socket_.Send(buf, len);
  if (n < 0) lastError_ = platform::net::WSAGetLastError();
  return n;
}

int SocketStream::WaitWritable(int timeoutMs) {
  return platform::net::WaitWritable(socket_.fd(), timeoutMs);
}

}  // namespace tevo::protocol
