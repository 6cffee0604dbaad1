#pragma once
// The client session thread: the login check, the central logins (in parallel to every
// server, or to one server for service programs and the products of the login-service
// list), the login reply, and the main loop over the client socket and the central
// connections until the client logs out, a connection fails or the session is asked to
// stop; then the logoffs and the release of everything the session holds.

#include "gateway/service/accept_handoff.h"
#include "gateway/service/login_places.h"
#include "gateway/service/session_record.h"

namespace tevo::gateway {

// Makes the session record of a gate- or administration-port connection, adds it to the
// session list and starts its thread. kHandedOver, kConnectionDropped (the connection is
// closed) or kShutDownGateway (no memory for the record).
int StartClientSession(AcceptedConnection&& conn);

// The thread body; owns the record until its end, and the connection's login place until
// its password check is over.
void GateSessionThread(GateSessionPtr session, LoginPlaces::Place place);

// The single-server loop: one server session to the server of choice.currentServer,
// the client's login reply from its logon, then relaying both ways. 0 the login failed,
// 1 ended after relaying.
int ServerRelayLoop(GateSession& s);

// The login wait (80 seconds; tests may set TEVO_TEST_LOGIN_WAIT_SECONDS, a test setting,
// to shorten it) and the end wait for the login threads (30 seconds).
int LoginWaitSeconds();

}  // namespace tevo::gateway
