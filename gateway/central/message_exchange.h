#pragma once
// Frames over the SSL session to a central server: the 9-byte central-link header and its
// data, written from and read into a spill buffer in pieces of at most 2 MiB, large data
// compressed on the way out and expanded on the way in. Below them the two loops that move
// a given number of bytes through the SSL library with their retry rules and time-out.

#include <openssl/ssl.h>

#include <functional>
#include <memory>

#include "platform/socket.h"
#include "protocol/diri_buf.h"

namespace tevo::gateway {

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
// One SSL session; freed without a shutdown exchange (the central side does not expect one).
using SslPtr = std::unique_ptr<SSL, SslFree>;

inline constexpr int kFramePiece = 2097152;     // largest piece moved at once
inline constexpr int kReadIdleLimit = 15000;    // polls without data before a read gives up
inline constexpr int kReadPollMs = 200;         // longest wait of one such poll
inline constexpr int kWritePollMs = 100;        // longest wait before a write is retried
inline constexpr int kFixedReplyMax = 4096;     // data of a reply of fixed size, at most

// One SSL session to a central server with its socket, its two frame buffers and the
// receive state of the frame now arriving (resumable across calls). A client session
// holds one for its server (single-server relay) and each of its server connections
// holds its own; the gateway's own logon uses one for the length of a LoginToServers call.
// Owned by one thread at a time.
struct ServerLink {
  SslPtr ssl;
  platform::net::Socket sock;
  protocol::DiriBuf in;   // the frame from the server
  protocol::DiriBuf out;  // the frame to the server
  bool inProgress = false;  // a frame is half received
  int stored = 0;           // bytes of that frame already in `in`
};

// Sets up a new SSL session of the central link: a connection closed without the TLS
// close message reads as closed (the frames carry their own lengths), and a read that
// meets only handshake records returns instead of blocking, so the read time-out holds
// on a blocking socket too.
void PrepareLinkSsl(SSL* ssl);

// Puts the SSL session on socket fd (not taken over) through a socket layer that sends
// with MSG_NOSIGNAL: a server that has gone is a write error, never SIGPIPE. In place of
// SSL_set_fd; SSL_get_fd still finds the socket. 1 done, 0 failed.
int AttachLinkSocket(SSL* ssl, int fd);

// Writes n bytes: n when all were written, -1 on error or when an argument is missing.
int SslWriteAll(SSL* ssl, const void* data, int n);
// Reads n bytes: n when all were read; -1 on error, on the peer's close or after
// idleLimit polls of up to kReadPollMs without data; -2 when an argument is missing.
int SslReadAll(SSL* ssl, void* buf, int n, int idleLimit = kReadIdleLimit);

// Builds a whole uncompressed frame: header (PkgSize = PlainSize = 2 + len, ZipFlag '0'),
// the 2-character code and len data bytes. 1, or 0 when the buffer cannot be sized.
int MakeCentralFrame(protocol::DiriBuf& frame, const char* code, const void* data, int len);

// Sends the whole frame (compressed first when it is large). 1 sent, 0 failed.
int SendToHalvik(SSL* ssl, protocol::DiriBuf& frame);

// Receives one whole frame into frame and expands it. maxData >= 0 refuses a frame that
// announces more data bytes (a reply of known size). 1 received, 0 failed.
int RecvReplyFromHalvik(SSL* ssl, protocol::DiriBuf& frame, int maxData = -1);

// Hands a complete server frame to the reply path; 1 delivered, 0 failed.
using FrameDispatch = std::function<int(protocol::DiriBuf& frame)>;

// The two forms of the resumable receive: the single-server relay loop's and the client
// session thread's (several servers). They differ only in their results and in the
// dispatcher their caller gives.
struct RelayLoopForm {};
struct SessionThreadForm {};

// Receives the rest of the frame now arriving into link.in and expands it; unless
// noDispatch is set, hands it to dispatch. 1 done, 0 failed (receive or dispatch).
int RecvFromHalvik(RelayLoopForm, ServerLink& link, bool noDispatch, const FrameDispatch& dispatch);
// The same: 0 done, -1 receive failed, -2 dispatch failed.
int RecvFromHalvik(SessionThreadForm, ServerLink& link, bool noDispatch,
                   const FrameDispatch& dispatch);

// The message code of a frame (bytes 9-10), "" when it has none.
std::string FrameCode(const protocol::DiriBuf& frame);
// The data length (PkgSize) announced by a frame's header; -1 without a header.
int FrameDataLength(const protocol::DiriBuf& frame);

}  // namespace tevo::gateway
