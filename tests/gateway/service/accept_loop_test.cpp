// The accept loop on its own: the accepts it posts, the new-certificate event taken once
// (and reset, so the loop waits again), and the stop event ending it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gateway/service/accept_loop.h"
#include "gateway/service/gate_globals.h"
#include "tests/gateway/service/program_runner.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(AcceptLoop, TakesTheNewCertificateEventOnceAndEndsOnStop) {
  GateConfig config{};
  config.GatePort = 0;  // every listener on a port of its own choice
  config.FastFTPPort = 0;
  GateListeners listeners;
  SetListenerPorts(config, listeners);
  listeners.adminPort = 0;
  listeners.businessHallPort = 0;
  ASSERT_EQ(CreateClientSockets(listeners), 1);
  ASSERT_EQ(CreateBusinessHallSocket(listeners), 1);
  ASSERT_EQ(BindAndListen(listeners), 1);

  platform::ManualResetEvent stop(false);
  platform::ManualResetEvent newCert(false);
  const int postedBefore = AcceptPostCount().load();
  ::testing::internal::CaptureStdout();
  int result = 99;
  std::thread loop([&] { result = RunAcceptLoop(listeners, stop, newCert); });

  ASSERT_TRUE(testing::WaitFor([&] { return AcceptPostCount().load() == postedBefore + 4; }, 10s));
  newCert.Set();
  // The loop takes the event and resets it; a second announcement is taken again.
  ASSERT_TRUE(testing::WaitFor([&] { return !newCert.IsSet(); }, 10s));
  newCert.Set();
  ASSERT_TRUE(testing::WaitFor([&] { return !newCert.IsSet(); }, 10s));
  stop.Set();
  loop.join();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(Count(out, "Cert Update is OK!Start use new cert!\r\n"), 2) << out;
  // One post per listener, business hall first; none again while nothing was accepted.
  EXPECT_EQ(AcceptPostCount().load(), postedBefore + 4);
  const std::string first = "nHttpSock=" + std::to_string(postedBefore + 1) + ",FALSE\r\n";
  const std::string last = "faster ftp nSock=" + std::to_string(postedBefore + 4) + ",FALSE\r\n";
  EXPECT_NE(out.find(first), std::string::npos) << out;
  EXPECT_LT(out.find(first), out.find(last)) << out;
  listeners.CloseAll();
}

}  // namespace
}  // namespace tevo::gateway
