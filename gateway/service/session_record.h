#pragma once
// GateSession: the record of one client connection on the gate or administration port.
//
// Ownership: the session thread owns the record (std::unique_ptr) from the hand-over to
// its end; the session list holds a plain pointer to it while it lives, and the record is
// taken out of the list, under the session-list lock, before it is released.
// Threads: every field is written by the session thread only, except
//   - status (atomic): set to kStatusStopAsked by the shutdown and the online service;
//   - sessionId, listedActivity and listedLogin: guarded by the session-list lock, read by
//     the online service under it (which reads the constant fields only of sessions whose
//     status says the login is over);
//   - the state and done flags of the ServerConn entries (atomic), written by their login
//     threads, which hold the entries by shared pointer and never see the record itself.

#include <atomic>
#include <ctime>
#include <memory>

#include "gateway/central/client_server_login.h"
#include "gateway/central/peer_cert_cache.h"
#include "gateway/central/server_choice.h"
#include "gateway/common/gate_config.h"
#include "gateway/service/gate_tables.h"
#include "gateway/service/session_list.h"
#include "platform/socket.h"
#include "platform/thread_set.h"
#include "protocol/packet_link.h"

namespace tevo::gateway {

// Session kinds (0 and 2 are preset at accept, 1 and 3 set by the login).
inline constexpr int kKindGroupLeader = 1;
inline constexpr int kKindAdministrator = 2;

// Status: logging in (2, from accept), running (0), asked to stop (1).
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusStopAsked = 1;
inline constexpr int kStatusLogging = 2;

struct GateSession {
  // Constant after the login.
  platform::net::Socket sock;     // the client connection
  int kind = 0;
  char UserId[9] = {};            // user code of the login
  char GroupId[9] = {};           // the operator's group, or the leader's own code
  char connectTime[15] = {};      // time stamp at accept, or "尚未登陆"
  char peerIp[20] = {};
  char peerPort[8] = {};
  char siteCode[9] = {};
  char adminPassword[9] = {};
  char serviceDomain[17] = {};    // registered by a service login
  char serviceName[17] = {};
  char productId[9] = {};
  char version[8] = {};
  GateTables* tables = nullptr;
  const GateConfig* config = nullptr;

  // The client link: read state, session key, the four packet buffers, last activity.
  protocol::PacketLink link;

  // Central side.
  ClientLogonParamsPtr logon;     // shared with the login threads
  CentralChoice choice;           // server connections, current server, id map, routes
  ServerLink single;              // the one server session of the single-server loop
  PeerCertCache peerCert;         // what signed replies need of the server's certificate
  platform::ThreadSet logins;     // the login threads, one per server connection
  bool singleServer = false;
  char UserFlag[9] = {};          // of the central login
  char loginTime[15] = {};
  int loggedIn = 0;               // 1 once the login reply was sent
  std::time_t lastReset = 0;      // last SSL reset of the central connections

  // Shared with other threads (see above).
  std::atomic<int> status{kStatusLogging};
  char sessionId[9] GUARDED_BY(SessionRegistry::lock_) = {};
  char listedActivity[15] GUARDED_BY(SessionRegistry::lock_) = {};  // as the online list shows it
  char listedLogin[15] GUARDED_BY(SessionRegistry::lock_) = {};     // central login time, same

  GateSession() = default;
  ~GateSession() { explicit_bzero(adminPassword, sizeof adminPassword); }
  GateSession(const GateSession&) = delete;
  GateSession& operator=(const GateSession&) = delete;
};

}  // namespace tevo::gateway
