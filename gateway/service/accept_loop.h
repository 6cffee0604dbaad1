#pragma once
// The accept loop: one wait over the stop event, the four listeners and the
// new-certificate event, repeated until the stop event is set. Wait indexes, as the
// system numbers them: 0 stop, 1 gate port, 2 administration port, 3 new certificate,
// 4 fast file-transfer port, 5 business-hall port; the lowest ready index is served first.
// Once a second between waits it joins the threads of connections that have ended.

#include <atomic>

#include "gateway/service/listeners.h"
#include "platform/sync.h"

namespace tevo::gateway {

inline constexpr int kWaitStop = 0;
inline constexpr int kWaitGate = 1;
inline constexpr int kWaitAdmin = 2;
inline constexpr int kWaitNewCert = 3;
inline constexpr int kWaitFastFtp = 4;
inline constexpr int kWaitBusinessHall = 5;

// The only peer address the administration port serves.
inline constexpr char kAdminPeer[] = "127.0.0.1";

// The accept-posting counter: accept operations posted since start.
std::atomic<int>& AcceptPostCount();

// Runs the loop on the calling thread. Accepted connections go to HandOffConnection
// (accept_handoff.h); administration connections from any peer but 127.0.0.1 are closed
// first. 0 when the stop event ended it, -1 when a hand-over asked to shut the gateway down.
int RunAcceptLoop(GateListeners& listeners, const platform::ManualResetEvent& stop,
                  platform::ManualResetEvent& newCert);

}  // namespace tevo::gateway
