// CTevoSocket: the session's non-blocking connection to the gateway.
#include <chrono>
#include <ctime>

#include "platform/socket.h"
#include "tobrin/share_class.h"

namespace tevo::client {

namespace net = platform::net;

namespace {
// Bounds the wait for a pending connect to 30 seconds; neither the window nor the cancel flag is
// looked at during it.
constexpr int kConnectWaitMs = 30000;
constexpr int kPumpSliceMs = 10;  // longest wait before the window and the cancel are looked at

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }
}  // namespace

struct CTevoSocket::Impl {
  net::Socket socket;
};

CTevoSocket::CTevoSocket(ShareClass* owner) : m_pOwner(owner), impl_(std::make_unique<Impl>()) {}

// Defined here and not in the class because unique_ptr can delete Impl only where that type is
// complete.
CTevoSocket::~CTevoSocket() = default;

int CTevoSocket::Create() {
  impl_->socket = net::Socket::Tcp();
  if (!impl_->socket.valid()) return 0;
  // Turns off the delay TCP puts on small segments, so a short request goes out at once.
  impl_->socket.SetNoDelay(true);
  return 1;
}

int CTevoSocket::Connect(const std::string& address, unsigned port) {
  // Checked before the cast to 16 bits, which would turn port 65536 into 0.
  if (!impl_->socket.valid() || port > 65535) {
    net::WSASetLastError(net::kWsaNotSocket);
    return 0;
  }
  std::string dotted;
  if (!net::ResolveIpv4(address, dotted)) {
    net::WSASetLastError(net::kWsaHostUnreachable);
    return 0;
  }
  // 1 means connected at once, a negative value failed; anything else is still pending and is
  // waited for below.
  const int started = impl_->socket.ConnectStart(dotted, static_cast<std::uint16_t>(port));
  if (started == 1) return 1;
  if (started < 0) return 0;
  const int ready = net::WaitWritable(impl_->socket.fd(), kConnectWaitMs);
  if (ready <= 0) {
    net::WSASetLastError(ready == 0 ? net::kWsaTimedOut : net::WSAGetLastError());
    return 0;
  }
  // A socket also becomes writable when its connect has failed, so the outcome has to be asked
  // for.
  const int result = impl_->socket.ConnectResult();
  if (result != 0) {
    net::WSASetLastError(result);
    return 0;
  }
  return 1;
}

void CTevoSocket::Close() { impl_->socket.Close(); }

bool CTevoSocket::IsOpen() const { return impl_->socket.valid(); }

int CTevoSocket::Handle() const { return impl_->socket.fd(); }

int CTevoSocket::WaitReadable(int timeoutMs) {
  if (!impl_->socket.valid()) {
    net::WSASetLastError(net::kWsaNotSocket);
    return -1;
  }
  return net::WaitReadable(impl_->socket.fd(), timeoutMs);
}

// Returns as soon as some data is there, possibly fewer than len bytes, and 0 when the peer has
// closed. The time-out starts anew with each call, so it limits a pause in the data, not a whole
// reply.
int CTevoSocket::Receive(void* buf, int len, int /*flags*/) {
  if (!impl_->socket.valid()) {
    net::WSASetLastError(net::kWsaNotSocket);
    return -1;
  }
  const std::int64_t start = NowSeconds();
  for (;;) {
    const int n = impl_->socket.Recv(buf, len);
    if (n >= 0) return n;
    if (net::WSAGetLastError() != net::kWsaWouldBlock) return -1;
    // Wait for data, looking at the window and the cancel between short waits.
    if (net::WaitReadable(impl_->socket.fd(), kPumpSliceMs) < 0) return -1;
    if (m_pOwner != nullptr) {
      if (m_pOwner->m_bShowMsg) m_pOwner->Host().Pump(*m_pOwner);
      if (m_pOwner->m_bCancel == 1) {
        m_pOwner->m_bCancel = 0;
        net::WSASetLastError(RECV_CANCELLED);
        return -1;
      }
    }
    // Whole seconds are compared: with a time-out of 1 and a start at 100 the wait ends when the
    // clock shows 102, after one to two seconds. 0 means no limit.
    if (m_nTimeOut != 0 && NowSeconds() > start + static_cast<std::int64_t>(m_nTimeOut)) {
      net::WSASetLastError(RECV_CANCELLED);
      return -1;
    }
  }
}

// One attempt without waiting; ShareClass::Send() handles partial sends and a full socket.
int CTevoSocket::Send(const void* buf, int len, int /*flags*/) {
  if (!impl_->socket.valid()) {
    net::WSASetLastError(net::kWsaNotSocket);
    return -1;
  }
  return impl_->socket.Send(buf, len);
}

void CTevoSocket::OnReceive(int /*errorCode*/) {}

void CTevoSocket::OnClose(int errorCode) {
  // Closed before the owner is told, because the owner may log in again through this same object
  // and a later Close() would cut the new connection.
  Close();
  if (m_pOwner != nullptr) m_pOwner->OnSocketClose(errorCode);
}

}  // namespace tevo::client
