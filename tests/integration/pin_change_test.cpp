// The PIN change of a running gateway through the client library (tevo-client
// change-pin): afterwards the gateway starts again with the new PIN only, and the old PIN
// is refused at start-up with its reason in c:\tevogate.err. And a report of a change to a
// central side that wants it signed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/site_fixture.h"

namespace tevo::gateway::testing {
namespace {

using namespace std::chrono_literals;
const std::string kClientBin = kBinDir + "/tevo-client";

class PinChange : public ::testing::Test {
 protected:
  // Starts the gateway with pin (again on fresh ports if one was taken meanwhile).
  static bool Start(Site& site, const std::string& pin, std::unique_ptr<Program>& gate, std::string& error) {
    gate = site.StartGateway(
        [&] {
          std::vector<std::string> args = site.DebugArgs();
          args[3] = pin;
          return args;
        },
        error);
    return gate != nullptr;
  }
  static void Stop(Program& gate) {
    gate.Signal(SIGINT);
    if (!gate.Wait(30s)) gate.Signal(SIGKILL);
    gate.Wait(5s);
  }
  // tevo-client change-pin as the administrator: 0 done, else its exit code.
  int ChangePin(Site& site, const std::string& oldPin, const std::string& newPin, std::string* err) {
    const std::vector<std::string> args{"--host", "127.0.0.1", "--port", std::to_string(site.gatePort()), "--admin",
                                        "--user", site.DebugArgs()[1], "--password-stdin", "change-pin"};
    Program p(kClientBin, args, site.OutDir("tevo-client"), site.DebugArgs()[2] + "\n" + oldPin + "\n" + newPin + "\n");
    if (!p.started() || !p.Wait(60s)) {
      p.Signal(SIGKILL);
      p.Wait(5s);
      return -1;
    }
    *err = p.err();
    return p.exitCode();
  }

  TestPrefix prefix_;
};

TEST_F(PinChange, GatewayStartsAgainOnlyWithTheNewPin) {
  ASSERT_TRUE(std::filesystem::exists(kClientBin)) << kClientBin << " is missing";
  Site site(prefix_);
  ASSERT_TRUE(site.ok()) << site.error();
  const std::string oldPin = site.DebugArgs()[3];
  std::unique_ptr<Program> gate;
  std::string error;
  ASSERT_TRUE(Start(site, oldPin, gate, error)) << error;

  std::string err;
  EXPECT_EQ(ChangePin(site, "WRONGPIN", "NEWPIN77", &err), 1);
  EXPECT_NE(err.find("(E113)"), std::string::npos) << err;
  ASSERT_EQ(ChangePin(site, oldPin, "NEWPIN77", &err), 0) << err;
  Stop(*gate);

  ASSERT_TRUE(Start(site, "NEWPIN77", gate, error)) << error;
  Stop(*gate);

  // The old PIN is refused before any port is bound.
  std::filesystem::remove(prefix_.driveC() / "tevogate.err");
  std::vector<std::string> args = site.DebugArgs();
  args[3] = oldPin;
  Program refused(kTevoGateBin, args, site.OutDir("gate"));
  EXPECT_TRUE(refused.Wait(60s));
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_EQ(StartErrorFile(prefix_), "无效的Pin!\r\n");
}

// The central side grants ids of security type 1 for TEVO_MANAGER "14": the report must be
// signed, and the signed answer is verified.
std::string SignedUserChanges(const std::filesystem::path& simDir) {
  const auto ini = simDir / "halvik.ini";
  std::ifstream in(ini, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto at = text.find("[security]\n");
  if (at == std::string::npos) return "halvik.ini has no [security]";
  text.insert(at + 11, "TEVO_MANAGER/14=1\n");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  return "";
}

TEST_F(PinChange, ReportToACentralSideThatWantsItSigned) {
  ASSERT_TRUE(std::filesystem::exists(kClientBin)) << kClientBin << " is missing";
  Site::Options options;
  options.beforeRun = SignedUserChanges;
  Site site(prefix_, options);
  ASSERT_TRUE(site.ok()) << site.error();
  std::unique_ptr<Program> gate;
  std::string error;
  ASSERT_TRUE(Start(site, site.DebugArgs()[3], gate, error)) << error;
  const std::vector<std::string> args{"--host", "127.0.0.1", "--port", std::to_string(site.gatePort()), "--admin",
                                      "--user", site.DebugArgs()[1], "--password-stdin", "--new-password-stdin",
                                      "group-add", "GRPS", "LEADS"};
  Program p(kClientBin, args, site.OutDir("tevo-client"), site.DebugArgs()[2] + "\nLEADPWS\n");
  ASSERT_TRUE(p.started() && p.Wait(60s));
  EXPECT_EQ(p.exitCode(), 0) << p.out() << p.err();
  const std::string frames = ReadAll(site.simDir() / "frames.log");
  // The report went signed: 2 + 126 + 296 + 128 bytes.
  EXPECT_NE(frames.find("RX type=40 zip=0 pkg=552 "), std::string::npos) << frames;
  Stop(*gate);
}

}  // namespace
}  // namespace tevo::gateway::testing
