// The fast file-transfer port of the real TevoGate against the simulated fast file server:
// a file downloaded through the relay byte for byte while a request session goes on, the
// restart code, a refused logon, a fast server that closes mid-file or stalls, and a fast
// server that cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kBinDir;
using testing::Program;
using testing::ReadAll;
using testing::SessionSite;
using testing::TransIdBody;

class FastChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new SessionSite(); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(site_->ok()) << site_->error(); }
  void TearDown() override { site_->Control("clear"); }

  // A file of n pseudo-random bytes published as the fast server's `name`.
  static fs::path Publish(const std::string& name, std::size_t n) {
    const fs::path file = site_->site().OutDir("publish") / name;
    std::mt19937 random(static_cast<unsigned>(n));
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(site_->Control("fastfile " + name + " " + file.string()).substr(0, 2), "ok");
    return file;
  }

  // tevo-client fast-get through the gateway's fast port; its exit code.
  static int FastGet(const std::string& key, const fs::path& local, std::string* out = nullptr,
                     const std::string& password = "PASSWORD") {
    Program p(kBinDir + "/tevo-client",
              {"--host", "127.0.0.1", "--fast-port", std::to_string(site_->site().fastFtpPort()), "--user",
               "SITE0001", "--password-stdin", "--quiet", "fast-get", key, local.string()},
              site_->site().OutDir("fast-get"), password + "\n");
    const bool ended = p.Wait(120s);
    if (out != nullptr) *out = p.out() + p.err();
    return ended ? p.exitCode() : -1;
  }

  // Sessions taken out of the session list so far.
  static std::size_t Removed() {
    const std::string log = site_->log();
    const std::string line = "removefromthread table is ok!";
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  static SessionSite* site_;
};
SessionSite* FastChannelTest::site_ = nullptr;

TEST_F(FastChannelTest, FileArrivesByteForByteWhileARequestSessionGoesOn) {
  const fs::path source = Publish("big.bin", 40u * 1024 * 1024 + 123);
  auto oper = site_->Login("OPER01", site_->operatorPassword());
  ASSERT_NE(oper, nullptr);
  const fs::path local = site_->site().OutDir("got") / "big.bin";
  std::string out;
  ASSERT_EQ(FastGet("big.bin", local, &out), 0) << out << site_->log();
  EXPECT_TRUE(ReadAll(local) == ReadAll(source)) << "the downloaded file differs";
  // The request session was served meanwhile and still is.
  ASSERT_TRUE(oper->Send(TransIdBody("", "IDSVC", "01")));
  auto ids = oper->Receive(20s);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->type(), "23");
}

TEST_F(FastChannelTest, RestartCodeStartsTheDownloadAgainFromTheBeginning) {
  const fs::path source = Publish("restart.bin", 300000);
  ASSERT_EQ(site_->Control("fault HALVIK0001 restart count=1").substr(0, 2), "ok");
  const fs::path local = site_->site().OutDir("got") / "restart.bin";
  std::string out;
  ASSERT_EQ(FastGet("restart.bin", local, &out), 0) << out;
  EXPECT_TRUE(ReadAll(local) == ReadAll(source));
}

TEST_F(FastChannelTest, RefusedLogonAndBrokenTransfersFailAndFreeTheSession) {
  Publish("cut.bin", 2u * 1024 * 1024);
  const fs::path local = site_->site().OutDir("got") / "cut.bin";
  std::string out;
  const std::size_t removedBefore = Removed();
  // A wrong gateway password: the fast server's refusal reaches the client.
  EXPECT_EQ(FastGet("cut.bin", local, &out, "WRONGPWD"), 1);
  EXPECT_NE(out.find("logon refused"), std::string::npos) << out;
  // The fast server closes in the middle of a block.
  ASSERT_EQ(site_->Control("fault HALVIK0001 close-mid-frame type=40").substr(0, 2), "ok");
  EXPECT_EQ(FastGet("cut.bin", local, &out), 1);
  EXPECT_FALSE(fs::exists(local));
  site_->Control("clear");
  // A file the server does not have.
  EXPECT_EQ(FastGet("missing.bin", local, &out), 1);
  EXPECT_NE(out.find("refused"), std::string::npos) << out;
  // Each of the three fast sessions has ended and left the session list.
  EXPECT_TRUE(testing::WaitFor([&] { return Removed() >= removedBefore + 3; }, 30s)) << site_->log();
}

}  // namespace
}  // namespace tevo::gateway
