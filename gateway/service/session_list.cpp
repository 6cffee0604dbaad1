#include "gateway/service/session_list.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "gateway/central/link_state.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/session_texts.h"
#include "platform/sync.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
constexpr int kEndRounds = 30;
constexpr int kEndRoundMs = 1000;

}  // namespace

SessionList& GateSessions() {
  static SessionList list;  // process-wide: the gateway's one session list
  return list;
}

int AddSession(GateSession* session) {
  std::lock_guard lock(Globals().locks.sessionList);
  return GateSessions().AddHead(session);
}

int SessionCount() {
  std::lock_guard lock(Globals().locks.sessionList);
  return GateSessions().GetCount();
}

void EndSession(GateSessionPtr session) {
  if (!session) return;
  {
    std::lock_guard lock(Globals().locks.sessionList);
    SessionList& list = GateSessions();
    auto pos = list.Find(session.get());
    if (pos == nullptr) {
      WriteGateLog("%s", text::kRemoveNoPos);
    } else if (list.RemoveAt(pos) != 1) {
      if (session->kind != kKindAdministrator) WriteGateLog("%s", text::kRemoveFailed);
    } else {
      WriteGateLog("%s", text::kRemoveOk);
    }
  }
  // The buffers' temporary files go with them.
  session->link.fromClient.Release();
  session->link.toClient.Release();
  session->link.fromCentral.Release();
  session->link.toCentral.Release();
  session->single.in.Release();
  session->single.out.Release();
  for (const ServerConnPtr& conn : session->choice.servers) {
    if (conn->done.load() != 1) continue;  // still its login thread's
    conn->link.in.Release();
    conn->link.out.Release();
  }
  session.reset();
}

int StopSessionById(std::string_view id) {
  if (id.size() < 8) return 0;
  std::lock_guard lock(Globals().locks.sessionList);
  SessionList& list = GateSessions();
  for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
    GateSession* s = list.GetNext(pos);
    if (std::memcmp(s->sessionId, id.data(), 8) == 0) {
      s->status.store(kStatusStopAsked);
      return 1;
    }
  }
  return 0;
}

void WalkSessions(const admin::OnlineSessionVisitor& visit) {
  std::lock_guard lock(Globals().locks.sessionList);
  SessionList& list = GateSessions();
  for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
    const GateSession* s = list.GetNext(pos);
    if (s->status.load() == kStatusLogging) continue;  // its fields are still being written
    admin::OnlineSessionView view;
    view.userCode = std::string_view(s->UserId, strnlen(s->UserId, 8));
    // The central login time once the login has set it, else the connect time.
    const char* connect = s->listedLogin[0] != '\0' ? s->listedLogin : s->connectTime;
    view.connectTime = std::string_view(connect, strnlen(connect, 14));
    view.lastActivity = std::string_view(s->listedActivity, strnlen(s->listedActivity, 14));
    view.clientAddr = std::string_view(s->peerIp, strnlen(s->peerIp, sizeof s->peerIp - 1));
    view.clientPort = std::string_view(s->peerPort, strnlen(s->peerPort, sizeof s->peerPort - 1));
    view.sessionId = std::string_view(s->sessionId, strnlen(s->sessionId, 8));
    visit(view);
  }
}

void PublishLogin(GateSession& session, const char* sessionId, const char* loginTime) {
  std::lock_guard lock(Globals().locks.sessionList);
  std::snprintf(session.sessionId, sizeof session.sessionId, "%-8.8s", sessionId);
  std::snprintf(session.listedLogin, sizeof session.listedLogin, "%s", loginTime);
}

bool TunnelSessionKey(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key) {
  if (userCode.size() != 8 || userFlag.size() != 8) return false;
  std::lock_guard lock(Globals().locks.sessionList);
  SessionList& list = GateSessions();
  for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
    const GateSession* s = list.GetNext(pos);
    if (s == nullptr || s->sessionId[0] == '\0' || s->link.clearLink || s->status.load() != kStatusRunning) continue;
    char user[9];
    std::snprintf(user, sizeof user, "%-8.8s", s->UserId);
    if (std::memcmp(user, userCode.data(), 8) != 0 || std::memcmp(s->sessionId, userFlag.data(), 8) != 0) continue;
    key = s->link.key;
    return true;
  }
  return false;
}

void StampListedActivity(GateSession& session, const char* stamp) {
  std::lock_guard lock(Globals().locks.sessionList);
  std::snprintf(session.listedActivity, sizeof session.listedActivity, "%s", stamp);
}

void EndAllSession() {
  GateGlobals& g = Globals();
  WriteGateLog(text::kEndSessions, SessionCount());
  std::lock_guard endAll(g.locks.endAll);
  for (int round = 0; round < kEndRounds; ++round) {
    {
      std::lock_guard lock(g.locks.sessionList);
      SessionList& list = GateSessions();
      if (list.GetCount() == 0) {
        WriteGateLog("%s", text::kNoThreads);
        return;
      }
      for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
        GateSession* s = list.GetNext(pos);
        int running = kStatusRunning;
        s->status.compare_exchange_strong(running, kStatusStopAsked);
      }
    }
    WriteGateLog(text::kEndRound, round);
    platform::Sleep(kEndRoundMs);
    if (SessionCount() == 0) break;
  }
  LinkState().LastNetTime.store(0);
  platform::Sleep(kEndRoundMs);
  WriteGateLog("%s", text::kEndAllDone);
}

}  // namespace tevo::gateway
