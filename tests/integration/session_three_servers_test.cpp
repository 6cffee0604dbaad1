// A site with three central servers of which only the second answers: the first refuses
// every connection, the third is configured on a port where nothing listens. The client
// gets the second server's login reply; requests then go to the second server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
using namespace std::chrono_literals;
using testing::ReadAll;
using testing::SessionSite;

// Adds HALVIK0003 to serverinfo.conf and gateaddr.conf, its addresses those of HALVIK0002
// with a port on which nothing listens.
std::string AddDeadThirdServer(SessionSite& site) {
  const std::filesystem::path dir = site.prefix().driveC() / "Tevo2000" / "Public" / "Config";
  std::string info = ReadAll(dir / "serverinfo.conf");
  const std::regex number(R"(NUMBER=2)");
  if (!std::regex_search(info, number)) return "serverinfo.conf has no NUMBER=2: " + info;
  info = std::regex_replace(info, number, "NUMBER=3", std::regex_constants::format_first_only);
  info += "\r\nserverid_2=HALVIK0003\r\n";
  std::string addr = ReadAll(dir / "gateaddr.conf");
  static const testing::RefusedPort refused;  // held until the test's process ends
  const std::uint16_t dead = refused.port();
  std::string third;
  const std::regex section(R"(\[HALVIK0002_([^\]]+)\][^\[]*)");
  for (std::sregex_iterator it(addr.begin(), addr.end(), section), end; it != end; ++it) {
    std::string s = it->str();
    s = std::regex_replace(s, std::regex("HALVIK0002"), "HALVIK0003");
    s = std::regex_replace(s, std::regex(R"(127\.0\.0\.1/\d+/)"), "127.0.0.1/" + std::to_string(dead) + "/");
    third += s;
  }
  if (third.empty() || dead == 0) return "gateaddr.conf has no HALVIK0002 sections: " + addr;
  std::ofstream(dir / "serverinfo.conf", std::ios::binary | std::ios::trunc) << info;
  std::ofstream(dir / "gateaddr.conf", std::ios::binary | std::ios::app) << "\r\n" << third;
  return "";
}

TEST(SessionThreeServersTest, OnlyTheSecondServerAnswersAndItsReplyComesBack) {
  SessionSite site(AddDeadThirdServer);
  ASSERT_TRUE(site.ok()) << site.error();
  ASSERT_EQ(site.Control("fault HALVIK0001 refuse-connect").substr(0, 2), "ok");
  protocol::LoginReply reply{};
  const auto start = std::chrono::steady_clock::now();
  auto client = site.Login("OPER01", site.operatorPassword(), false, &reply);
  ASSERT_NE(client, nullptr) << reply.Message << site.log();
  // The reply does not wait for the login wait of the servers that fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  const std::string ini = ReadAll(site.site().simDir() / "halvik.ini");
  const std::size_t key = ini.find("TransPrefix=", ini.find("[server_1]"));
  ASSERT_NE(key, std::string::npos) << ini;
  EXPECT_EQ(std::string(reply.UserFlag).substr(0, 4), ini.substr(key + 12, 4));
  // The dead server's login fails on its own thread, which may log after the reply.
  EXPECT_TRUE(testing::WaitFor(
      [&] { return site.log().find("login to Server [HALVIK0003] CreateSsl error!\r\n") != std::string::npos; }, 30s))
      << site.log();

  // A request for the second server's service is served there.
  ASSERT_TRUE(client->Send(testing::TransIdBody("", testing::kSecondServerService, "01")));
  auto ids = client->Receive(20s);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->type(), "23");
  EXPECT_EQ(ids->body.substr(10, 4), "0000") << ids->body;
}

}  // namespace
}  // namespace tevo::gateway
