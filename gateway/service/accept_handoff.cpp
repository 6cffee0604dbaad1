/*
 * Turns an accepted connection into a running session or tunnel and later joins the threads that
 * have ended. HandOffConnection first takes a place among the connections not logged in yet, then
 * chooses the starter by listener; the record travels by move, so socket and place pass on with
 * it. The result tells the accept loop whether to go on or shut down.
 */
#include "gateway/service/accept_handoff.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gateway/service/fast_ftp_thread.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/service_texts.h"
#include "gateway/service/session_list.h"
#include "gateway/service/session_texts.h"
#include "gateway/service/session_thread.h"

namespace tevo::gateway {

std::string_view ListenerName(ListenerKind kind) {
  switch (kind) {
    case ListenerKind::Gate: return "gate";
    case ListenerKind::Admin: return "administration";
    case ListenerKind::FastFtp: return "fast file-transfer";
    case ListenerKind::BusinessHall: return "business-hall";
  }
  return "unknown";
}

AcceptedConnection::~AcceptedConnection() { explicit_bzero(adminPassword, sizeof adminPassword); }

AcceptedConnection::AcceptedConnection(AcceptedConnection&& o) noexcept
    : sock(std::move(o.sock)),
      listener(o.listener),
      kind(o.kind),
      status(o.status),
      loggedIn(o.loggedIn),
      config(o.config),
      tables(o.tables),
      place(std::move(o.place)) {
  std::memcpy(peerIp, o.peerIp, sizeof peerIp);
  std::memcpy(peerPort, o.peerPort, sizeof peerPort);
  std::memcpy(connectTime, o.connectTime, sizeof connectTime);
  std::memcpy(siteCode, o.siteCode, sizeof siteCode);
  std::memcpy(adminPassword, o.adminPassword, sizeof adminPassword);
  // The array is copied, not moved, so without this the password would stay in the source until
  // its destructor ran.
  explicit_bzero(o.adminPassword, sizeof o.adminPassword);
}

namespace {

// A business-hall connection becomes a tunnel (state 2, setting up) with its own thread.
// It keeps its place until its token has been checked.
int StartHttpTunnel(AcceptedConnection&& conn) {
  auto t = std::make_unique<admin::HttpTunnel>();
  // Held by shared pointer so that copies of the callback share one place. The callback ignores
  // its argument: the place is given back whatever the check found.
  auto place = std::make_shared<LoginPlaces::Place>(std::move(conn.place));
  t->tokenChecked = [place](bool) { place->Release(); };
  t->clientSock = std::move(conn.sock);
  if (conn.tables != nullptr) {
    // Borrowed from the tables, as ctx is, so the tables must outlive the tunnel.
    t->addrs = &conn.tables->httpServerAddrs;
    if (conn.tables->secureBuilt) t->ctx = conn.tables->secure.ctx.get();
  }
  t->lookup = TunnelSessionKey;
  std::snprintf(t->clientIp, sizeof t->clientIp, "%s", conn.peerIp);
  std::snprintf(t->clientPort, sizeof t->clientPort, "%s", conn.peerPort);
  return Globals().httpTunnels.Start(std::move(t)) ? kHandedOver : kConnectionDropped;
}

}  // namespace

// Gate- and administration-port connections become client sessions, fast-port ones fast
// file-transfer sessions and business-hall ones tunnels.
int HandOffConnection(AcceptedConnection&& conn) {
  GateGlobals& g = Globals();
  bool cutOff = false;
  conn.place = g.loginPlaces.Admit(conn.sock.fd(), &cutOff);
  if (cutOff) WriteGateLog(session_texts::kLoginPlaceTaken, g.loginPlaces.limit(), conn.peerIp, conn.peerPort);
  switch (conn.listener) {
    case ListenerKind::Gate:
    case ListenerKind::Admin: return StartClientSession(std::move(conn));
    case ListenerKind::FastFtp: return StartFastFtpSession(std::move(conn));
    case ListenerKind::BusinessHall: return StartHttpTunnel(std::move(conn));
  }
  // Admit was given the descriptor number, which the system may reuse once the socket is closed,
  // so the place goes back first.
  conn.place.Release();
  conn.sock.Close();
  return kConnectionDropped;
}

int ReapEndedConnections() {
  GateGlobals& g = Globals();
  // Only this thread starts session threads: what the count loses was joined.
  const int sessions = g.sessionThreads.Count();
  const int abandoned = g.abandonedThreads.Count();
  // JoinFinished returns the threads still left here: 10 before and 7 after means 3 joined.
  int joined = sessions - g.sessionThreads.JoinFinished();
  // This count can grow between the two readings: 2 before and 3 after gives -1, which the clamp
  // turns into 0.
  joined += std::max(0, abandoned - g.abandonedThreads.JoinFinished());
  // These two return the number joined, so they are added directly.
  joined += g.fastFtpThreads.JoinFinished() + g.httpTunnels.JoinFinished();
  return joined;
}

// The tunnels first, then the client and fast sessions.
void EndAllConnections() {
  Globals().httpTunnels.EndAll();
  EndAllSession();
  JoinFastFtpThreads();
}

}  // namespace tevo::gateway
