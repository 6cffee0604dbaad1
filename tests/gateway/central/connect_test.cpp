/*
 * Runs ConnectToServer and ConnectWithTimeout against real listeners and refusing ports on the
 * loopback network, with ping, configuration, stop request and dialer replaced by fakes. The fakes
 * read the fixture's fields when they are called, so a test sets those fields first and then calls
 * Connect. The tests pin down two rounds over the address list: the first tries hosts that answer
 * a ping, and the second tries the remaining ones without a ping. Ping counts, dial records and
 * "connecting to host=" log lines show which path was taken.
 */
#include "gateway/central/connect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gateway/central/link_texts.h"
#include "tests/gateway/central/link_test_support.h"

namespace tevo::gateway {
namespace {

namespace net = platform::net;
using testing::AddAddress;
using testing::FakeDialer;
using testing::Listener;
using testing::LogCapture;
using testing::RefusingPort;

// Builds the expected success message from the same format text as the code under test, so a
// change of wording does not break the tests.
std::string Connected(const char* host, int port) {
  char text[256];
  std::snprintf(text, sizeof text, link_text::kConnected, host, port);
  return text;
}

// The ConnectToServer fixture: a configuration and a fake ping installed in the link
// environment; pings are counted by host.
class ConnectToServerTest : public ::testing::Test, public testing::LinkTestBase {
 protected:
  ConnectToServerTest() {
    // Zeroed fields mean NetType 0 and ProxyType 0, the setting in which the tests below do not
    // dial. A test changes the fields it needs afterwards.
    std::memset(&cfg_, 0, sizeof cfg_);
    std::snprintf(cfg_.DialUpName, sizeof cfg_.DialUpName, "%s", "GateDialup");
    Install();
  }

  void Install() {
    LinkEnv env;
    // The lambdas capture this and read the fields at call time, so cfg_, stop_ and pingAnswers_
    // can be changed after Install without installing again. The dialer is passed as a plain
    // pointer to a member of the fixture.
    env.readConfig = [this](GateConfig& c) {
      c = cfg_;
      return 1;
    };
    env.ping = [this](const char* host, int) {
      // The ping is counted first and onPing_ runs before the answer is chosen, so a callback can
      // change the state in the middle of a running ConnectToServer.
      ++pings_[host];
      if (onPing_) onPing_();
      // The && binds tighter than the ?:. With answersAfterDial_ set and pingAnswers_ 0, the first
      // ping gives 0, and a ping after one recorded dial gives 1.
      return answersAfterDial_ && dialer_.dials.size() > 0 ? 1 : pingAnswers_;
    };
    env.stopRequested = [this] { return stop_.load(); };
    env.dialer = &dialer_;
    InstallLinkEnv(std::move(env));
  }

  int Connect(const AddrList& list) {
    // The buffer is filled with 'x' and no terminator, so a test that expects an empty message
    // fails unless ConnectToServer really writes one.
    std::memset(msg_, 'x', sizeof msg_);
    return ConnectToServer(msg_, sock_, list);
  }

  GateConfig cfg_;
  int pingAnswers_ = 1;
  bool answersAfterDial_ = false;
  // Runs inside the fake ping; left empty, it does nothing.
  std::function<void()> onPing_;
  std::atomic<bool> stop_{false};
  std::map<std::string, int> pings_;
  FakeDialer dialer_;
  char msg_[kConnectMsgLen];
  net::Socket sock_;
};

TEST_F(ConnectToServerTest, EmptyListOrStopGivesNothing) {
  AddrList empty;
  EXPECT_EQ(Connect(empty), 0);
  EXPECT_STREQ(msg_, "");

  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  // Set before the call, so the reachable listener must be neither pinged nor connected.
  stop_ = true;
  EXPECT_EQ(Connect(list), 0);
  EXPECT_TRUE(LogCapture::Has(link_text::kUserStop));
  EXPECT_TRUE(pings_.empty());
}

TEST_F(ConnectToServerTest, AnsweringHostIsConnectedInTheFirstRound) {
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  ASSERT_EQ(Connect(list), 1);
  EXPECT_TRUE(sock_.valid());
  EXPECT_EQ(std::string(msg_), Connected("127.0.0.1", up.port()));
  EXPECT_EQ(pings_["127.0.0.1"], 1);
  EXPECT_NE(LinkState().LastNetTime.load(), 0u);
  // The socket is blocking and connected.
  net::Socket peer = up.socket().Accept();
  ASSERT_TRUE(peer.valid());
  // Two bytes sent one way show that the returned socket belongs to the connection the listener
  // accepted.
  EXPECT_EQ(sock_.Send("ok", 2), 2);
  char got[2];
  EXPECT_EQ(peer.Recv(got, 2), 2);
}

TEST_F(ConnectToServerTest, SilentHostIsConnectedWithoutPingInTheSecondRound) {
  pingAnswers_ = 0;
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  ASSERT_EQ(Connect(list), 1);
  // The ping fails in round one and the connect succeeds in round two. A count of 1 shows that the
  // second round did not ping again.
  EXPECT_EQ(pings_["127.0.0.1"], 1);
  EXPECT_TRUE(LogCapture::Has("ping:127.0.0.1 失败!\r\n"));
}

TEST_F(ConnectToServerTest, SilentHostIsPingedOnceForAllItsPorts) {
  pingAnswers_ = 0;
  RefusingPort refused;
  Listener up;
  AddrList list;
  // The first host stands twice in the list but is pinged once: its silence is remembered for its
  // second entry. Both of its entries are refused in the second round before the listening host is
  // reached.
  AddAddress(list, "127.0.0.2", refused.port());
  AddAddress(list, "127.0.0.2", refused.port());
  AddAddress(list, "127.0.0.1", up.port());
  ASSERT_EQ(Connect(list), 1);
  EXPECT_EQ(pings_["127.0.0.2"], 1);
  EXPECT_EQ(pings_["127.0.0.1"], 1);
  EXPECT_EQ(std::string(msg_), Connected("127.0.0.1", up.port()));
}

TEST_F(ConnectToServerTest, EveryAddressFailingInBothRoundsGivesTheUserText) {
  // Pings succeed here, so both ports are really tried and refused in the first round.
  RefusingPort a, b;
  AddrList list;
  AddAddress(list, "127.0.0.1", a.port());
  AddAddress(list, "127.0.0.1", b.port());
  EXPECT_EQ(Connect(list), 0);
  EXPECT_FALSE(sock_.valid());
  char text[256];
  // Two entries share one host, and the text names that host once.
  std::snprintf(text, sizeof text, link_text::kAllAddressesFailed, "127.0.0.1");
  EXPECT_EQ(std::string(msg_), text);
  // Both were attempted in the first round, so the second round tries none again.
  int attempts = 0;
  // The comparison gives 1 for a matching line and 0 otherwise. Trying both addresses again in the
  // second round would make the sum 4.
  for (const std::string& line : LogCapture::lines())
    attempts += line.rfind("connecting to host=", 0) == 0;
  EXPECT_EQ(attempts, 2);
}

TEST_F(ConnectToServerTest, ReplacedTableAbortsWithTheUpdateText) {
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  pingAnswers_ = 0;
  // The list changes while ConnectToServer is working through it, under the lock that guards it.
  // The silent ping keeps the first round from connecting, so the call has to go on with a list
  // that has changed.
  onPing_ = [&] {
    std::lock_guard<platform::CriticalSection> guard(AddrListLock());
    AddAddress(list, "127.0.0.1", up.port());
  };
  EXPECT_EQ(Connect(list), 0);
  EXPECT_STREQ(msg_, link_text::kTablesUpdating);
}

TEST_F(ConnectToServerTest, StopDuringTheRoundsEndsTheCall) {
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  pingAnswers_ = 0;
  // The stop arrives after the first ping. Without it the second round would connect, as the
  // listener is up. The message stays empty, since a stop by the user is logged and not reported
  // as an error text.
  onPing_ = [&] { stop_ = true; };
  EXPECT_EQ(Connect(list), 0);
  EXPECT_FALSE(sock_.valid());
  EXPECT_TRUE(LogCapture::Has(link_text::kUserStop));
  EXPECT_STREQ(msg_, "");
}

TEST_F(ConnectToServerTest, DialUpLineIsDialledOnceWhenTheHostIsSilent) {
  cfg_.NetType = 1;
  pingAnswers_ = 0;
  // The first ping fails and causes the dial, and the ping after it succeeds, so the host is
  // connected in the first round.
  answersAfterDial_ = true;
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  ASSERT_EQ(Connect(list), 1);
  ASSERT_EQ(dialer_.dials.size(), 1u);
  EXPECT_EQ(dialer_.dials[0].entryName, "GateDialup");
  EXPECT_EQ(pings_["127.0.0.1"], 2);  // before and after the dial
  EXPECT_EQ(LinkState().DialConnection.load(), kRasDialConnection);
}

TEST_F(ConnectToServerTest, FailedDialIsLoggedAndTheNextAddressDialsAgain) {
  cfg_.NetType = 1;
  pingAnswers_ = 0;
  // A failed dial does not end the call: each of the two addresses gets its own attempt, hence two
  // dials, and DialConnection stays 0.
  dialer_.dialResult = 0;
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  AddAddress(list, "127.0.0.2", up.port());
  ASSERT_EQ(Connect(list), 1);  // in the second round, without ping
  EXPECT_EQ(dialer_.dials.size(), 2u);
  EXPECT_TRUE(LogCapture::Has("拨号出错:GateDialup\r\n"));
  EXPECT_EQ(LinkState().DialConnection.load(), 0);
}

TEST_F(ConnectToServerTest, InternetWithoutProxyConnectsDirectly) {
  cfg_.NetType = 3;
  // ProxyType 0 with NetType 3 needs no proxy, so the listener is reached as in the other network
  // types tested here.
  cfg_.ProxyType = 0;
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  EXPECT_EQ(Connect(list), 1);
}

TEST_F(ConnectToServerTest, InvalidProxyTypeStopsAtOnce) {
  cfg_.NetType = 3;
  // An invalid proxy type would spoil any address, so the call gives up after the first one. The
  // count of 1 shows that neither the second address nor a second round follows.
  cfg_.ProxyType = 9;
  Listener up;
  AddrList list;
  AddAddress(list, "127.0.0.1", up.port());
  AddAddress(list, "127.0.0.2", up.port());
  EXPECT_EQ(Connect(list), 0);
  EXPECT_TRUE(LogCapture::Has(link_text::kBadProxyTypeConnect));
  int attempts = 0;
  for (const std::string& line : LogCapture::lines())
    attempts += line.rfind("connecting to host=", 0) == 0;
  EXPECT_EQ(attempts, 1);
}

class ConnectWithTimeoutTest : public ::testing::Test, public testing::LinkTestBase {};

TEST_F(ConnectWithTimeoutTest, ConnectsByAddressOrName) {
  Listener up;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    // Both a limit of 5 seconds and the value 0 have to lead to a connected socket.
    for (int seconds : {5, 0}) {
      net::Socket sock;
      ASSERT_EQ(ConnectWithTimeout(sock, host, up.port(), seconds), 1);
      EXPECT_TRUE(sock.valid());
      // Taking the connection off the queue here makes the next pass accept its own connection and
      // not this one.
      net::Socket peer = up.socket().Accept();
      ASSERT_TRUE(peer.valid());
      // Blocking again: a receive waits for the peer's bytes.
      ASSERT_EQ(peer.Send("x", 1), 1);
      char c = 0;
      EXPECT_EQ(sock.Recv(&c, 1), 1);
    }
  }
}

TEST_F(ConnectWithTimeoutTest, RefusedConnectFails) {
  RefusingPort refused;
  for (int seconds : {5, 0}) {
    net::Socket sock;
    EXPECT_EQ(ConnectWithTimeout(sock, "127.0.0.1", refused.port(), seconds), 0);
    EXPECT_FALSE(sock.valid());
    // The error code is read right after the failed connect, before another socket call can
    // replace it.
    EXPECT_EQ(net::WSAGetLastError(), net::kWsaRefused);
  }
  net::Socket sock;
  // An empty and a null host name are both refused with 0.
  EXPECT_EQ(ConnectWithTimeout(sock, "", refused.port(), 5), 0);
  EXPECT_EQ(ConnectWithTimeout(sock, nullptr, refused.port(), 5), 0);
}

TEST_F(ConnectWithTimeoutTest, ListenerWithAFullQueueTimesOut) {
  // A listener that never accepts: once its queue is full, further handshakes get no
  // answer and a connect stays pending.
  Listener full(0);
  // The sockets are kept open, because closing them could free places in the queue.
  std::vector<net::Socket> queued;
  bool pending = false;
  for (int i = 0; i < 64 && !pending; ++i) {
    net::Socket s = net::Socket::Tcp();
    ASSERT_GE(s.ConnectStart("127.0.0.1", static_cast<std::uint16_t>(full.port())), 0);
    // WaitWritable returning 0 means that the connect was still pending after 200 ms, the sign
    // that the queue is full. The loop gives up after 64 sockets.
    pending = net::WaitWritable(s.fd(), 200) == 0;
    queued.push_back(std::move(s));
  }
  ASSERT_TRUE(pending) << "the listener's queue never filled";
  net::Socket sock;
  // The limit of 1 second has to end the wait, and the error must tell a timeout from a refusal.
  EXPECT_EQ(ConnectWithTimeout(sock, "127.0.0.1", full.port(), 1), 0);
  EXPECT_FALSE(sock.valid());
  EXPECT_EQ(net::WSAGetLastError(), net::kWsaTimedOut);
}

}  // namespace
}  // namespace tevo::gateway
