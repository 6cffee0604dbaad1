// The session list's shared fields: the stop by session id, the online walk and the
// publishing of a session's id and times, also while the session thread publishes (built
// with -fsanitize=thread this shows a field read outside the session-list lock).
#include "gateway/service/session_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway {
namespace {

class SessionListTest : public ::testing::Test {
 protected:
  // A listed session with user code and status; removed again by the fixture.
  GateSession* Listed(const char* user, int status) {
    auto s = std::make_unique<GateSession>();
    std::snprintf(s->UserId, sizeof s->UserId, "%s", user);
    std::snprintf(s->connectTime, sizeof s->connectTime, "%s", "20261218100000");
    std::snprintf(s->peerIp, sizeof s->peerIp, "%s", "127.0.0.1");
    std::snprintf(s->peerPort, sizeof s->peerPort, "%s", "4000");
    s->status.store(status);
    EXPECT_GE(AddSession(s.get()), 1);
    sessions_.push_back(std::move(s));
    return sessions_.back().get();
  }

  void TearDown() override {
    for (GateSessionPtr& s : sessions_) EndSession(std::move(s));
    EXPECT_EQ(SessionCount(), 0);
  }

  struct Seen {
    std::string user, id, activity, connect;
  };
  static std::vector<Seen> Walk() {
    std::vector<Seen> seen;
    WalkSessions([&seen](const admin::OnlineSessionView& v) {
      seen.push_back({std::string(v.userCode), std::string(v.sessionId), std::string(v.lastActivity),
                      std::string(v.connectTime)});
    });
    return seen;
  }

  testing::TestPrefix prefix_;
  std::vector<GateSessionPtr> sessions_;
};

TEST_F(SessionListTest, StopByIdAsksOnlyTheSessionWithThatId) {
  GateSession* a = Listed("OPER0001", kStatusRunning);
  GateSession* b = Listed("OPER0002", kStatusRunning);
  PublishLogin(*a, "SIDA0001", "");
  PublishLogin(*b, "SIDB0002", "");

  EXPECT_EQ(StopSessionById("SIDB0002"), 1);
  EXPECT_EQ(b->status.load(), kStatusStopAsked);
  EXPECT_EQ(a->status.load(), kStatusRunning);

  EXPECT_EQ(StopSessionById("NOSUCHID"), 0);
  EXPECT_EQ(StopSessionById("SIDA"), 0);  // shorter than a session id
  EXPECT_EQ(a->status.load(), kStatusRunning);

  // A session still logging in has no id yet: an id of NUL bytes does not reach it.
  GateSession* c = Listed("OPER0003", kStatusLogging);
  EXPECT_EQ(StopSessionById(std::string(8, '\0')), 0);
  EXPECT_EQ(c->status.load(), kStatusLogging);
}

TEST_F(SessionListTest, WalkShowsPublishedFieldsAndSkipsSessionsStillLoggingIn) {
  GateSession* running = Listed("OPER0001", kStatusRunning);
  Listed("OPER0002", kStatusLogging);
  PublishLogin(*running, "SID00001", "20261218100500");
  StampListedActivity(*running, "20261218101000");

  const std::vector<Seen> seen = Walk();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user, "OPER0001");
  EXPECT_EQ(seen[0].id, "SID00001");
  EXPECT_EQ(seen[0].connect, "20261218100500");  // the central login time once set
  EXPECT_EQ(seen[0].activity, "20261218101000");
}

// The session thread publishes while the online service walks and stops by id: every value
// the walk sees is one whole value that was published, and the stop is not lost.
TEST_F(SessionListTest, WalkAndStopWhileTheSessionPublishesSeeWholeValues) {
  GateSession* s = Listed("OPER0001", kStatusRunning);
  PublishLogin(*s, "SID00000", "20261218100000");
  StampListedActivity(*s, "20261218100000");
  constexpr int kRounds = 2000;
  std::atomic<bool> stopSeen{false};

  std::thread session([&] {
    char id[9], stamp[15];
    for (int i = 0; i < kRounds; ++i) {
      std::snprintf(id, sizeof id, "SID%05d", i % 2);
      std::snprintf(stamp, sizeof stamp, "2026121810%04d", i % 2 == 0 ? 0 : 5959);
      PublishLogin(*s, id, stamp);
      StampListedActivity(*s, stamp);
    }
  });
  std::vector<std::string> bad;
  for (int i = 0; i < kRounds; ++i) {
    for (const Seen& v : Walk()) {
      if (v.id != "SID00000" && v.id != "SID00001") bad.push_back("id " + v.id);
      if (v.activity != "20261218100000" && v.activity != "20261218105959") bad.push_back("activity " + v.activity);
      if (v.connect != "20261218100000" && v.connect != "20261218105959") bad.push_back("login " + v.connect);
    }
    if (StopSessionById("SID00001") == 1) stopSeen = true;
  }
  session.join();
  EXPECT_TRUE(bad.empty()) << (bad.empty() ? std::string() : bad.front());
  if (!stopSeen) {
    EXPECT_EQ(StopSessionById("SID00001"), 1);  // the id the session ended on
  }
  EXPECT_EQ(s->status.load(), kStatusStopAsked);
}

}  // namespace
}  // namespace tevo::gateway
