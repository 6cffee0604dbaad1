// tevo-client against a scripted gateway: its output, exit status and password rules.
#include <gtest/gtest.h>

#include <string>

#include "tests/client/dbf_test_util.h"
#include "tests/client/fake_gateway.h"
#include "tests/platform/temp_prefix.h"

namespace {

using tevo::testing::FakeConnection;
using tevo::testing::FakeGateway;
using tevo::testing::Quote;
using tevo::testing::Request;

const std::string kTool = std::string(TEVO_BIN_DIR) + "/tevo-client";

std::string RunTool(const std::string& env, const std::string& args, int& status) {
  return tevo::testing::RunCommand(env + " " + Quote(kTool) + " " + args + " 2>&1 </dev/null", status);
}

std::string PortArgs(const FakeGateway& gate) { return "--host 127.0.0.1 --port " + std::to_string(gate.port()); }

TEST(TevoClientTool, GateInformation) {
  tevo::testing::TempPrefix prefix;
  FakeGateway gate([](FakeConnection& c) {
    tevo::testing::StandardLogin(c, "secret");
    Request r;
    c.Read(r);
    c.SendReply("E7", &r, "0000", "2.01.00 2");
  });
  int status = 0;
  const std::string out = RunTool("TEVO_PASSWORD=secret", PortArgs(gate) + " --user oper01 gate-info", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("gateway version: 2.01.00"), std::string::npos) << out;
  EXPECT_NE(out.find("network type: 2"), std::string::npos) << out;
}

TEST(TevoClientTool, FailuresAndPasswordRules) {
  tevo::testing::TempPrefix prefix;
  FakeGateway gate([](FakeConnection& c) {
    if (!c.Login("secret")) c.Close();
  });
  int status = 0;
  std::string out = RunTool("TEVO_PASSWORD=wrong", PortArgs(gate) + " --user oper01 login", status);
  EXPECT_EQ(status, 3) << out;  // a failed login
  EXPECT_NE(out.find("login failed"), std::string::npos) << out;
  gate.Join();

  out = RunTool("", "--user oper01 --password secret login", status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("not taken from the command line"), std::string::npos) << out;
  out = RunTool("env -u TEVO_PASSWORD", "--user oper01 login", status);
  EXPECT_EQ(status, 2) << out;
  out = RunTool("", "--help", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("never taken from the command line"), std::string::npos) << out;
}

// Bad arguments are refused with status 2 before any login: the port below has no
// listener, so a login attempt would end in status 3 instead.
TEST(TevoClientTool, UsageErrorsBeforeAnyLogin) {
  tevo::testing::TempPrefix prefix;
  const std::string closed = "--host 127.0.0.1 --port 1";
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"trans-ids 0 SVC 01", 2},     {"trans-ids 10000 SVC 01", 2}, {"trans-ids abc SVC 01", 2},
      {"trans-ids 12x SVC 01", 2},   {"trans-ids 5 SVC", 2},        {"reset 1234", 2},
      {"login extra", 2},            {"request", 2},                {"nosuch", 2},
      {"--port 70000 login", 2},     {"--wait x login", 2},         {"trans-ids 9999 SVC 01", 3},
      {"login", 3},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = RunTool("TEVO_PASSWORD=secret", closed + " --user oper01 " + c.args, status);
    EXPECT_EQ(status, c.status) << c.args << "\n" << out;
  }
  int status = 0;
  const std::string version = RunTool("", "--version", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(version.rfind("tevo-client ", 0), 0u) << version;
}

// A refused request is status 1, a reply that never comes status 4 (TM01).
TEST(TevoClientTool, RefusedAndTimedOutRequests) {
  tevo::testing::TempPrefix prefix;
  {
    FakeGateway gate([](FakeConnection& c) {
      tevo::testing::StandardLogin(c, "secret");
      Request r;
      c.Read(r);
      c.SendReply("E7", &r, "E001", "");
    });
    int status = 0;
    const std::string out = RunTool("TEVO_PASSWORD=secret", PortArgs(gate) + " --user oper01 gate-info", status);
    EXPECT_EQ(status, 1) << out;
  }
  {
    FakeGateway gate([](FakeConnection& c) {
      tevo::testing::StandardLogin(c, "secret");
      Request r;
      c.Read(r);
      c.Read(r);  // no reply: the client gives up and closes
    });
    int status = 0;
    const std::string out =
        RunTool("TEVO_PASSWORD=secret", PortArgs(gate) + " --wait 1 --user oper01 gate-info", status);
    EXPECT_EQ(status, 4) << out;
    EXPECT_NE(out.find("TM01"), std::string::npos) << out;
  }
}

// --json prints one document a JSON parser reads, with the same values.
TEST(TevoClientTool, JsonOutputParses) {
  tevo::testing::TempPrefix prefix;
  int status = 0;
  tevo::testing::RunCommand("command -v python3 >/dev/null", status);
  if (status != 0) GTEST_SKIP() << "python3 is not installed";
  FakeGateway gate([](FakeConnection& c) {
    tevo::testing::StandardLogin(c, "secret");
    Request r;
    c.Read(r);
    c.SendReply("E7", &r, "0000", "2.01.00 2");
  });
  const std::string parse =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"gateway version\"] + \"|\" + d[\"network type\"])'";
  const std::string out = tevo::testing::RunCommand(
      "TEVO_PASSWORD=secret " + Quote(kTool) + " " + PortArgs(gate) + " --json --user oper01 gate-info </dev/null | " + parse,
      status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "2.01.00|2\n");
}

}  // namespace
