#include "gateway/service/session_list.h"

#include <cstdio>
#include <cstring>
#include "gateway/central/link_state.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/session_record.h"
#include "gateway/service/session_texts.h"
#include "platform/sync.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
// Thirty rounds of 1000 ms make EndAllSession wait for about 30 seconds at most, plus one closing
// pause.
constexpr int kEndRounds = 30;
constexpr int kEndRoundMs = 1000;

}  // namespace

PtrList<GateSession> SessionRegistry::list_;

void EndSession(GateSessionPtr session) { SessionRegistry::End(std::move(session)); }

int SessionRegistry::Add(GateSession* session) {
  platform::MutexLock lock(lock_);
  return list_.AddHead(session);
}

int SessionRegistry::Count() {
  platform::MutexLock lock(lock_);
  return list_.GetCount();
}

void SessionRegistry::End(GateSessionPtr session) {
  if (!session) return;
  {
    platform::MutexLock lock(lock_);
    auto& list = list_;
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

int SessionRegistry::StopById(std::string_view id) {
  if (id.size() < 8) return 0;
  // A session that has not published its id yet holds 8 NUL bytes: such an id names none.
  if (id.substr(0, 8) == std::string_view("\0\0\0\0\0\0\0\0", 8)) return 0;
  platform::MutexLock lock(lock_);
  auto& list = list_;
  for (auto pos = list.GetHeadPosition(); pos != nullptr;) {
    GateSession* s = list.GetNext(pos);
    if (std::memcmp(s->sessionId, id.data(), 8) == 0) {
      s->status.store(kStatusStopAsked);
      return 1;
    }
  }
  return 0;
}

int SessionRegistry::StopUser(std::string_view code) {
  std::string want(code.substr(0, 8));
  want.resize(8, ' ');
  int stopped = 0;
  platform::MutexLock lock(lock_);
  for (auto pos = list_.GetHeadPosition(); pos != nullptr;) {
    GateSession* s = list_.GetNext(pos);
    if (s->status.load() == kStatusLogging) continue;  // its user code is still being written
    std::string have(s->UserId, strnlen(s->UserId, 8));
    have.resize(8, ' ');
    if (have == want) {
      s->status.store(kStatusStopAsked);
      ++stopped;
    }
  }
  return stopped;
}

void SessionRegistry::Walk(const admin::OnlineSessionVisitor& visit) {
  platform::MutexLock lock(lock_);
  auto& list = list_;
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

void SessionRegistry::PublishLogin(GateSession& session, const char* sessionId,
                                   const char* loginTime) {
  platform::MutexLock lock(lock_);
  std::snprintf(session.sessionId, sizeof session.sessionId, "%-8.8s", sessionId);
  std::snprintf(session.listedLogin, sizeof session.listedLogin, "%s", loginTime);
}

bool SessionRegistry::TunnelKey(std::string_view userCode, std::string_view userFlag, protocol::SessionKey& key) {
  if (userCode.size() != 8 || userFlag.size() != 8) return false;
  platform::MutexLock lock(lock_);
  for (auto pos = list_.GetHeadPosition(); pos != nullptr;) {
    const GateSession* s = list_.GetNext(pos);
    if (s == nullptr || s->sessionId[0] == '\0' || s->link.clearLink || s->status.load() != kStatusRunning) continue;
    char user[9];
    std::snprintf(user, sizeof user, "%-8.8s", s->UserId);
    if (std::memcmp(user, userCode.data(), 8) != 0) continue;
    // The UserFlag of any of its server connections: the one its client was given, or
    // that of another server it is logged on to.
    const std::uint64_t wanted = PackUserFlag(userFlag.data());
    bool named = std::memcmp(s->sessionId, userFlag.data(), 8) == 0;
    for (const ServerConnPtr& conn : s->choice.servers)
      named = named || (wanted != 0 && conn->listedFlag.load() == wanted);
    if (!named) continue;
    key = s->link.key;
    return true;
  }
  return false;
}

void SessionRegistry::StampActivity(GateSession& session, const char* stamp) {
  platform::MutexLock lock(lock_);
  std::snprintf(session.listedActivity, sizeof session.listedActivity, "%s", stamp);
}

void SessionRegistry::EndAll() {
  WriteGateLog(text::kEndSessions, Count());
  platform::MutexLock endAll(endAllLock_);
  for (int round = 0; round < kEndRounds; ++round) {
    {
      platform::MutexLock lock(lock_);
      auto& list = list_;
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
    if (Count() == 0) break;
  }
  LinkState().LastNetTime.store(0);
  platform::Sleep(kEndRoundMs);
  WriteGateLog("%s", text::kEndAllDone);
}

}  // namespace tevo::gateway
