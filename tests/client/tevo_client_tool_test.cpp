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

// Runs the built tevo-client as a child process and judges it by its exit status and printed text.
// A lambda plays the gateway's side of the connection, PortArgs points the client at it, and
// RunTool collects the result. Runs that should end without a gateway are given no port.
const std::string kTool = std::string(TEVO_BIN_DIR) + "/tevo-client";

std::string RunTool(const std::string& env, const std::string& args, int& status) {
  // Standard error is merged into the output so that error messages can be searched too, and the
  // empty standard input leaves a password prompt nothing to wait for. Only the tool path is
  // quoted; env and args reach the shell as written and are split there.
  return tevo::testing::RunCommand(env + " " + Quote(kTool) + " " + args + " 2>&1 </dev/null", status);
}

std::string PortArgs(const FakeGateway& gate) { return "--host 127.0.0.1 --port " + std::to_string(gate.port()); }

TEST(TevoClientTool, GateInformation) {
  tevo::testing::TempPrefix prefix;
  FakeGateway gate([](FakeConnection& c) {
    tevo::testing::StandardLogin(c, "secret");
    Request r;
    c.Read(r);
    // The request is read first because the reply is built from it. The client has to split the
    // body at the space: "2.01.00" is the version and "2" the network type.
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
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("login failed"), std::string::npos) << out;
  gate.Join();

  out = RunTool("", "--user oper01 --password secret login", status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("not taken from the command line"), std::string::npos) << out;
  // Removes a password inherited from the environment of the test run, so the client really has
  // none.
  out = RunTool("env -u TEVO_PASSWORD", "--user oper01 login", status);
  EXPECT_EQ(status, 2) << out;
  out = RunTool("", "--help", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("never taken from the command line"), std::string::npos) << out;
}

}  // namespace
