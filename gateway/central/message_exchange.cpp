#include "gateway/central/message_exchange.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "gateway/central/compression.h"
#include "gateway/central/link_state.h"
#include "gateway/central/server_session_texts.h"
#include "platform/logsink.h"
#include "platform/sync.h"
#include "protocol/packet_header.h"
#include "protocol/scratch_area.h"

namespace tevo::gateway {
namespace text = session_text;
namespace net = platform::net;
using platform::LogText;
using protocol::DiriBuf;

namespace {

constexpr int kHead = protocol::kCentralHeadLen;

// Errors of the socket layer that only mean "not now".
bool Transient(int sockErr) { return sockErr == 4 || sockErr == 11 || sockErr == net::kWsaWouldBlock; }

// Waits at most ms for the SSL session's socket to become ready for what the library
// asks (reading or writing). 1 ready, 0 not yet.
int WaitForSsl(SSL* ssl, int sslError, int ms) {
  // Bytes the library has already taken off the socket do not make the descriptor readable again,
  // so waiting on it could stall with data at hand.
  if (sslError != SSL_ERROR_WANT_WRITE && SSL_has_pending(ssl)) return 1;
  const int fd = SSL_get_fd(ssl);
  if (fd < 0) return 0;
  const int r = sslError == SSL_ERROR_WANT_WRITE ? net::WaitWritable(fd, ms)
                                                  : net::WaitReadable(fd, ms);
  return r > 0 ? 1 : 0;
}

int HandleValue(const SSL* ssl) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(ssl) & 0x7fffffff);
}

}  // namespace

namespace {

// The socket layer under the link's SSL sessions: plain recv and send, the latter with
// MSG_NOSIGNAL. The descriptor sits in the BIO's data; the BIO never closes it.
int LinkBioFd(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

bool RetryErrno() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int LinkBioWrite(BIO* b, const char* data, int len) {
  // Flags left from an earlier call would make SSL_get_error report a retry for a hard failure.
  // With the flag set below, SSL_write ends as SSL_ERROR_WANT_WRITE; without it, as
  // SSL_ERROR_SYSCALL.
  BIO_clear_retry_flags(b);
  const ssize_t r = ::send(LinkBioFd(b), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  if (r < 0 && RetryErrno()) BIO_set_retry_write(b);
  return static_cast<int>(r);
}

int LinkBioRead(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t r = ::recv(LinkBioFd(b), data, static_cast<std::size_t>(len), 0);
  if (r < 0 && RetryErrno()) BIO_set_retry_read(b);
  return static_cast<int>(r);
}

int LinkBioPuts(BIO* b, const char* text) {
  return LinkBioWrite(b, text, static_cast<int>(std::strlen(text)));
}

long LinkBioCtrl(BIO* b, int cmd, long num, void* ptr) {
  switch (cmd) {
    case BIO_C_SET_FD:
      BIO_set_data(b, reinterpret_cast<void*>(static_cast<std::intptr_t>(*static_cast<int*>(ptr))));
      BIO_set_shutdown(b, static_cast<int>(num));
      BIO_set_init(b, 1);
      return 1;
    case BIO_C_GET_FD:
      if (BIO_get_init(b) == 0) return -1;
      if (ptr != nullptr) *static_cast<int*>(ptr) = LinkBioFd(b);
      return LinkBioFd(b);
    case BIO_CTRL_GET_CLOSE:
      return BIO_get_shutdown(b);
    case BIO_CTRL_SET_CLOSE:
      BIO_set_shutdown(b, static_cast<int>(num));
      return 1;
    // OpenSSL flushes during the handshake and takes a result of 0 as failure; nothing is buffered
    // here, so reporting success is enough.
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int LinkBioCreate(BIO* b) {
  BIO_set_data(b, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
  BIO_set_init(b, 0);
  return 1;
}

int LinkBioDestroy(BIO*) { return 1; }  // the socket belongs to its ServerLink

// Made once for the process and never changed afterwards.
const BIO_METHOD* LinkBioMethod() {
  static BIO_METHOD* method = [] {
    // The descriptor type bit lets SSL_get_fd find this BIO; without it WaitForSsl would get -1
    // and never wait.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "tevo central link socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, LinkBioWrite);
    BIO_meth_set_read(m, LinkBioRead);
    BIO_meth_set_puts(m, LinkBioPuts);
    BIO_meth_set_ctrl(m, LinkBioCtrl);
    BIO_meth_set_create(m, LinkBioCreate);
    BIO_meth_set_destroy(m, LinkBioDestroy);
    return m;
  }();
  return method;
}

}  // namespace

int AttachLinkSocket(SSL* ssl, int fd) {
  const BIO_METHOD* method = LinkBioMethod();
  if (ssl == nullptr || fd < 0 || method == nullptr) return 0;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return 0;
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);  // the session owns the BIO (one reference for both ends)
  return 1;
}

void PrepareLinkSsl(SSL* ssl) {
  if (ssl == nullptr) return;
  // A peer that drops the connection without a close_notify is then reported as an orderly end,
  // SSL_ERROR_ZERO_RETURN.
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Without auto-retry SSL_read comes back after a record that holds no application data, such as
  // a session ticket, instead of blocking for the next one, so SslReadAll can keep counting its
  // idle polls.
  SSL_clear_mode(ssl, SSL_MODE_AUTO_RETRY);
}

int SslWriteAll(SSL* ssl, const void* data, int n) {
  if (ssl == nullptr || data == nullptr || n <= 0) return -1;
  const auto* p = static_cast<const unsigned char*>(data);
  int done = 0;
  while (done < n) {
    // SSL_get_error looks at the thread's error queue, so an old entry would distort its answer;
    // clearing errno lets 0 mean that no system error was set.
    ERR_clear_error();
    errno = 0;
    // After a retry result the same pointer and length are passed again, since done has not moved;
    // OpenSSL requires that of a repeated SSL_write.
    const int r = SSL_write(ssl, p + done, n - done);
    if (r > 0) {
      done += r;
      TouchLastNetTime();
      continue;
    }
    const int err = SSL_get_error(ssl, r);
    switch (err) {
      case SSL_ERROR_NONE:
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        WaitForSsl(ssl, err, kWritePollMs);
        continue;
      case SSL_ERROR_SYSCALL: {
        if (const unsigned long queued = ERR_peek_last_error(); queued != 0) {
          LogText(text::kSslWriteFailed, r, static_cast<int>(queued));
          return -1;
        }
        if (errno == 0) {  // end of file: the peer has gone
          LogText("%s", text::kServerClosed);
          return -1;
        }
        const int sockErr = net::WsaFromErrno(errno);
        if (Transient(sockErr)) {
          WaitForSsl(ssl, SSL_ERROR_WANT_WRITE, kWritePollMs);
          continue;
        }
        LogText(text::kSslWriteFailed, r, sockErr);
        return -1;
      }
      case SSL_ERROR_ZERO_RETURN:
        LogText("%s", text::kServerClosed);
        return -1;
      default:  // the library's own error class, X.509 lookup
        return -1;
    }
  }
  return n;
}

int SslReadAll(SSL* ssl, void* buf, int n, int idleLimit) {
  if (ssl == nullptr || buf == nullptr || n <= 0) return -2;
  auto* p = static_cast<unsigned char*>(buf);
  int done = 0;
  int idle = 0;
  // One poll without data; false once the limit is passed (the time-out line is logged).
  auto idlePoll = [&](int sslError) {
    if (++idle > idleLimit) {
      LogText(text::kSslReadTimeout, HandleValue(ssl));
      return false;
    }
    if (LinkStopRequested()) {  // the service is stopping: no reply is waited for any more
      LogText("%s", text::kUserStop);
      return false;
    }
    WaitForSsl(ssl, sslError, kReadPollMs);
    return true;
  };
  while (done < n) {
    // Wait for data first, so that a blocking socket is bounded by the same time-out.
    if (WaitForSsl(ssl, SSL_ERROR_WANT_READ, 0) == 0) {
      if (!idlePoll(SSL_ERROR_WANT_READ)) return -1;
      continue;
    }
    ERR_clear_error();
    errno = 0;
    const int r = SSL_read(ssl, p + done, n - done);
    if (r > 0) {
      done += r;
      idle = 0;
      TouchLastNetTime();
      continue;
    }
    const int err = SSL_get_error(ssl, r);
    switch (err) {
      case SSL_ERROR_NONE:
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        if (!idlePoll(err)) return -1;
        continue;
      case SSL_ERROR_SYSCALL: {
        if (const unsigned long queued = ERR_peek_last_error(); queued != 0) {
          LogText(text::kSslReadFailed, r, static_cast<int>(queued));
          return -1;
        }
        const int sockErr = errno != 0 ? net::WsaFromErrno(errno) : 0;
        LogText(text::kSslReadFailed, r, sockErr);
        if (Transient(sockErr)) {
          if (!idlePoll(SSL_ERROR_WANT_READ)) return -1;
          continue;
        }
        return -1;
      }
      case SSL_ERROR_ZERO_RETURN:
        LogText("%s", text::kServerClosed);
        return -1;
      default:  // the library's own error class, X.509 lookup
        LogText(text::kSslReadError, err);
        return -1;
    }
  }
  return n;
}

// Takes exactly two bytes from code, so no terminator is needed. The announced length covers the
// code and the data but not the header itself: len 10 gives a length of 12 and a frame of kHead +
// 12 bytes.
int MakeCentralFrame(DiriBuf& frame, const char* code, const void* data, int len) {
  if (code == nullptr || len < 0 || (len > 0 && data == nullptr)) return 0;
  const int dataLen = 2 + len;
  if (frame.SetSize(kHead + dataLen) < 0) return 0;
  protocol::PacketHeader h = protocol::ClearHeader(static_cast<std::uint32_t>(dataLen));
  unsigned char head[kHead + 2];
  protocol::EncodeCentralHeader(h, head);
  std::memcpy(head + kHead, code, 2);
  if (frame.MemcpyToDiri(0, head, sizeof head) < 0) return 0;
  if (len > 0 && frame.MemcpyToDiri(kHead + 2, data, len) < 0) return 0;
  return 1;
}

int SendToHalvik(SSL* ssl, DiriBuf& frame) {
  if (TransToHalvik(frame) != 1) {
    LogText("%s", text::kWriteError);
    return 0;
  }
  const int dataLen = FrameDataLength(frame);
  const int total = dataLen < 0 ? -1 : protocol::PacketTotal(kHead, static_cast<std::uint32_t>(dataLen));
  if (total < 0 || frame.GetSize() < total) {
    LogText("%s", text::kWriteError);
    return 0;
  }
  // A frame in memory goes out as it lies, head and body in one write.
  if (const unsigned char* mem = frame.GetData()) {
    if (SslWriteAll(ssl, mem, total) != total) {
      LogText("%s", text::kWriteError);
      return 0;
    }
    return 1;
  }
  protocol::ScratchArea work = protocol::AllocScratch();
  if (!work) {
    LogText("%s", text::kMallocFailed);
    return 0;
  }
  for (int off = 0; off < total;) {
    const int len = std::min(kFramePiece, total - off);
    if (frame.DiriToMemcpy(work.get(), off, len) != len) return 0;
    if (SslWriteAll(ssl, work.get(), len) != len) {
      LogText("%s", text::kWriteError);
      return 0;
    }
    off += len;
  }
  return 1;
}

int RecvReplyFromHalvik(SSL* ssl, DiriBuf& frame, int maxData) {
  platform::SetLastError(0);
  unsigned char head[kHead];
  int r = SslReadAll(ssl, head, kHead);
  if (r != kHead) {
    LogText(text::kRecvErrorReturn, r);
    return 0;
  }
  const protocol::PacketHeader h = protocol::DecodeCentralHeader(head);
  // A negative maxData means no limit. The check precedes SetSize, so an oversized announcement is
  // refused before the buffer grows to it.
  if (maxData >= 0 && h.PkgSize > static_cast<std::uint32_t>(maxData)) {
    LogText(text::kReplyTooLarge, h.PkgSize, maxData);
    return 0;
  }
  const int total = protocol::PacketTotal(kHead, h.PkgSize);
  if (total < 0 || frame.SetSize(total) < 0) return 0;
  protocol::ScratchArea work = protocol::AllocScratch();
  if (!work) {
    LogText("%s", text::kMallocFailedRecv);
    return 0;
  }
  if (frame.MemcpyToDiri(0, head, kHead) < 0) return 0;
  for (int off = kHead; off < total;) {
    const int len = std::min(kFramePiece, total - off);
    r = SslReadAll(ssl, work.get(), len);
    if (r != len) {
      LogText(text::kRecvErrorReturn, r);
      return 0;
    }
    if (frame.MemcpyToDiri(off, work.get(), len) < 0) return 0;
    off += len;
  }
  work.reset();
  return TransFromHalvik(frame) == 1 ? 1 : 0;
}

namespace {

using Clock = std::chrono::steady_clock;

enum class FrameStep { kWhole, kNotYet, kFailed };

// One read that never waits: the bytes there are now (> 0), 0 when the session has no
// application data yet (a post-handshake message, a key update or part of a record was
// all there was), -1 when the connection failed or was closed (logged).
// known: the caller's wait has just seen the socket readable.
int SslReadNow(SSL* ssl, void* buf, int n, bool known = false) {
  // A blocking socket would hold SSL_read until a whole record came: read only when the
  // session or the socket has something.
  if (!known && SSL_pending(ssl) <= 0 && net::WaitReadable(SSL_get_fd(ssl), 0) <= 0) return 0;
  ERR_clear_error();
  errno = 0;
  const int r = SSL_read(ssl, buf, n);
  if (r > 0) {
    TouchLastNetTime();
    return r;
  }
  const int err = SSL_get_error(ssl, r);
  switch (err) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return 0;
    case SSL_ERROR_SYSCALL: {
      if (const unsigned long queued = ERR_peek_last_error(); queued != 0) {
        LogText(text::kSslReadFailed, r, static_cast<int>(queued));
        return -1;
      }
      const int sockErr = errno != 0 ? net::WsaFromErrno(errno) : 0;
      if (Transient(sockErr)) return 0;
      if (sockErr == 0) LogText("%s", text::kServerClosed);
      else LogText(text::kSslReadFailed, r, sockErr);
      return -1;
    }
    case SSL_ERROR_ZERO_RETURN:
      LogText("%s", text::kServerClosed);
      return -1;
    default:  // the library's own error class, X.509 lookup
      LogText(text::kSslReadError, err);
      return -1;
  }
}

// The header is whole in link.head: checks the sizes it announces and prepares link.in.
bool StartFrame(ServerLink& link) {
  const protocol::PacketHeader h = protocol::DecodeCentralHeader(link.head);
  const bool packed = h.ZipFlag != '0';
  if (h.PkgSize > kCentralDataMax || (packed && h.PlainSize > kCentralDataMax)) {
    LogText(text::kFrameTooLarge, h.PkgSize, h.PlainSize, kCentralDataMax);
    return false;
  }
  const int total = protocol::PacketTotal(kHead, h.PkgSize);
  if (total < 0 || link.in.SetSize(total) < 0) return false;
  return link.in.MemcpyToDiri(0, link.head, kHead) == kHead;
}

// The resumable receive shared by both forms: reads what has come of the frame in
// progress, without waiting. kWhole when link.in holds a whole, expanded frame.
FrameStep ReceiveFrame(ServerLink& link) {
  SSL* ssl = link.ssl.get();
  if (ssl == nullptr) return FrameStep::kFailed;
  const auto failed = [] {
    LogText("%s", text::kRecvError);
    return FrameStep::kFailed;  // the frame stays in progress
  };
  // Only the first read may trust the caller's wait; later ones look again.
  bool known = std::exchange(link.socketReady, false);
  while (link.stored < kHead) {
    const int r = SslReadNow(ssl, link.head + link.stored, kHead - link.stored, std::exchange(known, false));
    if (r < 0) return failed();
    if (r == 0) return FrameStep::kNotYet;
    if (!link.inProgress) link.inProgress = true;
    link.stored += r;
    link.lastData = Clock::now();
    if (link.stored == kHead && !StartFrame(link)) {
      link.in.Release();
      return failed();
    }
  }
  const int dataLen = FrameDataLength(link.in);
  const int total = dataLen < 0 ? -1 : protocol::PacketTotal(kHead, static_cast<std::uint32_t>(dataLen));
  if (total < 0 || link.in.GetSize() < total) return failed();
  // In memory the data go straight into the buffer; a spilled frame goes through a work
  // area, appended to its file a piece at a time.
  unsigned char* direct = link.in.GetData();
  protocol::ScratchArea work;
  while (link.stored < total) {
    const int want = std::min(kFramePiece, total - link.stored);
    if (direct != nullptr) {
      const int r = SslReadNow(ssl, direct + link.stored, want, std::exchange(known, false));
      if (r < 0) return failed();
      if (r == 0) return FrameStep::kNotYet;
      link.stored += r;
      link.lastData = Clock::now();
      continue;
    }
    if (!work) {
      work = protocol::AllocScratch();
      if (!work) return failed();
    }
    int got = 0;
    int r = 0;
    while (got < want && (r = SslReadNow(ssl, work.get() + got, want - got, std::exchange(known, false))) > 0)
      got += r;
    if (got > 0) {
      if (link.in.MemcpyToDiri(link.stored, work.get(), got) < 0) return failed();
      link.stored += got;
      link.lastData = Clock::now();
    }
    if (r < 0) return failed();
    if (got < want) return FrameStep::kNotYet;
  }
  link.inProgress = false;
  link.stored = 0;
  work.reset();
  return TransFromHalvik(link.in) == 1 ? FrameStep::kWhole : FrameStep::kFailed;
}

}  // namespace

bool HasBufferedData(const ServerLink& link) { return link.ssl && SSL_pending(link.ssl.get()) > 0; }

bool ReadTimedOut(const ServerLink& link, Clock::time_point since) {
  if (link.inProgress && link.lastData > since) since = link.lastData;
  const auto limit = std::chrono::milliseconds(static_cast<long long>(kReadIdleLimit) * kReadPollMs);
  if (Clock::now() - since <= limit) return false;
  LogText(text::kSslReadTimeout, HandleValue(link.ssl.get()));
  return true;
}

bool FrameStalled(const ServerLink& link) { return link.inProgress && ReadTimedOut(link, link.lastData); }

int WaitForFrame(const ServerLink& link, const FrameWatch& watch, int ms) {
  if (watch.stopAsked && watch.stopAsked() && !link.inProgress) return -1;
  if (HasBufferedData(link)) return 1;
  pollfd fds[2] = {{link.sock.fd(), POLLIN, 0}, {watch.clientFd, POLLRDHUP, 0}};
  const nfds_t n = watch.clientFd >= 0 ? 2 : 1;
  const int r = ::poll(fds, n, ms);
  if (r <= 0) return 0;
  if (n == 2 && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) return -1;
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

int RecvFromHalvik(RelayLoopForm, ServerLink& link, bool noDispatch, const FrameDispatch& dispatch) {
  const FrameStep step = ReceiveFrame(link);
  if (step == FrameStep::kNotYet) return kRecvIncomplete;
  if (step == FrameStep::kFailed) return 0;
  if (noDispatch) return 1;
  return dispatch && dispatch(link.in) == 1 ? 1 : 0;
}

int RecvFromHalvik(SessionThreadForm, ServerLink& link, bool noDispatch,
                   const FrameDispatch& dispatch) {
  const FrameStep step = ReceiveFrame(link);
  if (step == FrameStep::kNotYet) return kRecvIncomplete;
  if (step == FrameStep::kFailed) return -1;
  if (noDispatch) return 0;
  return dispatch && dispatch(link.in) == 1 ? 0 : -2;
}

std::string FrameCode(const DiriBuf& frame) {
  char code[2];
  if (frame.GetSize() < kHead + 2 || frame.DiriToMemcpy(code, kHead, 2) != 2) return {};
  return std::string(code, 2);
}

int FrameDataLength(const DiriBuf& frame) {
  unsigned char head[kHead];
  if (frame.GetSize() < kHead || frame.DiriToMemcpy(head, 0, kHead) != kHead) return -1;
  const std::uint32_t len = protocol::DecodeCentralHeader(head).PkgSize;
  // Lengths above INT_MAX - kHead give -1, so callers can add the header length and stay within
  // int.
  return len > 0x7fffffffu - kHead ? -1 : static_cast<int>(len);
}

}  // namespace tevo::gateway
