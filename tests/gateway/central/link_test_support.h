#pragma once
// Helpers of the central-link tests: a fresh machine prefix that is also the current
// directory, the captured log, small files, and a clean link environment per test.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/central/address_tables.h"
#include "gateway/central/dialup.h"
#include "gateway/central/link_state.h"
#include "platform/socket.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/log_capture.h"

namespace tevo::gateway::testing {

// Log lines of the link, captured for the test that runs.
using tevo::testing::LogCapture;

// A temporary prefix, made the current directory for the test (spill and temporary
// files land there), with an empty link environment installed.
class LinkTestBase {
 public:
  LinkTestBase() {
    InstallLinkEnv(LinkEnv{});
    LinkState().DialConnection = 0;
  }
  ~LinkTestBase() { InstallLinkEnv(LinkEnv{}); }
  const std::filesystem::path& dir() const { return prefix_.path(); }

  // Writes a file under the prefix; its native path.
  std::string WriteFile(const std::string& name, const std::string& text) const {
    const auto path = prefix_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

 private:
  tevo::testing::CurrentTempPrefix prefix_;
  LogCapture log_;
};

// A listener on 127.0.0.1 with a free port; connections complete in its queue.
class Listener {
 public:
  explicit Listener(int backlog = 16) : sock_(platform::net::Socket::Tcp()) {
    sock_.SetReuseAddress(true);
    sock_.Bind("127.0.0.1", 0);
    sock_.Listen(backlog);
  }
  int port() const { return sock_.LocalPort(); }
  platform::net::Socket& socket() { return sock_; }

 private:
  platform::net::Socket sock_;
};

// A loopback port that refuses connections: bound, so no one else takes it, never
// listening.
class RefusingPort {
 public:
  RefusingPort() : sock_(platform::net::Socket::Tcp()) { sock_.Bind("127.0.0.1", 0); }
  int port() const { return sock_.LocalPort(); }

 private:
  platform::net::Socket sock_;
};

// A dialer that records what it is asked and answers as told.
class FakeDialer final : public Dialer {
 public:
  int dialResult = 1;
  int hangUpResult = 1;
  std::vector<DialEntry> entries;
  std::vector<DialParams> params;
  std::vector<DialParams> dials;
  std::vector<std::string> up;  // what Connections() reports
  std::vector<std::string> hungUp;

  int SetEntry(const DialEntry& entry) override {
    entries.push_back(entry);
    return 1;
  }
  int SetParams(const DialParams& p) override {
    params.push_back(p);
    return 1;
  }
  int Dial(const DialParams& p) override {
    dials.push_back(p);
    if (dialResult) up.push_back(p.entryName);
    return dialResult;
  }
  std::vector<std::string> Connections() override { return up; }
  int HangUp(const std::string& entryName) override {
    hungUp.push_back(entryName);
    return hangUpResult;
  }
};

// Adds an address record at the head of list.
inline const ServerAddr* AddAddress(AddrList& list, const char* ip, int port,
                                    const char* serverId = "SRV01") {
  std::shared_ptr<ServerAddr> rec = NewServerAddr();
  std::snprintf(rec->ip, sizeof rec->ip, "%s", ip);
  rec->port = port;
  std::snprintf(rec->serverId, sizeof rec->serverId, "%-10s", serverId);
  list.AddHead(rec);
  return rec.get();
}

}  // namespace tevo::gateway::testing
