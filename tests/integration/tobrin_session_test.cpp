// The client library against the real gateway, through tevo-client: logins of each kind,
// a wrong password, gate information, the online list and ending a session, a business
// request relayed to the simulated central side, and a wait given up (TM01) while the
// central side does not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/session_site.h"

namespace tevo::gateway::testing {
namespace {

// Starts a new tevo-client, and so a new login, for each command against one gateway that all
// tests share, then checks the exit code and the texts it printed. The exit codes tell the
// outcomes apart: 0 for success, 1 for a refused request, 3 for a failed login and 4 for a
// time-out. Only the last test changes how the simulated central side behaves, and it undoes that
// itself, since this fixture has no TearDown.
const std::string kClientBin = kBinDir + "/tevo-client";

struct Outcome {
  // Keeps -1 when the client did not start or was killed, so it cannot pass for a real result.
  int exit = -1;
  std::string out;
  std::string err;
};

class TobrinSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new SessionSite(); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  // Checked before each test: a missing program or a site that failed to start stops the test here
  // with its reason.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kClientBin)) << kClientBin << " is missing";
    ASSERT_TRUE(site_->ok()) << site_->error();
  }

  // Runs tevo-client with the password on standard input (at most 60 s).
  Outcome Client(const std::string& user, const std::string& password, bool admin, std::vector<std::string> args) {
    std::vector<std::string> all{"--host", "127.0.0.1", "--port", std::to_string(site_->site().gatePort()), "--user",
                                 user, "--password-stdin"};
    // Has to stand before the command words, with the other login options.
    if (admin) all.push_back("--admin");
    all.insert(all.end(), args.begin(), args.end());
    Program p(kClientBin, all, site_->site().OutDir("tevo-client"), password + "\n");
    Outcome o;
    if (!p.started() || !p.Wait(std::chrono::seconds(60))) {
      // A hung client is killed and waited for briefly, so it does not keep its session on the
      // shared gateway.
      p.Signal(SIGKILL);
      p.Wait(std::chrono::seconds(5));
      o.err = "tevo-client did not end";
      return o;
    }
    o.exit = p.exitCode();
    o.out = p.out();
    o.err = p.err();
    return o;
  }

  static SessionSite* site_;
};

SessionSite* TobrinSession::site_ = nullptr;

TEST_F(TobrinSession, LoginOfEachKind) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    bool admin;
    const char* kind;
  } cases[] = {
      {"operator", "OPER01", site_->operatorPassword(), false, "kind 0"},
      {"group leader", "GROUP01", site_->leaderPassword(), false, "kind 1"},
      {"administrator", "site0001", "PASSWORD", true, "kind 2"},
  };
  // EXPECT, not ASSERT, so one failing kind does not hide the others; the name in the message
  // tells which it was.
  for (const Case& c : cases) {
    const Outcome o = Client(c.user, c.password, c.admin, {"login"});
    EXPECT_EQ(o.exit, 0) << c.name << ": " << o.out << o.err;
    // The site is expected in capitals for every kind, even where the administrator logs in with
    // small letters.
    EXPECT_NE(o.out.find("site SITE0001"), std::string::npos) << c.name << ": " << o.out;
    EXPECT_NE(o.out.find(c.kind), std::string::npos) << c.name << ": " << o.out;
  }
}

TEST_F(TobrinSession, WrongPasswordFails) {
  const Outcome o = Client("OPER01", "WRONGPWD", false, {"login"});
  EXPECT_EQ(o.exit, 3) << o.out << o.err;  // a failed login
  EXPECT_NE(o.err.find("login failed"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("(E999)"), std::string::npos) << o.err;
}

TEST_F(TobrinSession, GateInformation) {
  const Outcome o = Client("OPER01", site_->operatorPassword(), false, {"gate-info"});
  EXPECT_EQ(o.exit, 0) << o.out << o.err;
  // Only the labels are checked, as the values belong to the gateway under test.
  EXPECT_NE(o.out.find("gateway version: "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("network type: "), std::string::npos) << o.out;
}

TEST_F(TobrinSession, OnlineListAndUnknownSessionId) {
  Outcome o = Client("site0001", "PASSWORD", true, {"online"});
  EXPECT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("session"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("site0001 "), std::string::npos) << o.out;  // the administrator's own session, as typed
  // An id that no session is expected to have: the login works, and the refusal comes from the
  // reset itself.
  o = Client("site0001", "PASSWORD", true, {"reset", "ZZZZZZZZ"});
  EXPECT_EQ(o.exit, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("(EF00)"), std::string::npos) << o.err;
  // The same command as an operator: exit 1 and not 3 shows that the login passed and only the
  // list was refused.
  o = Client("OPER01", site_->operatorPassword(), false, {"online"});
  EXPECT_EQ(o.exit, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("(E001)"), std::string::npos) << o.err;
}

// The site-user request "00" of the central manager service, relayed with a fresh id.
std::string WriteUserRequest(SessionSite& site) {
  const std::filesystem::path file = site.site().OutDir("request") / "user00.bin";
  // 8 + 8 + 9 + 1 = 26 bytes. The temporary stream closes at the end of this statement, so the
  // file is complete before the client opens it.
  std::ofstream(file, std::ios::binary) << "SITE0001" << std::string(8, ' ') << std::string(9, ' ') << ' ';
  return file.string();
}

TEST_F(TobrinSession, BusinessRequestIsRelayed) {
  const Outcome o = Client("OPER01", site_->operatorPassword(), false,
                           {"--service", "TEVO_MANAGER", "--type", "00", "request", WriteUserRequest(*site_)});
  // Whatever code follows, a 41 reply shows that the request went through the gateway and an
  // answer came back.
  EXPECT_NE(o.err.find("reply 41 code"), std::string::npos) << o.out << o.err;
}

TEST_F(TobrinSession, GivingUpTheWaitGivesTm01) {
  // Must be accepted first; otherwise the central side would answer and no wait would run out.
  ASSERT_EQ(site_->Control("fault * silent type=40").rfind("ok", 0), 0u);
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Client("OPER01", site_->operatorPassword(), false,
                           {"--wait", "2", "--service", "TEVO_MANAGER", "--type", "00", "request",
                            WriteUserRequest(*site_)});
  const auto took = std::chrono::steady_clock::now() - start;
  // Cleared before the checks, so the shared site answers again whatever they find.
  site_->Control("clear");
  EXPECT_EQ(o.exit, 4) << o.out << o.err;  // a time-out
  EXPECT_NE(o.err.find("(TM01)"), std::string::npos) << o.err;
  // The client was told to wait 2 s; the rest is room for start and login. The limit lies well
  // under Client()'s own 60 s, so a client that ignored --wait would not pass.
  EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace tevo::gateway::testing
