#include "gateway/central/message_exchange.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_clear_mode(ssl, SSL_MODE_AUTO_RETRY);
}

int SslWriteAll(SSL* ssl, const void* data, int n) {
  if (ssl == nullptr || data == nullptr || n <= 0) return -1;
  const auto* p = static_cast<const unsigned char*>(data);
  int done = 0;
  while (done < n) {
    ERR_clear_error();
    errno = 0;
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

// The resumable receive shared by both forms: true when link.in holds a whole, expanded
// frame.
bool ReceiveFrame(ServerLink& link) {
  SSL* ssl = link.ssl.get();
  if (!link.inProgress) {
    unsigned char head[kHead];
    if (SslReadAll(ssl, head, kHead) != kHead) {
      LogText("%s", text::kRecvError);
      return false;
    }
    const protocol::PacketHeader h = protocol::DecodeCentralHeader(head);
    const int total = protocol::PacketTotal(kHead, h.PkgSize);
    if (total < 0 || link.in.SetSize(total) < 0) return false;
    if (link.in.MemcpyToDiri(0, head, kHead) < 0) return false;
    link.stored = kHead;
    link.inProgress = true;
  }
  protocol::ScratchArea work = protocol::AllocScratch();
  if (!work) return false;
  const int dataLen = FrameDataLength(link.in);
  const int total = dataLen < 0 ? -1 : protocol::PacketTotal(kHead, static_cast<std::uint32_t>(dataLen));
  if (total < 0) return false;
  while (link.stored < total) {
    const int len = std::min(kFramePiece, total - link.stored);
    if (SslReadAll(ssl, work.get(), len) != len) {
      LogText("%s", text::kRecvError);
      return false;  // the frame stays in progress
    }
    if (link.in.MemcpyToDiri(link.stored, work.get(), len) < 0) return false;
    link.stored += len;
  }
  link.inProgress = false;
  link.stored = 0;
  work.reset();
  return TransFromHalvik(link.in) == 1;
}

}  // namespace

int RecvFromHalvik(RelayLoopForm, ServerLink& link, bool noDispatch, const FrameDispatch& dispatch) {
  if (!ReceiveFrame(link)) return 0;
  if (noDispatch) return 1;
  return dispatch && dispatch(link.in) == 1 ? 1 : 0;
}

int RecvFromHalvik(SessionThreadForm, ServerLink& link, bool noDispatch,
                   const FrameDispatch& dispatch) {
  if (!ReceiveFrame(link)) return -1;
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
  return len > 0x7fffffffu - kHead ? -1 : static_cast<int>(len);
}

}  // namespace tevo::gateway
