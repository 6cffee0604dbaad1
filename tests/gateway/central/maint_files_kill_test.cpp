// The maintenance thread's writers killed (SIGKILL) at random moments, 100 times in five
// rounds of 20 (each its own seed, so each stays within a test's time under the
// sanitizers): a writer runs the maintenance cycle against the simulated central side,
// which publishes a new generation of every file before each kill. After each kill the address file and the
// three configuration files each hold the generation before or the new one, whole, and
// load; each of the six tables loads, whole, with the records of one of the two; the
// user-list version file holds one of the two versions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/central/address_tables.h"
#include "gateway/central/srv_dir.h"
#include "gateway/store/record_tables.h"
#include "tests/gateway/central/simulator.h"
#include "tests/gateway/security/site_fixture.h"
#include "tests/support/ack_counter.h"
#include "tests/support/random_kills.h"

namespace tevo::gateway {
namespace {

namespace fs = std::filesystem;
namespace t = tevo::gateway::testing;
using namespace std::chrono_literals;

constexpr int kRounds = 20;
constexpr int kNetInternet = 3;
constexpr std::size_t kUserRecordLen = 288;
constexpr char kAddedOperator[] = "KILLOP99";  // in the user lists of odd generations
const char* const kConfigFiles[] = {"srvdir.conf", "gateaddr.conf", "serverinfo.conf", "address.conf"};

// What the gateway's loaders make of the configuration files at GatePath.
std::string Loaded() {
  const std::string config = std::string(t::kGatePath) + "Public\\Config\\";
  ServiceList services;
  LoginServiceList logins;
  std::string s = "srvdir " + std::to_string(LoadSrvDir((config + "srvdir.conf").c_str(), &services, &logins));
  s += " services " + std::to_string(services.GetCount()) + " logins " + std::to_string(logins.GetCount());
  services.RemoveAll(kReleaseRecords);
  logins.RemoveAll(kReleaseRecords);
  const std::string info = config + "serverinfo.conf", addr = config + "gateaddr.conf";
  ServerList servers;
  AddrList client, fast;
  s += " servers " + std::to_string(LoadServerList(info.c_str(), addr.c_str(), kNetInternet, &servers));
  LoadAddressList(addr.c_str(), kNetInternet, "client", servers, &client, 0);
  LoadAddressList(addr.c_str(), kNetInternet, "FastFtp", servers, &fast, 1);
  s += " " + std::to_string(servers.GetCount()) + " client " + std::to_string(client.GetCount()) + " fast " +
       std::to_string(fast.GetCount());
  return s;
}

// The six tables as loaded: each one's result, and the users' operators.
struct Tables {
  std::vector<int> loaded;
  bool addedOperator = false;
  bool operator==(const Tables&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Tables& tables) {
  for (int n : tables.loaded) out << n << ' ';
  return out << (tables.addedOperator ? "with " : "without ") << kAddedOperator;
}

Tables LoadTables(const store::TableFiles& files) {
  store::TableSet set;
  Tables t;
  t.loaded = {store::LoadUserTable(set.users, t::kPin, files),
              store::LoadUserRightTable(set.userRights, t::kPin, files),
              store::LoadGroupTable(set.groups, t::kPin, files),
              store::LoadGroupRightTable(set.groupRights, t::kPin, files),
              store::LoadUserFtpRightTable(set.userFileRights, t::kPin, files),
              store::LoadGroupFtpRightTable(set.groupFileRights, t::kPin, files)};
  for (const auto& u : set.users.Snapshot())
    if (std::strncmp(u->OperatorId, kAddedOperator, std::strlen(kAddedOperator)) == 0) t.addedOperator = true;
  return t;
}

// The site on a memory file system where there is one: the kills test the order of the
// writes, which the page cache keeps, and the cycle then takes its time in the code rather
// than in the disk's flushes, so the kills spread over it evenly.
fs::path SiteParent() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::path();
}

class MaintFilesKillTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    ASSERT_EQ(site_.error(), "");
    sim_ = std::make_unique<t::Simulator>(site_.central(), site_.root() / "out-sim");
    ASSERT_TRUE(sim_->ready()) << "halvik-sim did not get ready: " << sim_->err();
    for (const char* name : kConfigFiles) base_[name] = t::ReadAll(Central(name));
    baseUsers_ = t::ReadAll(UsersFile());
    ASSERT_EQ(baseUsers_.size() % kUserRecordLen, 0u);
    ack_ = site_.root() / "cycles";
    publish_ = site_.root() / "publish";
    fs::create_directories(publish_);
  }

  fs::path Central(const std::string& name) const {
    const fs::path files = site_.central() / "files";
    return name == "address.conf" ? files / "FTP_A_BULLET" / "Config" / name
                                  : files / "FASTER_FTP" / "public" / "Config" / name;
  }
  fs::path UsersFile() const { return site_.central() / "sites" / t::kSite / "userinfo.dat"; }
  fs::path Local(const std::string& name) const { return site_.Gate("Public\\Config\\" + name); }

  // Generation g of every central file: each configuration file marked with g, the user
  // lists with one more operator when g is odd. The new user-list version.
  std::string Publish(int g) {
    for (const char* name : kConfigFiles) {
      generation_[name] = base_[name] + "\r\n[generation]\r\nnumber=" + std::to_string(g) + "\r\n";
      const fs::path file = publish_ / name;
      std::ofstream(file, std::ios::binary | std::ios::trunc) << generation_[name];
      if (std::string(name) == "address.conf") {
        fs::rename(file, Central(name));  // the file service reads it from there
      } else {
        EXPECT_EQ(sim_->Control("fastfile public/Config/" + std::string(name) + " " + file.string()).substr(0, 2),
                  "ok");
      }
    }
    std::string users = baseUsers_;
    if (g % 2 == 1) {
      for (std::size_t at = 0; at < baseUsers_.size(); at += kUserRecordLen) {
        std::string rec = baseUsers_.substr(at, kUserRecordLen);
        if (rec.substr(8, 2) != "04") continue;
        users += rec.replace(65, 8, kAddedOperator);
        break;
      }
    }
    const fs::path file = publish_ / "userinfo.dat";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << users;
    const std::string answer = sim_->Control("userlist " + std::string(t::kSite) + " " + file.string());
    EXPECT_EQ(answer.substr(0, 3), "ok ");
    return answer.size() > 3 ? answer.substr(3) : "";
  }

  // Runs the writer; kills it when wait() returns. False when it did not die of the kill.
  template <typename Wait>
  bool RunAndKill(Wait wait) {
    tevo::testing::SetAckCounter(ack_, 0);
    const std::string output = (site_.root() / "writer.out").string();
    return tevo::testing::KillOnceAfter(
        [&](int readyFd) {
          tevo::testing::ExecWriter(TEVO_MAINT_WRITER,
                                    {t::kSite, t::kAdminPassword, t::kPin, t::kDevicePassword,
                                     std::to_string(sim_->port("HALVIK0001")),
                                     std::to_string(sim_->port("HALVIK0001_FastFtp")), ack_.string()},
                                    readyFd, output);
        },
        wait);
  }
  long long Cycles() const { return tevo::testing::ReadAckCounter(ack_); }

  t::InstalledSite site_{1, SiteParent()};
  std::unique_ptr<t::Simulator> sim_;
  std::map<std::string, std::string> base_, generation_;
  std::string baseUsers_;
  fs::path ack_, publish_;
};

TEST_P(MaintFilesKillTest, WritersKilledAtAnyMomentLeaveTheOldFileOrTheNewOne) {
  store::TableSerial serial(std::string(t::kGatePath) + "Data\\Serial.dat");
  const store::TableFiles files{t::kGatePath, &serial, nullptr};
  const fs::path versionFile = site_.Gate("Data\\UserInfo_Version.dat");

  // Generation 0 fetched by one whole cycle, whose time the kills then spread over.
  std::string version = Publish(0);
  std::chrono::microseconds cycle{};
  ASSERT_TRUE(RunAndKill([&] {
    const auto start = std::chrono::steady_clock::now();
    while (Cycles() < 1 && std::chrono::steady_clock::now() - start < 60s) std::this_thread::sleep_for(100us);
    cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  })) << t::ReadAll(site_.root() / "writer.out");
  ASSERT_GE(Cycles(), 1) << t::ReadAll(site_.root() / "writer.out");
  std::map<std::string, std::string> now;
  for (const char* name : kConfigFiles) {
    now[name] = t::ReadAll(Local(name));
    ASSERT_EQ(now[name], generation_[name]) << name;
  }
  const std::string loaded = Loaded();
  ASSERT_NE(loaded.find("srvdir 1"), std::string::npos) << loaded;
  Tables tables = LoadTables(files);
  ASSERT_FALSE(tables.addedOperator);
  for (int n : tables.loaded) ASSERT_GE(n, 0) << tables;
  ASSERT_EQ(t::ReadAll(versionFile), version);
  // The tables of the generations: the even ones as now, the odd ones with one operator more.
  const Tables even = tables;
  Tables odd = tables;
  odd.loaded[0] += 1;
  odd.addedOperator = true;

  std::mt19937 random(GetParam());
  const long long span = cycle.count() * 2 / kRounds + 1;
  int kills = 0, wholeCycles = 0, newTables = 0;
  std::map<std::string, int> replaced;
  // The versions each file has held: the installed one (now the backup), generation 0.
  std::map<std::string, std::set<std::string>> held;
  for (const char* name : kConfigFiles) held[name] = {t::ReadAll(Local(std::string(name) + ".old")), now[name]};
  // Generation `round` published, the writer killed `delay` after it got ready, and what
  // it left checked.
  const auto killedRound = [&](int round, std::chrono::microseconds delay) {
    const Tables before = tables;
    const Tables& next = round % 2 == 1 ? odd : even;
    const std::string oldVersion = t::ReadAll(versionFile);
    version = Publish(round);
    ASSERT_TRUE(RunAndKill([delay] { std::this_thread::sleep_for(delay); })) << t::ReadAll(site_.root() / "writer.out");
    ++kills;
    wholeCycles += Cycles() > 0;

    for (const char* name : kConfigFiles) {
      const std::string got = t::ReadAll(Local(name));
      EXPECT_TRUE(got == now[name] || got == generation_[name]) << name << " holds " << got.size() << " bytes";
      if (got == generation_[name]) ++replaced[name];
      now[name] = got;
      held[name].insert(got);
      // The backup kept beside a configuration file is a whole version it held.
      const fs::path backup = Local(std::string(name) + ".old");
      if (fs::exists(backup)) {
        EXPECT_EQ(held[name].count(t::ReadAll(backup)), 1u) << backup;
      }
    }
    EXPECT_EQ(Loaded(), loaded);
    tables = LoadTables(files);
    EXPECT_TRUE(tables == before || tables == next) << tables << "; before " << before << ", new " << next;
    newTables += tables == next && !(before == next);
    const std::string got = t::ReadAll(versionFile);
    EXPECT_TRUE(got == oldVersion || got == version) << got;
    EXPECT_GT(store::TableSerial(std::string(t::kGatePath) + "Data\\Serial.dat").Read(), 0);
    // The version says the tables are current only once they all are.
    if (got == version) {
      EXPECT_EQ(tables, next);
    }
  };
  // Round r kills within its own twentieth of two cycles, so the kills fall on every step
  // of the first cycle and on the next.
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    killedRound(round, std::chrono::microseconds((round - 1) * span + static_cast<long long>(random() % span)));
  }
  // A loaded machine can make the cycles slower than the one measured: then the kills move
  // later, a round at a time, until one falls after every file was replaced.
  const auto allReplaced = [&] {
    for (const char* name : kConfigFiles)
      if (replaced[name] == 0) return false;
    return true;
  };
  for (int later = 2, round = kRounds + 1; !allReplaced() && !HasFailure() && later <= 64; later *= 2, ++round) {
    SCOPED_TRACE(round);
    killedRound(round, std::chrono::microseconds(later * kRounds * span + static_cast<long long>(random() % span)));
  }
  if (HasFailure()) return;
  // Some kills fell before the files were replaced, some after.
  for (const char* name : kConfigFiles) {
    EXPECT_GT(replaced[name], 0) << name;
    EXPECT_LT(replaced[name], kills) << name;
  }
  std::cout << kills << " kills over a cycle of " << cycle.count() << " us; " << wholeCycles
            << " after a whole cycle; rounds that left new tables: " << newTables << ", the new file:";
  for (const char* name : kConfigFiles) std::cout << ' ' << name << ' ' << replaced[name];
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(FiveRounds, MaintFilesKillTest, ::testing::Values(20261218u, 4242u, 7u, 1999u, 31337u));

}  // namespace
}  // namespace tevo::gateway
