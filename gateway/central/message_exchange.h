#pragma once
// Frames over the SSL session to a central server: the 9-byte central-link header and its
// data, written from and read into a spill buffer in pieces of at most 2 MiB, large data
// compressed on the way out and expanded on the way in. Below them the two loops that move
// a given number of bytes through the SSL library with their retry rules and time-out.

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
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
// The most data a central frame may announce (before and after expansion): its client
// packet, 17 header bytes and the data, must still fit a buffer's 32-bit size.
inline constexpr std::uint32_t kCentralDataMax = 0x7fffffffu - 17u;
// RecvFromHalvik, both forms: the frame is not whole yet (no application data now, or only
// part of it); the caller goes back to its wait.
inline constexpr int kRecvIncomplete = 2;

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
  int stored = 0;           // bytes of that frame already received (the header included)
  unsigned char head[9] = {};  // the header while fewer than its 9 bytes are in
  std::chrono::steady_clock::time_point lastData{};  // when bytes of that frame last came
  // The caller's wait has just seen the socket readable: the next receive reads at once
  // instead of asking the socket again.
  bool socketReady = false;
};

// True when the SSL session holds application data already received and not yet read:
// the loops serve it before they wait on the socket again.
bool HasBufferedData(const ServerLink& link);

// True, with the read time-out line logged, when a frame has been half received without
// new bytes for the read time-out (kReadIdleLimit polls of kReadPollMs).
bool FrameStalled(const ServerLink& link);
// The same for a wait that began at since: true (logged) when neither since nor the last
// bytes of a half-received frame lie within the read time-out.
bool ReadTimedOut(const ServerLink& link, std::chrono::steady_clock::time_point since);

// What a wait on the central link also looks at: the session's stop request and its
// client socket (a client that has gone ends the wait).
struct FrameWatch {
  std::function<bool()> stopAsked;
  int clientFd = -1;
};

// Waits at most ms for more of the link's data. 1 something to read (buffered in the
// session or on the socket), 0 not yet, -1 the client has gone, or the stop was asked
// while no frame is half received.
int WaitForFrame(const ServerLink& link, const FrameWatch& watch, int ms);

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

// Receives what has arrived of the frame now coming into link.in without waiting; once it
// is whole, expands it and, unless noDispatch is set, hands it to dispatch. 1 done,
// kRecvIncomplete not whole yet, 0 failed (receive, a frame too large, or dispatch).
int RecvFromHalvik(RelayLoopForm, ServerLink& link, bool noDispatch, const FrameDispatch& dispatch);
// The same: 0 done, kRecvIncomplete not whole yet, -1 receive failed, -2 dispatch failed.
int RecvFromHalvik(SessionThreadForm, ServerLink& link, bool noDispatch,
                   const FrameDispatch& dispatch);

// The message code of a frame (bytes 9-10), "" when it has none.
std::string FrameCode(const protocol::DiriBuf& frame);
// The data length (PkgSize) announced by a frame's header; -1 without a header.
int FrameDataLength(const protocol::DiriBuf& frame);

}  // namespace tevo::gateway
