#pragma once
// The fast file-transfer session: one thread per connection on the fast port, relaying the
// client's clear packets as central-link frames to a fast file server of the main central
// server and the server's frames back, without looking into them, until either side
// closes, a transfer step fails or the session is asked to stop.

#include "gateway/service/accept_handoff.h"
#include "gateway/service/session_record.h"

namespace tevo::gateway {

// Makes the session record (kind 4, in the client session list) and starts its thread in
// the gateway's set of fast sessions. kHandedOver, kConnectionDropped or kShutDownGateway.
int StartFastFtpSession(AcceptedConnection&& conn);

// The thread body; owns the record until its end. The connection keeps its place among
// those not logged in yet until its first whole packet has been relayed, which must come
// within kFastFirstPacketSeconds of the relay's start.
void FastFtpThread(GateSessionPtr session, LoginPlaces::Place place);

// The fast channel's receive wait, also the longest wait for a client's first packet.
inline constexpr int kFastFirstPacketSeconds = 10;

// Sends the fast-logon refusal ("E1", status 'F', the text) to the client. 0.
int SendFastFtpLogonError(GateSession& s, const char* text);

// Waits for every fast session thread to end (shutdown, after the sessions were asked to).
void JoinFastFtpThreads();

}  // namespace tevo::gateway
