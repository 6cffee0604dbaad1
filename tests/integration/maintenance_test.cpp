// The maintenance thread against the simulated central side: the start-up's updates (device
// report, user lists, address file, configuration files), a new service directory taken
// on its schedule and used for routing, new user lists deciding who may log in, and an idle
// dial-up line hung up through the dialer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "tests/integration/session_site.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadAll;
using testing::SessionSite;
using testing::TransIdBody;
using testing::WaitFor;

constexpr int kScheduleSeconds = 2;

// The gateway with both update schedules at two seconds.
std::string ShortSchedules(SessionSite& s) {
  std::string e = s.SetRegistryDword("ReGetUserInfoTime", kScheduleSeconds);
  if (e.empty()) e = s.SetRegistryDword("ReGetSrvDirTime", kScheduleSeconds);
  return e;
}

fs::path GateDir(const SessionSite& s) { return s.prefix().driveC() / "Tevo2000"; }

// Occurrences of text in the gate log.
std::size_t Count(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The first four characters of the id a "22" for the service grants (the issuing server's
// prefix), "" when none came.
std::string IdPrefix(testing::TestClient& c, const std::string& service) {
  if (!c.Send(TransIdBody("", service, "01"))) return "";
  auto r = c.Receive(20s);
  if (r && r->type() == "23" && r->body.substr(10, 4) == "E999") {
    if (!c.Send(TransIdBody("", service, "01"))) return "";
    r = c.Receive(20s);
  }
  if (!r || r->type() != "23" || r->body.substr(10, 4) != "0000") return "";
  return r->body.substr(14, 4);
}

TEST(MaintenanceTest, StartUpFetchesTheUserListsAddressFileAndConfigurationFiles) {
  SessionSite site;
  ASSERT_TRUE(site.ok()) << site.error();
  const fs::path sim = site.site().simDir();
  const std::string log = site.log();
  // The device report arrived, the user-list version and the central files are stored.
  EXPECT_EQ(ReadAll(sim / "sites" / "SITE0001" / "devinfo.dat").substr(0, 8), "SITE0001");
  EXPECT_EQ(ReadAll(GateDir(site) / "Data" / "UserInfo_Version.dat").size(), 20u);
  EXPECT_EQ(ReadAll(GateDir(site) / "Public" / "Config" / "address.conf"),
            ReadAll(sim / "files" / "FTP_A_BULLET" / "Config" / "address.conf"));
  for (const char* name : {"srvdir.conf", "gateaddr.conf", "serverinfo.conf"}) {
    const fs::path central = sim / "files" / "FASTER_FTP" / "public" / "Config" / name;
    EXPECT_EQ(ReadAll(GateDir(site) / "Public" / "Config" / name), ReadAll(central)) << name;
    EXPECT_FALSE(fs::exists(GateDir(site) / "Public" / "Config" / (std::string(name) + ".~~new"))) << name;
  }
  EXPECT_EQ(log.find("上传加密设备序列号失败"), std::string::npos) << log;
  EXPECT_EQ(log.find("系统更新：下载文件"), std::string::npos) << log;
  EXPECT_EQ(log.find("更新服务器地址配置文件"), std::string::npos) << log;
}

TEST(MaintenanceTest, NewServiceDirectoryIsFetchedOnItsScheduleAndRoutesRequests) {
  SessionSite site(ShortSchedules);
  ASSERT_TRUE(site.ok()) << site.error();
  const std::string secondPrefix = [&] {
    auto c = site.Login("OPER01", site.operatorPassword());
    return c ? IdPrefix(*c, testing::kSecondServerService) : std::string();
  }();
  ASSERT_EQ(secondPrefix.size(), 4u);

  // A directory that routes NEWSVC to the second server, published with a newer version.
  const fs::path file = site.site().OutDir("srvdir") / "srvdir.conf";
  std::ofstream(file, std::ios::binary)
      << ReadAll(GateDir(site) / "Public" / "Config" / "srvdir.conf")
      << "\r\n[service_4]\r\ndomain=HALVIK\r\nname=NEWSVC\r\ntype=**\r\nserverid=HALVIK0002\r\n"
         "rltiontype=0\r\nservtype=S\r\n";
  std::string text = ReadAll(file);
  const std::string number = "[service]\r\nNUMBER=3";
  ASSERT_NE(text.find(number), std::string::npos);
  text.replace(text.find(number), number.size(), "[service]\r\nNUMBER=4");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const std::size_t loadsBefore = Count(site.log(), "开始加载服务目录表\r\n");
  ASSERT_EQ(site.Control("fastfile public/Config/srvdir.conf " + file.string()).substr(0, 2), "ok");
  ASSERT_EQ(site.Control("fastversion srvdirversion 0000000002"), "ok srvdirversion=0000000002");

  ASSERT_TRUE(WaitFor([&] { return Count(site.log(), "开始加载服务目录表\r\n") > loadsBefore; }, 30s)) << site.log();
  EXPECT_EQ(ReadAll(GateDir(site) / "Public" / "Config" / "srvdir.conf"), text);
  EXPECT_NE(ReadAll(GateDir(site) / "Public" / "Config" / "srvdir.conf.old").find("NUMBER=3"), std::string::npos);
  auto c = site.Login("OPER01", site.operatorPassword());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(IdPrefix(*c, "NEWSVC"), secondPrefix);
}

TEST(MaintenanceTest, NewUserListsDecideWhoMayLogInAfterTheReload) {
  SessionSite site(ShortSchedules);
  ASSERT_TRUE(site.ok()) << site.error();
  // OPER99 is not an operator of the site yet: the gateway itself refuses it.
  ASSERT_EQ(site.Login("OPER99", site.operatorPassword()), nullptr);

  // The central lists gain OPER99, a copy of OPER01 with its password.
  const fs::path central = site.site().simDir() / "sites" / "SITE0001" / "userinfo.dat";
  const std::string all = ReadAll(central);
  ASSERT_EQ(all.size() % 288, 0u);
  std::string added;
  for (std::size_t at = 0; at < all.size(); at += 288) {
    std::string rec = all.substr(at, 288);
    if (rec.substr(8, 2) == "04" && rec.substr(65, 8) == "OPER01  ") added = rec.replace(65, 8, "OPER99  ");
  }
  ASSERT_FALSE(added.empty());
  const fs::path file = site.site().OutDir("users") / "userinfo.dat";
  std::ofstream(file, std::ios::binary) << all + added;
  ASSERT_EQ(site.Control("userlist SITE0001 " + file.string()).substr(0, 2), "ok");

  // Within a few schedules the lists are fetched, the tables reloaded and the login served.
  EXPECT_TRUE(WaitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::seconds(kScheduleSeconds));
        return site.Login("OPER99", site.operatorPassword()) != nullptr;
      },
      60s))
      << site.log();
  EXPECT_NE(site.log().find("尝试更新操作员及权限列表!\r\n"), std::string::npos) << site.log();
}

TEST(MaintenanceTest, FailedFetchAndReadOnlyFileKeepTheFilesInPlace) {
  // gateaddr.conf is read-only at the site.
  SessionSite site([](SessionSite& s) {
    fs::permissions(GateDir(s) / "Public" / "Config" / "gateaddr.conf", fs::perms::owner_read | fs::perms::group_read |
                                                                            fs::perms::others_read);
    return ShortSchedules(s);
  });
  ASSERT_TRUE(site.ok()) << site.error();
  EXPECT_NE(site.log().find("gateaddr.conf为只读文件，不做更新!\r\n"), std::string::npos) << site.log();

  // A newer service directory announced while the central side has lost the file.
  const fs::path config = GateDir(site) / "Public" / "Config";
  const std::string before = ReadAll(config / "srvdir.conf");
  fs::remove(site.site().simDir() / "files" / "FASTER_FTP" / "public" / "Config" / "srvdir.conf");
  ASSERT_EQ(site.Control("fastversion srvdirversion 0000000009").substr(0, 2), "ok");
  // The download's failure is logged first, then the task's.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = site.log();
        return log.find("系统更新：下载文件srvdir.conf失败") != std::string::npos &&
               log.find("下载服务目录表失败!\r\n") != std::string::npos;
      },
      30s))
      << site.log();
  EXPECT_EQ(ReadAll(config / "srvdir.conf"), before);
  EXPECT_FALSE(fs::exists(config / "srvdir.conf.~~new"));
}

TEST(MaintenanceTest, StalledFastServerGivesUpTheFetchAfterItsWait) {
  SessionSite site([](SessionSite& s) { return s.SetRegistryDword("ReGetSrvDirTime", kScheduleSeconds); });
  ASSERT_TRUE(site.ok()) << site.error();
  const fs::path config = GateDir(site) / "Public" / "Config";
  const std::string before = ReadAll(config / "srvdir.conf");
  // The fast server takes the download request and never answers it.
  ASSERT_EQ(site.Control("fault HALVIK0001 silent type=40").substr(0, 2), "ok");
  ASSERT_EQ(site.Control("fastversion srvdirversion 0000000005").substr(0, 2), "ok");
  ASSERT_TRUE(WaitFor([&] { return site.log().find("系统更新：下载文件srvdir.conf失败") != std::string::npos; }, 60s))
      << site.log();
  EXPECT_NE(site.log().find("communication:faster ftp sock recv ret=-1:err="), std::string::npos) << site.log();
  EXPECT_EQ(ReadAll(config / "srvdir.conf"), before);
  EXPECT_FALSE(fs::exists(config / "srvdir.conf.~~new"));
}

// A dial-up site whose dialer is a script that notes each dial and hang-up in dial.log.
// Each address list of the dial-up sections starts with the loopback broadcast address,
// which neither answers a ping nor takes a connection (both fail at once, nothing leaves
// the host): a connect that picks it first dials the line before it reaches 127.0.0.1.
std::string DialUpSite(SessionSite& s, int disConnectMinutes, const fs::path& dialLog) {
  for (const auto& [name, value] : {std::pair{"NetType", 1}, {"DisConnectTime", disConnectMinutes}, {"NoUserTime", 3600}})
    if (std::string e = s.SetRegistryDword(name, value); !e.empty()) return e;
  const fs::path script = dialLog.parent_path() / "dialer.sh";
  std::ofstream(script, std::ios::binary) << "read user\nread password\necho \"$2 $user\" >> \"$1\"\n";
  const fs::path book = s.prefix().driveC() / "ProgramData" / "Microsoft" / "Network" / "Connections" / "Pbk";
  fs::create_directories(book);
  std::ofstream(book / "rasphone.pbk", std::ios::binary)
      << "[GateDialup]\r\nDialCommand=/bin/sh " << script.string() << " " << dialLog.string() << " dial\r\n"
      << "HangUpCommand=/bin/sh " << script.string() << " " << dialLog.string() << " hangup\r\n";
  const std::regex list(R"((client|server)=127\.0\.0\.1/)");
  for (const fs::path& f : {GateDir(s) / "Public" / "Config" / "gateaddr.conf",
                            s.site().simDir() / "files" / "FASTER_FTP" / "public" / "Config" / "gateaddr.conf"}) {
    const std::string text = std::regex_replace(ReadAll(f), list, "$1=127.255.255.255/1/|127.0.0.1/");
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
  }
  return "";
}

TEST(MaintenanceTest, IdleDialUpLineIsHungUpThroughTheDialerAfterDisConnectTime) {
  constexpr int kMinutes = 1;
  fs::path dialLog;
  SessionSite site([&](SessionSite& s) {
    dialLog = s.site().OutDir("dialer") / "dial.log";
    return DialUpSite(s, kMinutes, dialLog);
  });
  ASSERT_TRUE(site.ok()) << site.error();
  // Logins until one of their connects has dialled (each picks the broadcast address first
  // with even odds); the last one stays logged in, so only DisConnectTime can hang up.
  std::unique_ptr<testing::TestClient> client;
  for (int i = 0; i < 40 && ReadAll(dialLog).find("dial remote") == std::string::npos; ++i) {
    client.reset();
    client = site.Login("OPER01", site.operatorPassword());
    ASSERT_NE(client, nullptr) << site.log();
  }
  ASSERT_NE(ReadAll(dialLog).find("dial remote"), std::string::npos) << site.log();
  const auto lastTraffic = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadAll(dialLog).find("hangup"), std::string::npos);
  // No central traffic from here on: the maintenance thread hangs up through the dialer
  // once DisConnectTime has passed, and not before.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(dialLog).find("hangup remote") != std::string::npos; },
                      std::chrono::seconds(kMinutes * 60 + 40)))
      << site.log();
  EXPECT_GE(std::chrono::steady_clock::now() - lastTraffic, std::chrono::seconds(kMinutes * 60 - 5));
  EXPECT_NE(site.log().find("Timer Is Happended!\r\n"), std::string::npos) << site.log();
}

}  // namespace
}  // namespace tevo::gateway
