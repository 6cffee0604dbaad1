#include "gateway/service/accept_handoff.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "gateway/service/gate_globals.h"
#include "gateway/service/service_texts.h"
#include "gateway/service/session_list.h"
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
      tables(o.tables) {
  std::memcpy(peerIp, o.peerIp, sizeof peerIp);
  std::memcpy(peerPort, o.peerPort, sizeof peerPort);
  std::memcpy(connectTime, o.connectTime, sizeof connectTime);
  std::memcpy(siteCode, o.siteCode, sizeof siteCode);
  std::memcpy(adminPassword, o.adminPassword, sizeof adminPassword);
  explicit_bzero(o.adminPassword, sizeof o.adminPassword);
}

// Gate- and administration-port connections become client sessions; the fast
// file-transfer session and the business-hall tunnel come later: such a connection is
// logged and closed, nothing is kept.
int HandOffConnection(AcceptedConnection&& conn) {
  if (conn.listener == ListenerKind::Gate || conn.listener == ListenerKind::Admin)
    return StartClientSession(std::move(conn));
  AcceptedConnection taken(std::move(conn));
  WriteGateLog(texts::kSessionNotBuilt, std::string(ListenerName(taken.listener)).c_str(), taken.peerIp,
               taken.peerPort);
  taken.sock.Close();
  return kConnectionDropped;
}

// The client sessions (the business-hall tunnels come later).
void EndAllConnections() { EndAllSession(); }

}  // namespace tevo::gateway
