#pragma once
// The seam between the accept loop and the session code: the accept loop fills one
// AcceptedConnection per accepted socket and hands it over; the session code owns it from
// then on. Gate and administration connections become client sessions
// (StartClientSession), fast-port connections fast file-transfer sessions
// (StartFastFtpSession) and business-hall connections tunnels (admin/http_tunnel.h).

#include <cstdint>
#include <string_view>

#include "gateway/common/gate_config.h"
#include "gateway/service/gate_tables.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/login_places.h"
#include "platform/socket.h"

namespace tevo::gateway {

// The listener a connection came in on, numbered by its wait index in the accept loop.
enum class ListenerKind : int { Gate = 1, Admin = 2, FastFtp = 4, BusinessHall = 5 };

// Session kinds of the record (those of the client session).
inline constexpr int kSessionOperator = 0;
inline constexpr int kSessionAdministrator = 2;
inline constexpr int kSessionFastFtp = 4;
inline constexpr int kSessionBusinessHall = -1;  // not a client session: an HTTP tunnel

inline constexpr int kStatusLoggingIn = 2;

// "gate", "administration", "fast file-transfer", "business-hall".
std::string_view ListenerName(ListenerKind kind);

// One accepted connection as the accept loop fills it. The socket is blocking.
struct AcceptedConnection {
  platform::net::Socket sock;
  ListenerKind listener = ListenerKind::Gate;
  int kind = kSessionOperator;     // kSession...
  int status = kStatusLoggingIn;
  int loggedIn = 0;
  char peerIp[16] = {};            // dotted IPv4
  char peerPort[8] = {};           // "%d"
  char connectTime[kTimeStampLen + 1] = {};  // time stamp, or "尚未登陆" (administrator)
  char siteCode[9] = {};           // start parameters, 8 characters space-padded
  char adminPassword[9] = {};      // wiped when the record goes
  const GateConfig* config = nullptr;
  GateTables* tables = nullptr;    // lists, record tables, new-certificate event
  // The connection's place among those not logged in yet (HandOffConnection takes it):
  // given back before the socket is closed, or once the first valid packet has come.
  LoginPlaces::Place place;

  AcceptedConnection() = default;
  ~AcceptedConnection();
  AcceptedConnection(AcceptedConnection&&) noexcept;
  AcceptedConnection& operator=(AcceptedConnection&&) = delete;
  AcceptedConnection(const AcceptedConnection&) = delete;
  AcceptedConnection& operator=(const AcceptedConnection&) = delete;
};

// Results of HandOffConnection.
inline constexpr int kHandedOver = 1;
inline constexpr int kConnectionDropped = 0;  // the connection is closed, the loop goes on
inline constexpr int kShutDownGateway = -1;   // an allocation of a session's lists failed

// Takes over one accepted connection: gives it a place among the connections not logged in
// yet (cutting off the one waiting longest when all are taken, with a log line), makes its
// session record, adds it to its session list under that list's lock and starts its
// thread. Called on the accept-loop thread.
int HandOffConnection(AcceptedConnection&& conn);

// Joins the threads of connections that have ended (they keep their stacks until joined).
// The number joined. Called on the accept-loop thread between its waits.
int ReapEndedConnections();

// Shutdown (T2): ends every business-hall tunnel and client session and releases both
// session lists. Returns when they have ended.
void EndAllConnections();

}  // namespace tevo::gateway
