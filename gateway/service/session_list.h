#pragma once
// The client session list: every live client session, guarded by the session-list lock
// (GateLocks::sessionList); the end-all lock (GateLocks::endAll) serialises the shutdown's
// walk. The list holds plain pointers; each record belongs to its session thread, which
// takes it out of the list under the lock before releasing it.

#include <string_view>

#include "gateway/admin/online_users.h"
#include "gateway/common/ptr_list.h"
#include "gateway/service/session_record.h"

namespace tevo::gateway {

using SessionList = PtrList<GateSession>;

// The process-wide list (guarded by Globals().locks.sessionList).
SessionList& GateSessions();

// Adds the record at the head under the lock: the new count, or -1.
int AddSession(GateSession* session);

// End session: takes the record out of the list under the lock (logging the outcome) and
// releases it with its buffers.
void EndSession(GateSessionPtr session);

// Asks the running session whose session id equals id (8 characters) to stop. 1 found,
// 0 none.
int StopSessionById(std::string_view id);

// End all sessions (shutdown): up to 30 rounds of one second asking every running session
// to stop, until the list is empty. Sessions still logging in end by themselves.
void EndAllSession();

// The online list's walk: under the lock, visit(view) for every session whose login is
// over, in list order (the fields other threads may read are published under the lock).
void WalkSessions(const admin::OnlineSessionVisitor& visit);

// Publishes the session id and the central login time of a logged-in session, under the
// lock.
void PublishLogin(GateSession& session, const char* sessionId, const char* loginTime);

// Stamps the session's last activity for the online list, under the lock.
void StampListedActivity(GateSession& session, const char* stamp);

// The business-hall token's lookup: under the lock, the session key of the logged-in
// session whose user code (8 bytes, space-padded) and published UserFlag (the one its
// client was given at login) are those named. false when there is none.
bool TunnelSessionKey(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key);

// Number of live sessions, under the lock.
int SessionCount();

}  // namespace tevo::gateway
