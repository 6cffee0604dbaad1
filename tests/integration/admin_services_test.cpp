// Site administration through the client library (tevo-client) against the real gateway
// and the simulated central side: groups, operators and their rights, the central side
// refusing a change, business-hall rights relayed, and the sessions of a deleted user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/session_site.h"
#include "tests/support/json_query.h"

namespace tevo::gateway::testing {
namespace {

const std::string kClientBin = kBinDir + "/tevo-client";

// exit stays at -1 unless the client ended by itself, which matches none of the statuses expected
// below: 0 for success, 1 for a refusal, 3 for a failed login.
struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

// The business hall's rights: HALVIK/YYTSVC/01 of kind 0.
std::string WriteYytRights(SessionSite& site) {
  // Handed to SessionSite as a callback that prepares the site's files; an empty string reports
  // success and any other text is the error.
  const auto file = site.prefix().driveC() / "Tevo2000" / "Public" / "Config" / "yytqx.conf";
  std::ofstream out(file, std::ios::binary);
  out << "[yytqx]\r\nNUMBER=1\r\n[yytqx_1]\r\ndomain=HALVIK\r\nname=YYTSVC\r\ntype=01\r\ncs=0\r\ndesc=hall\r\n";
  return out ? "" : "cannot write yytqx.conf";
}

// One site serves the whole suite, so what a test changes is seen by the next. Each test therefore
// works in a group of its own, GRPA to GRPD or GRPJ, and deletes it at the end. GROUP01 and OPER01
// belong to the site and must survive every test.
class AdminServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new SessionSite(WriteYytRights); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kClientBin)) << kClientBin << " is missing";
    // A site that failed to start is reported here and not in SetUpTestSuite; the fatal assertion
    // keeps the test body from running against it.
    ASSERT_TRUE(site_->ok()) << site_->error();
  }

  // tevo-client as user with the password (and any further lines) on standard input.
  Outcome Client(const std::string& user, const std::string& input, bool admin, std::vector<std::string> args,
                 const std::string& newPassword = "") {
    // Connection and login options come first and the command with its own arguments last.
    std::vector<std::string> all{"--host", "127.0.0.1", "--port", std::to_string(site_->site().gatePort()), "--user",
                                 user, "--password-stdin"};
    if (admin) all.push_back("--admin");
    if (!newPassword.empty()) all.push_back("--new-password-stdin");
    all.insert(all.end(), args.begin(), args.end());
    // The order of lines must match the order in which the client reads them: the login password,
    // any further lines from input, then the new password. For group-add, that is the
    // administrator's password followed by the new leader's.
    std::string stdinText = input + "\n";
    if (!newPassword.empty()) stdinText += newPassword + "\n";
    Program p(kClientBin, all, site_->site().OutDir("tevo-client"), stdinText);
    Outcome o;
    // A client that hangs is killed after 60 seconds and given 5 more to be collected, so one
    // stuck call fails its test without blocking the suite.
    if (!p.started() || !p.Wait(std::chrono::seconds(60))) {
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
  Outcome Admin(std::vector<std::string> args, const std::string& newPassword = "") {
    return Client("site0001", "PASSWORD", true, std::move(args), newPassword);
  }
  // A business request TEVO_MANAGER "00": the reply code the client saw ("" when none).
  std::string BusinessCode(const std::string& user, const std::string& password) {
    const auto file = site_->site().OutDir("request") / "user00.bin";
    // The request body is 8 + 8 + 9 + 1 = 26 bytes. The temporary stream closes at the end of the
    // statement, so the file is complete before the client reads it.
    std::ofstream(file, std::ios::binary) << "SITE0001" << std::string(8, ' ') << std::string(9, ' ') << ' ';
    const Outcome o = Client(user, password, false, {"--service", "TEVO_MANAGER", "--type", "00", "request", file.string()});
    const auto at = o.err.find("reply 41 code ");
    // The searched text is 14 characters long, so the code is the 4 characters after it. Without a
    // reply line the client's whole error output is returned, which makes the caller's comparison
    // fail with the cause in view.
    return at == std::string::npos ? o.err : o.err.substr(at + 14, 4);
  }

  static SessionSite* site_;
};

SessionSite* AdminServices::site_ = nullptr;

#define EXPECT_OK(o) EXPECT_EQ((o).exit, 0) << (o).out << (o).err
// The argument is bound to a reference once, so a command passed in runs a single time and both
// checks look at the same outcome. code must be a string literal, since it is joined with the
// parentheses at compile time.
#define EXPECT_REFUSED(o, code)                              \
  do {                                                       \
    const Outcome& r_ = (o);                                 \
    EXPECT_EQ(r_.exit, 1) << r_.out << r_.err;               \
    EXPECT_NE(r_.err.find("(" code ")"), std::string::npos) << r_.err; \
  } while (0)

// The steps build on each other: each command relies on the group, operator, right or password
// left by those before it, so their order cannot be changed freely.
TEST_F(AdminServices, GroupLeaderOperatorAndRightFromStartToEnd) {
  EXPECT_OK(Admin({"group-add", "GRPA", "LEADA"}, "LEADPWA"));
  Outcome o = Admin({"groups"});
  EXPECT_OK(o);
  // The blanks are part of the match: the group column is 8 wide plus a separator. Domain and
  // service columns further down are 16 wide in the same way.
  EXPECT_NE(o.out.find("GRPA     LEADA"), std::string::npos) << o.out;
  // The group must hold a right before its leader can pass it on. The type ** covers the type 00
  // granted to OPA1 below, while OTHERSVC, which the group lacks, is refused.
  EXPECT_OK(Admin({"group-grant", "GRPA", "HALVIK", "TEVO_MANAGER", "**"}));
  EXPECT_NE(Admin({"group-rights", "GRPA"}).out.find("HALVIK           TEVO_MANAGER     ** 0"), std::string::npos);

  // The leader logs in and adds an operator with a right.
  EXPECT_OK(Client("GRPA", "LEADPWA", false, {"operator-add", "OPA1", "NAMEA"}, "OPERPWA"));
  // The leader logs in under the group's name, GRPA; LEADA is just the leader name shown in the
  // list.
  EXPECT_NE(Client("GRPA", "LEADPWA", false, {"operators"}).out.find("OPA1     GRPA     NAMEA"), std::string::npos);
  // The login itself works; it is the request that is refused, because a new operator starts
  // without the right.
  EXPECT_EQ(BusinessCode("OPA1", "OPERPWA"), "E001");
  EXPECT_OK(Client("GRPA", "LEADPWA", false, {"grant", "OPA1", "HALVIK", "TEVO_MANAGER", "00"}));
  EXPECT_EQ(BusinessCode("OPA1", "OPERPWA"), "0000");
  o = Client("OPA1", "OPERPWA", false, {"operator-rights", "OPA1"});
  EXPECT_OK(o);
  EXPECT_NE(o.out.find("HALVIK           TEVO_MANAGER     00 111 0"), std::string::npos) << o.out;

  // Withdrawn: the next request is refused.
  EXPECT_OK(Client("GRPA", "LEADPWA", false, {"revoke", "OPA1", "HALVIK", "TEVO_MANAGER", "00"}));
  EXPECT_EQ(BusinessCode("OPA1", "OPERPWA"), "E001");

  // Own password, then a right the group does not hold.
  EXPECT_OK(Client("OPA1", "OPERPWA\nOPERPWA\nNEWPWA", false, {"passwd"}));
  EXPECT_EQ(Client("OPA1", "OPERPWA", false, {"login"}).exit, 3);  // a failed login
  // Puts the first password back, because the logins further down still use it. The leader's
  // password is restored below for the same reason.
  EXPECT_OK(Client("OPA1", "NEWPWA\nNEWPWA\nOPERPWA", false, {"passwd"}));
  EXPECT_REFUSED(Client("GRPA", "LEADPWA", false, {"grant", "OPA1", "HALVIK", "OTHERSVC", "01"}), "E001");
  // The leader's own password is its group's.
  EXPECT_OK(Client("GRPA", "LEADPWA\nLEADPWA\nLEADPWB", false, {"passwd"}));
  EXPECT_EQ(Client("GRPA", "LEADPWA", false, {"login"}).exit, 3);
  EXPECT_OK(Client("GRPA", "LEADPWB\nLEADPWB\nLEADPWA", false, {"passwd"}));

  // Deleted: its open session is told to end, and it can no longer log in.
  auto open = site_->Login("OPA1", "OPERPWA");
  ASSERT_NE(open, nullptr);
  auto leader = site_->Login("GRPA", "LEADPWA");
  ASSERT_NE(leader, nullptr);
  EXPECT_OK(Client("GRPA", "LEADPWA", false, {"operator-del", "OPA1"}));
  EXPECT_TRUE(open->ClosedWithin(std::chrono::seconds(20)));
  o = Client("OPA1", "OPERPWA", false, {"login"});
  EXPECT_EQ(o.exit, 3) << o.out << o.err;
  EXPECT_OK(Admin({"group-del", "GRPA"}));
  // Deleting the group also ends the session of its leader, which the deletion of the operator had
  // left alone.
  EXPECT_TRUE(leader->ClosedWithin(std::chrono::seconds(20)));
  EXPECT_EQ(Client("GRPA", "LEADPWA", false, {"login"}).exit, 3);
}

// The code tells the reason apart: E001 for a caller without the right, E009 for an unknown group,
// E008 for a name with a blank in it, and E002 for SITE0001, which differs from the
// administrator's login name only in case.
TEST_F(AdminServices, RefusalsByPrincipalAndGroup) {
  EXPECT_REFUSED(Client("OPER01", site_->operatorPassword(), false, {"groups"}), "E001");
  EXPECT_REFUSED(Client("GROUP01", site_->leaderPassword(), false, {"groups"}), "E001");
  EXPECT_REFUSED(Client("GROUP01", site_->leaderPassword(), false, {"group-add", "GRPX", "X"}, "PW"), "E001");
  EXPECT_REFUSED(Client("OPER01", site_->operatorPassword(), false, {"operators"}), "E001");
  // GRPB exists so that a real leader, with rights over its own group, can be shown to have none
  // over GROUP01.
  EXPECT_OK(Admin({"group-add", "GRPB", "LEADB"}, "LEADPWB"));
  // A leader of another group touches OPER01 of GROUP01.
  EXPECT_REFUSED(Client("GRPB", "LEADPWB", false, {"operator-del", "OPER01"}), "E001");
  EXPECT_REFUSED(Client("GRPB", "LEADPWB", false, {"group-rights", "GROUP01"}), "E001");
  EXPECT_REFUSED(Admin({"group-rights", "NOSUCH"}), "E009");
  EXPECT_REFUSED(Admin({"group-add", "GRP B", "X"}, "PW"), "E008");
  EXPECT_REFUSED(Client("GRPB", "LEADPWB", false, {"operator-add", "SITE0001", "X"}, "PW"), "E002");
  EXPECT_OK(Admin({"group-del", "GRPB"}));
}

TEST_F(AdminServices, CentralRefusalChangesNothing) {
  EXPECT_OK(Admin({"group-add", "GRPC", "LEADC"}, "LEADPWC"));
  // count=1 spends the fault on one change, so it cannot leak into later commands or tests. The
  // rfind at position 0 is a test for a reply that begins with ok.
  ASSERT_EQ(site_->Control("fault * user-change-result result=1999 count=1").rfind("ok", 0), 0u);
  const Outcome o = Client("GRPC", "LEADPWC", false, {"operator-add", "OPC1", "N"}, "PW");
  EXPECT_REFUSED(o, "E011");
  EXPECT_NE(o.err.find("1999"), std::string::npos) << o.err;
  // The refusal must also leave no trace in the gateway: an operator stored before the central
  // answer would show up here.
  EXPECT_EQ(Client("GRPC", "LEADPWC", false, {"operators"}).out.find("OPC1"), std::string::npos);
  // Not every non-zero central result is a refusal: with 1920 the same operator-add succeeds,
  // while 1999 stopped it.
  ASSERT_EQ(site_->Control("fault * user-change-result result=1920 count=1").rfind("ok", 0), 0u);
  EXPECT_OK(Client("GRPC", "LEADPWC", false, {"operator-add", "OPC1", "N"}, "PW"));
  // OPC1 is still in the group, so this also shows that a group can be deleted without removing
  // its operators first.
  EXPECT_OK(Admin({"group-del", "GRPC"}));
}

TEST_F(AdminServices, BusinessHallRightIsRelayed) {
  EXPECT_OK(Admin({"group-add", "GRPD", "LEADD"}, "LEADPWD"));
  EXPECT_OK(Admin({"group-grant", "GRPD", "HALVIK", "YYTSVC", "**"}));
  EXPECT_OK(Client("GRPD", "LEADPWD", false, {"operator-add", "OPD1", "N"}, "PW"));
  EXPECT_OK(Client("GRPD", "LEADPWD", false, {"grant", "OPD1", "HALVIK", "YYTSVC", "01"}));
  // Listed from the business hall, not from the gateway's tables.
  Outcome o = Client("GRPD", "LEADPWD", false, {"operator-rights", "OPD1"});
  EXPECT_NE(o.out.find("HALVIK           YYTSVC           01"), std::string::npos) << o.out;
  // The simulator's own log proves that the grant reached the business hall and was not just
  // recorded by the gateway.
  EXPECT_NE(ReadAll(site_->site().simDir() / "halvik.log").find("YYTMGR operation 1 for OPD1"), std::string::npos);
  ASSERT_EQ(site_->Control("fault * yyt-result result=3001 count=1").rfind("ok", 0), 0u);
  o = Client("GRPD", "LEADPWD", false, {"revoke", "OPD1", "HALVIK", "YYTSVC", "01"});
  EXPECT_REFUSED(o, "E001");
  // E001 is also the code for a missing right, so the name of the relayed call in the message is
  // what shows that the hall refused.
  EXPECT_NE(o.err.find("DelYYTRight"), std::string::npos) << o.err;
  // The same command now goes through, since the single fault is used up and the failed attempt
  // left the right in place to be withdrawn.
  EXPECT_OK(Client("GRPD", "LEADPWD", false, {"revoke", "OPD1", "HALVIK", "YYTSVC", "01"}));
  EXPECT_OK(Admin({"group-del", "GRPD"}));
}

// --json lists and records read by a real JSON parser; --no-header leaves out the heading
// line only; a refused request prints nothing on standard output and exits 1.
TEST_F(AdminServices, JsonAndNoHeaderOutput) {
  if (!tevo::testing::HavePython()) GTEST_SKIP() << "python3 is not installed";
  // The expression is Python with the parsed document as d, and the result comes back as Python
  // prints it, hence True and the quoted tuples in the expected values.
  const auto query = [](const Outcome& o, const std::string& expression) {
    const tevo::testing::JsonResult r = tevo::testing::JsonQuery(o.out, expression);
    EXPECT_TRUE(r.ok) << o.out << r.value;
    return r.value;
  };
  Outcome o = Admin({"--json", "group-add", "GRPJ", "LEADJ", "--unit", "UNITJ"}, "LEADPWJ");
  EXPECT_OK(o);
  EXPECT_EQ(query(o, "(d['command'], d['result'])"), "('group-add', 'ok')");
  o = Admin({"--json", "groups"});
  EXPECT_OK(o);
  // Sorting makes the check independent of member order, yet it still fails if a member is added
  // or dropped.
  EXPECT_EQ(query(o, "sorted(d[0].keys())"), "['address', 'group', 'leader', 'unit']");
  // Filtered by group because the administrator's list also holds GROUP01; the leader's operator
  // list further down can be compared whole.
  EXPECT_EQ(query(o, "[(g['leader'], g['unit']) for g in d if g['group'] == 'GRPJ']"), "[('LEADJ', 'UNITJ')]");
  EXPECT_EQ(query(o, "'GROUP01' in [g['group'] for g in d]"), "True");

  EXPECT_OK(Admin({"group-grant", "GRPJ", "HALVIK", "TEVO_MANAGER", "**"}));
  o = Admin({"--json", "group-rights", "GRPJ"});
  EXPECT_OK(o);
  EXPECT_EQ(query(o, "d"), "[{'domain': 'HALVIK', 'service': 'TEVO_MANAGER', 'type': '**', 'kind': '0'}]");
  EXPECT_OK(Client("GRPJ", "LEADPWJ", false, {"operator-add", "OPJ1", "NAMEJ"}, "OPERPWJ"));
  o = Client("GRPJ", "LEADPWJ", false, {"--json", "operators"});
  EXPECT_OK(o);
  EXPECT_EQ(query(o, "[(u['operator'], u['group'], u['name']) for u in d]"), "[('OPJ1', 'GRPJ', 'NAMEJ')]");
  o = Client("GRPJ", "LEADPWJ", false, {"--json", "login"});
  EXPECT_OK(o);
  // kind is a number here but a string in the group's rights above, so the quotes in the expected
  // text matter.
  EXPECT_EQ(query(o, "(d['user'], d['kind'])"), "('GRPJ', 1)");

  o = Client("GRPJ", "LEADPWJ", false, {"operators"});
  EXPECT_OK(o);
  EXPECT_EQ(o.out.rfind("operator group    name", 0), 0u) << o.out;
  const Outcome bare = Client("GRPJ", "LEADPWJ", false, {"--no-header", "operators"});
  EXPECT_OK(bare);
  // Cutting the first output after its first line break leaves the rows alone, so both runs must
  // print identical rows with nothing else removed.
  EXPECT_EQ(bare.out, o.out.substr(o.out.find('\n') + 1));

  // Refused by the gateway: status 1, the reason on standard error, no document.
  o = Client("OPER01", site_->operatorPassword(), false, {"--json", "groups"});
  EXPECT_REFUSED(o, "E001");
  // A script that parses standard output must not receive a partial or error document, so even
  // with --json the reason goes to standard error.
  EXPECT_EQ(o.out, "");
  EXPECT_REFUSED(Admin({"--json", "group-rights", "NOSUCH"}), "E009");
  EXPECT_OK(Admin({"--json", "group-del", "GRPJ"}));
}

}  // namespace
}  // namespace tevo::gateway::testing
