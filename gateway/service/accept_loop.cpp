#include "gateway/service/accept_loop.h"

#include <errno.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "gateway/service/accept_handoff.h"
#include "gateway/service/gate_globals.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/service_texts.h"

namespace tevo::gateway {
namespace net = platform::net;
namespace {

constexpr int kHandleCount = 6;
constexpr std::uint32_t kRetryAfterFailedPostMs = 100;
// Between waits the loop joins the threads of ended connections at most this often.
constexpr auto kReapEvery = std::chrono::seconds(1);

struct ListenerSlot {
  int waitIndex;
  ListenerKind kind;
  net::Socket* sock;
  bool posted = false;  // an accept is outstanding (the socket is in the wait)
};

// Posts an accept on a listener: on this platform the listener simply joins the next
// wait; the counter and the log line are those of a post left pending.
void Post(ListenerSlot& slot) {
  slot.posted = true;
  const int n = ++AcceptPostCount();
  switch (slot.kind) {
    case ListenerKind::BusinessHall: WriteGateLog(texts::kHttpAcceptPostedFalse, n); break;
    case ListenerKind::FastFtp: WriteGateLog(texts::kFastAcceptPostedFalse, n); break;
    default: WriteGateLog(texts::kAcceptPostedFalse, n); break;
  }
}

// The record of an accepted connection, filled as the system fills a new session.
AcceptedConnection MakeRecord(net::Socket&& sock, ListenerKind kind, const std::string& ip,
                              std::uint16_t port) {
  GateGlobals& g = Globals();
  AcceptedConnection c;
  c.sock = std::move(sock);
  c.listener = kind;
  c.status = kStatusLoggingIn;
  c.loggedIn = 0;
  std::snprintf(c.peerIp, sizeof c.peerIp, "%s", ip.c_str());
  std::snprintf(c.peerPort, sizeof c.peerPort, "%d", static_cast<int>(port));
  switch (kind) {
    case ListenerKind::Gate: c.kind = kSessionOperator; break;
    case ListenerKind::Admin: c.kind = kSessionAdministrator; break;
    case ListenerKind::FastFtp: c.kind = kSessionFastFtp; break;
    case ListenerKind::BusinessHall: c.kind = kSessionBusinessHall; break;
  }
  if (kind == ListenerKind::Admin) {
    std::snprintf(c.connectTime, sizeof c.connectTime, "%s", texts::kNotLoggedIn);
  } else {
    MakeTimeStamp(c.connectTime);
  }
  std::snprintf(c.siteCode, sizeof c.siteCode, "%s", g.siteCode);
  std::snprintf(c.adminPassword, sizeof c.adminPassword, "%s", g.adminPassword);
  c.config = g.config.get();
  c.tables = g.tables.get();
  return c;
}

// Serves one ready listener. 1 go on, 0 retry after a failed accept, -1 shut down.
int Serve(ListenerSlot& slot) {
  slot.posted = false;
  std::string ip;
  std::uint16_t port = 0;
  net::Socket sock = slot.sock->Accept(&ip, &port);
  if (!sock.valid()) {
    const int err = net::WSAGetLastError();
    // Nothing to take after all (the peer went before the accept): post again.
    if (err == net::kWsaWouldBlock || err == net::kWsaConnAborted) return 1;
    WriteGateLog(slot.kind == ListenerKind::BusinessHall ? texts::kHttpAcceptWarning : texts::kAcceptWarning,
                 err);
    return 0;
  }
  sock.SetNonBlocking(false);  // sessions work on blocking sockets
  if (slot.kind == ListenerKind::Admin && ip != kAdminPeer) {
    WriteGateLog(texts::kAdminPeerRefused, ip.c_str(), std::to_string(port).c_str());
    sock.Close();
    return 1;
  }
  return HandOffConnection(MakeRecord(std::move(sock), slot.kind, ip, port)) == kShutDownGateway ? -1 : 1;
}

}  // namespace

std::atomic<int>& AcceptPostCount() {
  static std::atomic<int> count{0};
  return count;
}

int RunAcceptLoop(GateListeners& l, const platform::ManualResetEvent& stop,
                  platform::ManualResetEvent& newCert) {
  // In the order the loop posts them.
  std::array<ListenerSlot, 4> slots{{
      {kWaitBusinessHall, ListenerKind::BusinessHall, &l.businessHall},
      {kWaitGate, ListenerKind::Gate, &l.gate},
      {kWaitAdmin, ListenerKind::Admin, &l.admin},
      {kWaitFastFtp, ListenerKind::FastFtp, &l.fastFtp},
  }};
  auto slotOf = [&](int waitIndex) -> ListenerSlot* {
    for (ListenerSlot& s : slots)
      if (s.waitIndex == waitIndex) return &s;
    return nullptr;
  };

  auto lastReap = std::chrono::steady_clock::now();
  bool trimDue = false;
  for (;;) {
    // Ended connections keep their threads' stacks until joined: a burst of connections
    // would otherwise leave its memory behind until the next connection of each kind.
    // The allocator keeps what they freed, scattered between what is still in use, until
    // it is trimmed: once the ends have stopped for a round, it is.
    if (const auto now = std::chrono::steady_clock::now(); now - lastReap >= kReapEvery) {
      if (ReapEndedConnections() > 0) {
        trimDue = true;
      } else if (trimDue) {
        trimDue = false;
        platform::ReleaseFreeMemory();
      }
      lastReap = now;
    }
    for (ListenerSlot& s : slots)
      if (!s.posted) Post(s);

    std::array<pollfd, kHandleCount> fds{};
    fds[kWaitStop] = {stop.PollFd(), POLLIN, 0};
    fds[kWaitNewCert] = {newCert.PollFd(), POLLIN, 0};
    for (const ListenerSlot& s : slots) fds[static_cast<std::size_t>(s.waitIndex)] = {s.sock->fd(), POLLIN, 0};
    // No time limit but the next reap: a wake-up with nothing ready only reaps.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::chrono::milliseconds(kReapEvery).count()));
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      WriteGateLog(texts::kUnknownWait, -1);
      platform::Sleep(kRetryAfterFailedPostMs);
      continue;
    }
    int index = -1;
    for (int i = 0; i < kHandleCount; ++i) {
      if (fds[static_cast<std::size_t>(i)].revents != 0) {
        index = i;
        break;
      }
    }

    switch (index) {
      case kWaitStop:
        return 0;
      case kWaitNewCert:
        WriteGateLog("%s", texts::kCertUpdate);
        // Taken: without the reset the set event would end every later wait at once.
        newCert.Reset();
        break;
      case kWaitGate:
      case kWaitAdmin:
      case kWaitFastFtp:
      case kWaitBusinessHall: {
        const int served = Serve(*slotOf(index));
        if (served < 0) return -1;
        if (served == 0) platform::Sleep(kRetryAfterFailedPostMs);
        break;
      }
      default:
        WriteGateLog(texts::kUnknownWait, index);
        break;
    }
  }
}

}  // namespace tevo::gateway
