// The fast file-transfer port of the real TevoGate against the simulated fast file server:
// a file downloaded through the relay byte for byte while a request session goes on, the
// restart code, a refused logon, a fast server that closes mid-file or stalls, and a fast
// server that cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "protocol/maint_records.h"
#include "protocol/packet_header.h"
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

TEST_F(FastChannelTest, CompressedBlocksArriveExpanded) {
  // Text compresses, so the fast server sends its blocks above 4 KiB compressed (zlib, or
  // gzip above 16 KiB): the relay expands those whole and passes the plain ones through as
  // they come. The server streams the blocks and takes the client's new block sizes as they
  // arrive, so how many blocks grow past 16 KiB depends on timing.
  const fs::path file = site_->site().OutDir("publish") / "text.txt";
  {
    std::ofstream text(file, std::ios::binary);
    for (int line = 0; text.tellp() < 6 * 1024 * 1024; ++line) text << "line " << line << " of the text file\n";
  }
  ASSERT_EQ(site_->Control("fastfile text.txt " + file.string()).substr(0, 2), "ok");
  const fs::path local = site_->site().OutDir("got") / "text.txt";
  std::string out;
  ASSERT_EQ(FastGet("text.txt", local, &out), 0) << out << site_->log();
  EXPECT_TRUE(ReadAll(local) == ReadAll(file)) << "the downloaded file differs";
  std::string replies;  // the fast server's block replies, one line each
  std::istringstream frames(site_->frames());
  for (std::string line; std::getline(frames, line);)
    if (line.find("TX type=41") != std::string::npos) replies += line.substr(0, 120) + "\n";
  EXPECT_TRUE(replies.find("TX type=41 zip=1") != std::string::npos ||
              replies.find("TX type=41 zip=2") != std::string::npos)
      << "no block went compressed:\n" << replies;
  EXPECT_NE(replies.find("TX type=41 zip=0"), std::string::npos) << "no block went plain:\n" << replies;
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
  // A wrong gateway password: the fast server's refusal reaches the client (a failed logon).
  EXPECT_EQ(FastGet("cut.bin", local, &out, "WRONGPWD"), 3);
  EXPECT_NE(out.find("logon refused"), std::string::npos) << out;
  // The fast server closes in the middle of a block: a broken link.
  ASSERT_EQ(site_->Control("fault HALVIK0001 close-mid-frame type=40").substr(0, 2), "ok");
  EXPECT_EQ(FastGet("cut.bin", local, &out), 3);
  EXPECT_FALSE(fs::exists(local));
  site_->Control("clear");
  // A file the server does not have: a refused request.
  EXPECT_EQ(FastGet("missing.bin", local, &out), 1);
  EXPECT_NE(out.find("refused"), std::string::npos) << out;
  // A name too long for the transfer header: refused here after the logon, no file left.
  EXPECT_EQ(FastGet(std::string(128, 'n'), local, &out), 1);
  EXPECT_NE(out.find("fast-get failed"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(local));
  EXPECT_FALSE(fs::exists(local.string() + ".part"));
  // Each of the four fast sessions has ended and left the session list.
  EXPECT_TRUE(testing::WaitFor([&] { return Removed() >= removedBefore + 4; }, 30s)) << site_->log();
}

TEST_F(FastChannelTest, StalledFastServerEndsTheTransferAndFreesTheSession) {
  Publish("stall.bin", 100000);
  ASSERT_EQ(site_->Control("fault HALVIK0001 silent type=40").substr(0, 2), "ok");
  const std::size_t removedBefore = Removed();
  const fs::path local = site_->site().OutDir("got") / "stall.bin";
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FastGet("stall.bin", local, &out), 4);  // a time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_NE(out.find("broke off"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(local));
  // The client gave up and closed: the relay session ends and leaves the list.
  EXPECT_TRUE(testing::WaitFor([&] { return Removed() > removedBefore; }, 30s)) << site_->log();
}

TEST_F(FastChannelTest, StopEndsARunningFastSession) {
  // A client logged on to the fast server through the relay, then idle.
  testing::TestClient client(testing::ConnectLoopback(site_->site().fastFtpPort()));
  ASSERT_TRUE(client.connected());
  std::string logon = "80" + protocol::MakeFastLogonRequest("SITE0001", "PASSWORD", "ZUDE0001", {});
  unsigned char head[protocol::TXB_LEN];
  protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(logon.size())), head);
  const std::string packet = std::string(reinterpret_cast<char*>(head), sizeof head) + logon;
  ASSERT_EQ(::send(client.fd(), packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
  char reply[protocol::TXB_LEN + 2];
  ASSERT_EQ(::recv(client.fd(), reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(std::string(reply + protocol::TXB_LEN, 2), "81");
  const auto start = std::chrono::steady_clock::now();
  site_->gate().Signal(SIGINT);
  ASSERT_TRUE(site_->gate().Wait(40s)) << site_->log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_NE(site_->log().find("End Faster_Ftp Thread is Happend!\r\n"), std::string::npos) << site_->log();
}

// The fast file server's address of the site points at a port where nothing listens.
std::string DeadFastServer(SessionSite& s) {
  const std::regex fast(R"(FastFtp=127\.0\.0\.1/\d+/)");
  static const testing::RefusedPort refused;  // held until the test's process ends
  const std::string dead = "FastFtp=127.0.0.1/" + std::to_string(refused.port()) + "/";
  for (const fs::path& f : {s.prefix().driveC() / "Tevo2000" / "Public" / "Config" / "gateaddr.conf",
                            s.site().simDir() / "files" / "FASTER_FTP" / "public" / "Config" / "gateaddr.conf"}) {
    const std::string text = std::regex_replace(ReadAll(f), fast, dead);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  }
  return "";
}

TEST(FastChannelDownTest, UnreachableFastServerGivesTheClientAnE1Refusal) {
  SessionSite site(DeadFastServer);
  ASSERT_TRUE(site.ok()) << site.error();
  testing::TestClient client(testing::ConnectLoopback(site.site().fastFtpPort()));
  ASSERT_TRUE(client.connected());
  std::string packet(145, '\0');
  ASSERT_EQ(::recv(client.fd(), packet.data(), packet.size(), MSG_WAITALL), 145) << site.log();
  EXPECT_EQ(packet.substr(protocol::TXB_LEN, 2), "E1");
  EXPECT_EQ(packet[protocol::TXB_LEN + 2 + 63], 'F');
  EXPECT_NE(packet.find("127.0.0.1", protocol::TXB_LEN + 2 + 73), std::string::npos) << packet;
  char more;
  EXPECT_LE(::recv(client.fd(), &more, 1, 0), 0);  // then closed
  EXPECT_TRUE(testing::WaitFor([&] { return site.log().find("faster ftp create connection failed!\r\n") != std::string::npos; }, 10s));
  EXPECT_NE(site.log().find("FastFtpLogonReply Error:"), std::string::npos);
}

}  // namespace
}  // namespace tevo::gateway
