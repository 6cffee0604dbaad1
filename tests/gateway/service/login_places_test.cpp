// The places of connections still logging in: a full set gives the longest waiting place
// to a new connection and cuts that one off; a place given back frees its room.
#include "gateway/service/login_places.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace {

using tevo::gateway::LoginPlaces;

// A connected pair: the gateway's end and the client's.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0); }
  ~Pair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int gate() const { return fds[0]; }
  // True when the client's end sees the gateway's end shut down.
  bool cutOff() const {
    char c;
    return ::recv(fds[1], &c, 1, MSG_DONTWAIT) == 0;
  }
  std::array<int, 2> fds{-1, -1};
};

TEST(LoginPlaces, FullSetCutsOffTheLongestWaitingConnection) {
  LoginPlaces places(2);
  std::vector<Pair> pairs(4);
  bool cut = true;
  LoginPlaces::Place a = places.Admit(pairs[0].gate(), &cut);
  EXPECT_FALSE(cut);
  LoginPlaces::Place b = places.Admit(pairs[1].gate(), &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(places.Count(), 2);
  LoginPlaces::Place c = places.Admit(pairs[2].gate(), &cut);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(pairs[0].cutOff());
  EXPECT_FALSE(pairs[1].cutOff());
  EXPECT_EQ(places.Count(), 2);
  a.Release();  // the cut-off connection's own release changes nothing
  EXPECT_EQ(places.Count(), 2);
  // A place given back makes room without cutting anyone off.
  b.Release();
  LoginPlaces::Place d = places.Admit(pairs[3].gate(), &cut);
  EXPECT_FALSE(cut);
  EXPECT_FALSE(pairs[2].cutOff());
  EXPECT_EQ(places.Count(), 2);
}

TEST(LoginPlaces, PlacesGoBackWhenTheyGoAndTheLimitCanChange) {
  LoginPlaces places(3);
  Pair p, q;
  {
    LoginPlaces::Place a = places.Admit(p.gate());
    LoginPlaces::Place moved = std::move(a);
    EXPECT_FALSE(a.held());
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(places.Count(), 1);
  }
  EXPECT_EQ(places.Count(), 0);
  places.SetLimit(0);  // never below one place
  EXPECT_EQ(places.limit(), 1);
  LoginPlaces::Place x = places.Admit(p.gate());
  bool cut = false;
  LoginPlaces::Place y = places.Admit(q.gate(), &cut);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(p.cutOff());
}

}  // namespace
