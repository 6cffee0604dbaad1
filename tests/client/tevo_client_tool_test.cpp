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

// The tool is run as a real program from the build's binary folder, not linked into the test.
const std::string kTool = std::string(TEVO_BIN_DIR) + "/tevo-client";

// env and args are pasted into the shell line unquoted, so a caller can pass several words or a
// prefix such as "env -u NAME", but must do any quoting itself. Both output streams end up in the
// result. Input comes from /dev/null, so a tool that tries to read a password meets the end of
// input and does not hang.
std::string RunTool(const std::string& env, const std::string& args, int& status) {
  return tevo::testing::RunCommand(env + " " + Quote(kTool) + " " + args + " 2>&1 </dev/null", status);
}

// The gateway picks its port at run time, so the arguments are built from the live object.
std::string PortArgs(const FakeGateway& gate) { return "--host 127.0.0.1 --port " + std::to_string(gate.port()); }

// One reply string, "2.01.00 2", must come out as two labelled lines: the version and the network
// type.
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

// A wrong password reaches the gateway and ends in status 3. The password rules below it end in
// status 2 and name no gateway, because they are settled before a connection is made.
TEST(TevoClientTool, FailuresAndPasswordRules) {
  tevo::testing::TempPrefix prefix;
  FakeGateway gate([](FakeConnection& c) {
    if (!c.Login("secret")) c.Close();
  });
  int status = 0;
  std::string out = RunTool("TEVO_PASSWORD=wrong", PortArgs(gate) + " --user oper01 login", status);
  EXPECT_EQ(status, 3) << out;  // a failed login
  EXPECT_NE(out.find("login failed"), std::string::npos) << out;
  // The script is finished with here; none of the calls that follow use this gateway.
  gate.Join();

  // The password is correct, but giving it as an argument is refused whatever its value.
  out = RunTool("", "--user oper01 --password secret login", status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("not taken from the command line"), std::string::npos) << out;
  // Removes a TEVO_PASSWORD inherited from the shell that runs the tests. With the variable gone
  // and the input empty, the tool has no source for a password.
  out = RunTool("env -u TEVO_PASSWORD", "--user oper01 login", status);
  EXPECT_EQ(status, 2) << out;
  out = RunTool("", "--help", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("never taken from the command line"), std::string::npos) << out;
}

// Bad arguments are refused with status 2 and the verb's usage line before any login: the
// ports below have no listener, so a login attempt would end in status 3 instead (the
// cases of status 3 show that good arguments do get that far).
TEST(TevoClientTool, UsageErrorsBeforeAnyLogin) {
  tevo::testing::TempPrefix prefix;
  // The fast port is closed as well, because fast-get does its own logon and must fail in the same
  // way as the others.
  const std::string closed = "--host 127.0.0.1 --port 1 --fast-port 1";
  // One row is one run of the tool. Rows leave out the trailing fields they do not need, and the
  // defaults then mean no extra variables and empty input.
  struct Case {
    const char* args;
    int status;
    // Null skips the check of the usage line, for status 3 and for errors that belong to no single
    // verb.
    const char* usage;           // the usage line shown with status 2
    const char* env = "";        // more variables
    const char* input = "";      // standard input
  };
  const Case cases[] = {
      {"trans-ids 0 SVC 01", 2, "trans-ids COUNT SERVICE TYPE"},
      {"trans-ids 10000 SVC 01", 2, "trans-ids COUNT"},
      {"trans-ids abc SVC 01", 2, "trans-ids COUNT"},
      {"trans-ids 12x SVC 01", 2, "trans-ids COUNT"},
      {"trans-ids 5 SVC", 2, "trans-ids COUNT"},
      {"reset 1234", 2, "reset SESSIONID"},
      {"login extra", 2, "login"},
      {"request", 2, "request --service"},
      {"nosuch", 2, nullptr},
      {"--port 70000 login", 2, nullptr},
      {"--wait x login", 2, nullptr},
      // Administration verbs.
      {"groups extra", 2, "groups"},
      {"group-add GRPA", 2, "group-add CODE NAME"},
      {"group-add GRPA NAME", 2, "group-add CODE NAME"},  // no new password
      {"group-add GRPA NAME --new-password-stdin", 2, "group-add CODE NAME"},
      {"group-del", 2, "group-del CODE"},
      {"group-rights A B", 2, "group-rights CODE"},
      {"group-grant A B C", 2, "group-grant CODE DOMAIN NAME TYPE"},
      {"group-revoke A B C D E", 2, "group-revoke CODE DOMAIN NAME TYPE"},
      {"operators A B", 2, "operators [GROUP]"},
      {"operator-add OP1", 2, "operator-add CODE NAME"},
      {"operator-del", 2, "operator-del CODE"},
      {"operator-rights", 2, "operator-rights CODE"},
      {"grant A B C", 2, "grant CODE DOMAIN NAME TYPE"},
      {"revoke A", 2, "revoke CODE DOMAIN NAME TYPE"},
      {"passwd", 2, "passwd"},                          // no old and new password
      {"passwd", 2, "passwd", "", "old-only\n"},
      {"passwd extra", 2, "passwd", "", "a\nb\n"},
      {"change-pin", 2, "change-pin"},
      {"operator-del \xF0\x9F\x98\x80", 2, "operator-del CODE", "LC_ALL=C.UTF-8"},  // not in GBK
      {"group-add G N --unit \xF0\x9F\x98\x80", 2, "group-add CODE NAME", "LC_ALL=C.UTF-8 TEVO_NEW_PASSWORD=x"},
      // File verbs, tunnel and fast-get.
      {"ls", 2, "ls AREA [DIR]"},
      {"ls 9", 2, "ls AREA [DIR]"},
      {"ls NOSUCH_AREA", 2, "ls AREA [DIR]"},
      {"get 2", 2, "get AREA REMOTE [LOCAL]"},
      {"get 2 Report\\\\", 2, "get AREA REMOTE [LOCAL]"},  // no local name in it
      {"put 2 local.txt", 2, "put AREA LOCAL REMOTE"},
      {"mv 2 old", 2, "mv AREA OLD NEW"},
      {"rm 2", 2, "rm AREA REMOTE"},
      {"versions x", 2, "versions"},
      {"sync x", 2, "sync"},
      {"tunnel", 2, "tunnel --listen PORT"},
      {"tunnel --listen 5000 extra", 2, "tunnel --listen PORT"},
      {"fast-get KEY", 2, "fast-get KEY LOCAL"},
      // Good arguments: the login (or the fast logon) is tried and fails.
      {"trans-ids 9999 SVC 01", 3, nullptr},
      {"login", 3, nullptr},
      {"groups", 3, nullptr},
      {"group-add GRPA NAME", 3, nullptr, "TEVO_NEW_PASSWORD=x"},
      {"group-add GRPA NAME --new-password-stdin", 3, nullptr, "", "newpw\n"},
      {"passwd", 3, nullptr, "", "old\nnew\n"},
      {"ls FTP_A_BULLET Report", 3, nullptr},
      {"get 2 Report\\\\a.txt", 3, nullptr},
      {"tunnel --listen 5000", 3, nullptr},
      {"fast-get KEY local.bin", 3, nullptr},
  };
  for (const Case& c : cases) {
    int status = 0;
    // env first drops an inherited TEVO_NEW_PASSWORD and then applies the row's own variables, so
    // a row that sets it keeps its value. TEVO_PASSWORD is always present; otherwise a missing
    // login password could cause the status 2 meant for bad arguments. printf %s passes the input
    // on unchanged, and the status is that of the tool, which stands last in the pipe.
    const std::string out = tevo::testing::RunCommand(
        "printf %s " + Quote(c.input) + " | env -u TEVO_NEW_PASSWORD TEVO_PASSWORD=secret " + c.env + " " +
            Quote(kTool) + " " + closed + " --user oper01 " + c.args + " 2>&1",
        status);
    EXPECT_EQ(status, c.status) << c.args << "\n" << out;
    // The line is searched for anywhere in the output, as an error message may come before it.
    // Some rows give only the start of the usage text.
    if (c.usage != nullptr) {
      EXPECT_NE(out.find(std::string("usage: tevo-client [options] ") + c.usage), std::string::npos) << c.args << "\n" << out;
    }
  }
  int status = 0;
  // Works without a user, a password or a gateway.
  const std::string version = RunTool("", "--version", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(version.rfind("tevo-client ", 0), 0u) << version;
}

// A refused request is status 1, a reply that never comes status 4 (TM01).
TEST(TevoClientTool, RefusedAndTimedOutRequests) {
  // The two blocks differ only in the answer to the request: a reply with the code E001 gives
  // status 1, silence gives status 4. In both the login itself succeeds, which keeps them apart
  // from status 3.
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
      // This read also keeps the connection open from the gateway's side, so the client meets a
      // timeout and not a closed connection.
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
  // The output is judged by a real parser and not by text search, so broken quoting or stray text
  // around the document makes the test fail.
  tevo::testing::TempPrefix prefix;
  int status = 0;
  tevo::testing::RunCommand("command -v python3 >/dev/null", status);
  // Leaves the test at this point, before a gateway is started that no client would connect to.
  if (status != 0) GTEST_SKIP() << "python3 is not installed";
  FakeGateway gate([](FakeConnection& c) {
    tevo::testing::StandardLogin(c, "secret");
    Request r;
    c.Read(r);
    c.SendReply("E7", &r, "0000", "2.01.00 2");
  });
  const std::string parse =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"gateway version\"] + \"|\" + d[\"network type\"])'";
  // Error output is not merged here, since it would mix with the JSON. The status is the parser's,
  // the last command in the pipe.
  const std::string out = tevo::testing::RunCommand(
      "TEVO_PASSWORD=secret " + Quote(kTool) + " " + PortArgs(gate) + " --json --user oper01 gate-info </dev/null | " + parse,
      status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "2.01.00|2\n");
}

}  // namespace
