/*
 * Checks dialling and hanging up through the dialer installed in the link environment. The first
 * fixture uses a FakeDialer that records what DoDialUp and DoHangUp ask for and returns results
 * set by the test. The second uses the real CommandDialer, which keeps its entries in a phone book
 * file and runs the commands stored there, so harmless system programs stand in for a modem.
 * LinkState is shared by these calls and shows whether a connection is noted.
 */
#include "gateway/central/dialup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/central/link_texts.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "tests/gateway/central/link_test_support.h"
#include "tests/support/files.h"

namespace tevo::gateway {
namespace {

using testing::FakeDialer;
using testing::LogCapture;

GateConfig DialConfig() {
  GateConfig cfg;
  // Fields not set below stay zero, which makes the remaining texts empty strings.
  std::memset(&cfg, 0, sizeof cfg);
  cfg.NetType = 1;
  std::snprintf(cfg.DialUpName, sizeof cfg.DialUpName, "GateDialup");
  std::snprintf(cfg.Tel, sizeof cfg.Tel, "95105555");
  std::snprintf(cfg.DeviceName, sizeof cfg.DeviceName, "ttyS0");
  std::snprintf(cfg.UserName, sizeof cfg.UserName, "remote");
  std::snprintf(cfg.PassWord, sizeof cfg.PassWord, "dial-secret");
  return cfg;
}

class DialUpTest : public ::testing::Test, public testing::LinkTestBase {
 protected:
  DialUpTest() {
    LinkEnv env;
    // The environment gets a plain pointer, so the dialer is a member that lives as long as the
    // test.
    env.dialer = &dialer_;
    InstallLinkEnv(std::move(env));
  }
  FakeDialer dialer_;
};

TEST_F(DialUpTest, DialSetsUpTheEntryAndTheConnection) {
  ASSERT_EQ(DoDialUp(DialConfig()), 1);
  ASSERT_EQ(dialer_.entries.size(), 1u);
  const DialEntry& e = dialer_.entries[0];
  // The configuration is split in two: number and device go into the stored entry, user name and
  // password into the dial call.
  EXPECT_EQ(e.name, "GateDialup");
  EXPECT_EQ(e.localPhoneNumber, "95105555");
  EXPECT_EQ(e.deviceType, "modem");
  EXPECT_EQ(e.deviceName, "ttyS0");
  EXPECT_TRUE(e.remoteDefaultGateway && e.ipProtocol && e.pppFraming);
  ASSERT_EQ(dialer_.dials.size(), 1u);
  EXPECT_EQ(dialer_.dials[0].entryName, "GateDialup");
  // The number stays empty in the call because the entry already carries it.
  EXPECT_EQ(dialer_.dials[0].phoneNumber, "");
  EXPECT_EQ(dialer_.dials[0].userName, "remote");
  EXPECT_EQ(dialer_.dials[0].password, "dial-secret");
  EXPECT_EQ(LinkState().DialConnection.load(), kRasDialConnection);
  // A successful dial also counts as network activity.
  EXPECT_NE(LinkState().LastNetTime.load(), 0u);
  EXPECT_TRUE(LogCapture::Has(link_text::kRasDial));
}

TEST_F(DialUpTest, FailedDialLeavesNoConnection) {
  dialer_.dialResult = 0;
  EXPECT_EQ(DoDialUp(DialConfig()), 0);
  EXPECT_EQ(LinkState().DialConnection.load(), 0);
}

// up holds the connections listed before the call; hungUp holds the names the dialer is expected
// to be asked to end, including a request that fails.
struct HangUpCase {
  const char* name;
  std::vector<std::string> up;
  int hangUpResult;
  std::vector<std::string> hungUp;
  const char* logLine;  // nullptr: none of the two lines
};

TEST_F(DialUpTest, HangUpTakesTheGateEntries) {
  // "gatedialup-2" shows that letter case and a suffix do not matter, while "Office" must be left
  // alone. The gate line is logged after a successful hang-up of a gate entry. Foreign entries
  // alone, or a failed hang-up, give the other line.
  const std::vector<HangUpCase> cases = {
      {"gate entry, letter case ignored",
       {"Office", "gatedialup-2"},
       1,
       {"gatedialup-2"},
       link_text::kRasHangUpGate},
      {"only other entries", {"Office"}, 1, {}, link_text::kRasHangUp},
      {"hang-up fails", {"GateDialup"}, 0, {"GateDialup"}, link_text::kRasHangUp},
      {"nothing up", {}, 1, {}, nullptr},
  };
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A new dialer for each case starts with an empty hungUp record, so the comparison sees this
    // case alone.
    FakeDialer dialer;
    dialer.up = c.up;
    dialer.hangUpResult = c.hangUpResult;
    LinkEnv env;
    env.dialer = &dialer;
    InstallLinkEnv(std::move(env));
    // Set to a nonzero value first, so that a change made by DoHangUp would show in the check at
    // the end.
    LinkState().DialConnection = kRasDialConnection;
    DoHangUp();
    EXPECT_EQ(dialer.hungUp, c.hungUp);
    if (c.logLine) {
      EXPECT_TRUE(LogCapture::Has(c.logLine));
    } else {
      EXPECT_FALSE(LogCapture::Has(link_text::kRasHangUp));
      EXPECT_FALSE(LogCapture::Has(link_text::kRasHangUpGate));
    }
    // The dial-up hang-up leaves DialConnection as it was.
    EXPECT_EQ(LinkState().DialConnection.load(), kRasDialConnection);
  }
}

TEST_F(DialUpTest, NoInternetDialHere) {
  // InitWinInet reports failure here and leaves a log line.
  EXPECT_EQ(InitWinInet(), 0);
  EXPECT_TRUE(LogCapture::Has(link_text::kNoWinInet));
}

// The command dialer against a phone book in the test's prefix.
class CommandDialerTest : public ::testing::Test, public testing::LinkTestBase {
 protected:
  // A Windows style path; platform::NativePath turns it into the real file that the test reads
  // back.
  static constexpr const char* kBook = "c:\\ras\\rasphone.pbk";
  // Writes one key into the entry's section of the phone book, so a command can be exchanged
  // between two calls on the same dialer.
  void SetCommand(const char* key, const std::string& value) {
    ASSERT_TRUE(
        platform::profile::WritePrivateProfileString("GateDialup", key, value.c_str(), kBook));
  }
  CommandDialer dialer_{kBook};
};

TEST_F(CommandDialerTest, DialAndHangUpRunTheEntryCommands) {
  LinkEnv env;
  env.dialer = &dialer_;
  InstallLinkEnv(std::move(env));
  // No command yet: the dial fails with its line.
  ASSERT_EQ(DoDialUp(DialConfig()), 0);
  char line[160];
  std::snprintf(line, sizeof line, link_text::kNoDialCommand, "GateDialup", "DialCommand");
  EXPECT_TRUE(LogCapture::Has(line));

  // The entry was written, without the password.
  const std::string book = tevo::testing::ReadAll(platform::NativePath(kBook));
  EXPECT_NE(book.find("PhoneNumber=95105555"), std::string::npos);
  EXPECT_NE(book.find("DeviceType=modem"), std::string::npos);
  EXPECT_EQ(book.find("dial-secret"), std::string::npos);

  const auto seen = dir() / "dial-input.txt";
  // tee copies its standard input to the file, which makes visible what the dialer hands to the
  // command: user name and password, one per line. The password thus reaches the command without
  // standing in the phone book.
  SetCommand("DialCommand", "/usr/bin/tee " + seen.string());
  ASSERT_EQ(DoDialUp(DialConfig()), 1);
  EXPECT_EQ(tevo::testing::ReadAll(seen), "remote\ndial-secret\n");  // on its standard input
  EXPECT_EQ(dialer_.Connections(), std::vector<std::string>{"GateDialup"});

  // A failing hang-up command keeps the connection listed; a working one ends it.
  SetCommand("HangUpCommand", "/bin/false");
  DoHangUp();
  EXPECT_EQ(dialer_.Connections().size(), 1u);
  SetCommand("HangUpCommand", "/bin/true");
  DoHangUp();
  EXPECT_TRUE(dialer_.Connections().empty());
  EXPECT_TRUE(LogCapture::Has(link_text::kRasHangUpGate));
}

TEST_F(CommandDialerTest, FailingOrRelativeDialCommandFails) {
  DialParams params;
  params.entryName = "GateDialup";
  DialEntry entry;
  entry.name = "GateDialup";
  // The entry is stored directly, as this test calls Dial without going through DoDialUp.
  ASSERT_EQ(dialer_.SetEntry(entry), 1);
  SetCommand("DialCommand", "/bin/false");
  EXPECT_EQ(dialer_.Dial(params), 0);
  char line[160];
  // The final 1 is the exit status of /bin/false, which the log line reports.
  std::snprintf(line, sizeof line, link_text::kDialCommandFailed, "DialCommand", "GateDialup", 1);
  EXPECT_TRUE(LogCapture::Has(line));
  // "true" would succeed if it were looked up in the search path. It is refused because the
  // command has to be an absolute path, and no connection is listed after either failure.
  SetCommand("DialCommand", "true");
  EXPECT_EQ(dialer_.Dial(params), 0);
  EXPECT_TRUE(dialer_.Connections().empty());
}

}  // namespace
}  // namespace tevo::gateway
