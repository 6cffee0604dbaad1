#pragma once
// The client session list: every live client session, with its two locks. The session-list
// lock guards the list and the fields of a session that the online list shows; the end-all
// lock serialises the shutdown's walk and is taken before the list lock. The list is a
// view: each record belongs to its session thread, which takes it out of the list under
// the lock before releasing it. One list per process (the gateway has one).

#include <memory>
#include <string_view>

#include "gateway/admin/online_users.h"
#include "gateway/common/ptr_list.h"
#include "platform/mutex.h"
#include "protocol/chunk_cipher.h"

namespace tevo::gateway {

struct GateSession;
using GateSessionPtr = std::unique_ptr<GateSession>;

class SessionRegistry {
 public:
  // Adds the record at the head: the new count, or -1.
  static int Add(GateSession* session) EXCLUDES(lock_);
  // Takes the record out of the list (logging the outcome) and releases it with its buffers.
  static void End(GateSessionPtr session) EXCLUDES(lock_);
  static int StopById(std::string_view id) EXCLUDES(lock_);
  static int StopUser(std::string_view code) EXCLUDES(lock_);
  static void EndAll() EXCLUDES(endAllLock_, lock_);
  static void Walk(const admin::OnlineSessionVisitor& visit) EXCLUDES(lock_);
  static void PublishLogin(GateSession& session, const char* sessionId, const char* loginTime)
      EXCLUDES(lock_);
  static void StampActivity(GateSession& session, const char* stamp) EXCLUDES(lock_);
  static bool TunnelKey(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key)
      EXCLUDES(lock_);
  static int Count() EXCLUDES(lock_);

 private:
  friend struct GateSession;  // names lock_ as the guard of its listed fields

  static inline platform::Mutex endAllLock_ ACQUIRED_BEFORE(lock_);
  static inline platform::Mutex lock_;
  static PtrList<GateSession> list_ GUARDED_BY(lock_);  // a view: the threads own the records
};

// Adds the record at the head under the lock: the new count, or -1.
inline int AddSession(GateSession* session) { return SessionRegistry::Add(session); }

// End session: takes the record out of the list under the lock (logging the outcome) and
// releases it with its buffers.
void EndSession(GateSessionPtr session);

// Asks the running session whose session id equals id (8 characters) to stop. 1 found,
// 0 none.
inline int StopSessionById(std::string_view id) { return SessionRegistry::StopById(id); }
// Asks every logged-in session whose user code equals code (8 characters, padded) to
// stop: the sessions of a deleted operator or group leader. Returns how many.
inline int StopSessionsOfUser(std::string_view code) { return SessionRegistry::StopUser(code); }

// End all sessions (shutdown): up to 30 rounds of one second asking every running session
// to stop, until the list is empty. Sessions still logging in end by themselves.
inline void EndAllSession() { SessionRegistry::EndAll(); }

// The online list's walk: under the lock, visit(view) for every session whose login is
// over, in list order (the fields other threads may read are published under the lock).
inline void WalkSessions(const admin::OnlineSessionVisitor& visit) { SessionRegistry::Walk(visit); }

// Publishes the session id and the central login time of a logged-in session, under the
// lock.
inline void PublishLogin(GateSession& session, const char* sessionId, const char* loginTime) {
  SessionRegistry::PublishLogin(session, sessionId, loginTime);
}

// Stamps the session's last activity for the online list, under the lock.
inline void StampListedActivity(GateSession& session, const char* stamp) {
  SessionRegistry::StampActivity(session, stamp);
}

// The business-hall token's lookup: under the lock, the session key of the logged-in
// session whose user code (8 bytes, space-padded) is the one named and which has a server
// connection with the UserFlag named (the one its client was given at login, or that of
// any other server connection logged on). false when there is none.
inline bool TunnelSessionKey(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key) {
  return SessionRegistry::TunnelKey(userCode, userFlag, key);
}

// Number of live sessions, under the lock.
inline int SessionCount() { return SessionRegistry::Count(); }

}  // namespace tevo::gateway

// The record the list holds (it names this list's lock as the guard of its listed fields).
#include "gateway/service/session_record.h"  // IWYU pragma: export
