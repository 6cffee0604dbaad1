// The login check of a new connection, over a socket pair: the protocol test client on one
// end, CheckClientPassword on the other, with record tables made in memory.
#include "gateway/service/login_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <future>
#include <string>

#include "tests/gateway/service/test_prefix.h"
#include "tests/integration/test_client.h"

namespace tevo::gateway {
namespace {
using testing::Pad;

// Drives complete logins through a real socket pair and compares what the gateway's side concluded
// with what each case expects. The fixture fills the user, group and right tables once per test.
// Run then builds a new session on those tables, lets the check work on a second thread while the
// client sends from the test thread, and gathers the result in an Outcome. On success an
// enciphered reply goes back, and the client's ability to read it stands as proof that both sides
// derived the same key.
template <std::size_t N>
void Set(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

class LoginCheckTest : public ::testing::Test {
 protected:
  // BOTH is an operator code and a group code with different passwords, so the password given
  // decides which login it becomes. GROUP01 is a group only. The three rights cover an exact
  // domain, the *ALL domain and a right whose kind is not 'S'.
  LoginCheckTest() {
    AddOperator("OPER01", "GROUP01", "operpass");
    AddOperator("BOTH", "GROUP01", "operpass");
    AddGroup("BOTH", "leaderpw");
    AddGroup("GROUP01", "leaderpw");
    AddRight("OPER01", "SVCDOM", "SVCNAME", 'S');
    AddRight("OPER01", "*ALL", "ANYNAME", 'S');
    AddRight("OPER01", "SVCDOM", "PLAINRT", '0');
  }
  void AddOperator(const std::string& code, const std::string& group, const std::string& pw) {
    store::USER_TABLE u{};
    Set(u.OperatorId, code);
    // The operator's group is kept in UserId; it is the value a successful operator login is
    // expected to leave in the session's GroupId.
    Set(u.UserId, group);
    // The table holds the digest of the password padded to 8 characters, made with the test
    // client's own digest function, and not the clear text.
    Set(u.Password, testing::ClientHexDigest(Pad(pw, 8)));
    tables_.records.users.AddHead(u);
  }
  void AddGroup(const std::string& code, const std::string& pw) {
    store::GROUPTABLE g{};
    Set(g.GroupId, code);
    Set(g.Password, testing::ClientHexDigest(Pad(pw, 8)));
    tables_.records.groups.AddHead(g);
  }
  void AddRight(const std::string& oper, const std::string& domain, const std::string& name, char kind) {
    store::USERRIGHTTABLE r{};
    Set(r.OperatorId, oper);
    // Domain and name are stored blank-padded to 16, the same width in which the session's
    // serviceDomain is expected later.
    Set(r.ServiceDomain, Pad(domain, 16));
    Set(r.ServiceName, Pad(name, 16));
    Set(r.ServiceType, "**");
    r.RightKind = kind;
    tables_.records.userRights.AddHead(r);
  }

  struct Outcome {
    int result = 0;
    std::string err;
    // Starts at -1 so that an Outcome that was never filled in is not mistaken for a recognised
    // kind.
    int kind = -1;
    std::string user, group, domain, product;
    bool keyMatches = false;
  };
  // One login: the client's side sends; the gateway's side checks and, on success, sends
  // a login reply the client must be able to decipher.
  Outcome Run(int presetKind, const std::string& user, const std::string& pw, const std::string& type = "E0",
              const std::string& domain = "", const std::string& name = "") {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    testing::TestClient client(fds[1]);
    GateSession s;
    s.sock = platform::net::Socket(fds[0]);
    s.kind = presetKind;
    s.tables = &tables_;
    Set(s.siteCode, "SITE0001");
    Set(s.adminPassword, "ADMINPW1");
    auto gate = std::async(std::launch::async, [&] {
      Outcome o;
      char err[kLoginErrorCap] = {};
      o.result = CheckClientPassword(s, err);
      o.err = err;
      o.kind = s.kind;
      o.user = s.UserId;
      o.group = s.GroupId;
      o.domain = s.serviceDomain;
      o.product = s.productId;
      if (o.result == 1) {
        protocol::LoginReply reply{};
        reply.Status = 'S';
        SendLoginPacket(s, protocol::msgtype::kLoginReply, reply);
      }
      s.sock.Close();
      return o;
    });
    EXPECT_TRUE(client.SendLogin(user, pw, type, "PRODUCT1", "1.00.00", domain, name));
    Outcome o = gate.get();
    if (o.result == 1) {
      auto p = client.Receive(std::chrono::seconds(10));
      o.keyMatches = p.has_value() && p->type() == "E1" && p->loginReply().Status == 'S';
    }
    return o;
  }

  // Declared before the tables, so the temporary prefix is in place while they are built and goes
  // only after them.
  testing::TestPrefix prefix_;
  GateTables tables_;
};

// An operator preset can end as three kinds: BOTH with "leaderpw" becomes the leader of group
// BOTH, type E8 with a matching right becomes a service program, and the rest stay operators. An
// administrator login leaves the group empty.
TEST_F(LoginCheckTest, EachKindIsRecognisedAndBothSidesHoldTheSameKey) {
  struct Case {
    const char* name;
    int preset;
    std::string user, pw, type, domain, serviceName;
    int kind;
    std::string group;
  };
  const Case cases[] = {
      {"operator", kKindOperator, "OPER01", "operpass", "E0", "", "", kKindOperator, "GROUP01"},
      {"operator, lower case code", kKindOperator, "oper01", "operpass", "E0", "", "", kKindOperator, "GROUP01"},
      {"group and operator code: the leader", kKindOperator, "BOTH", "leaderpw", "E0", "", "", kKindGroupLeader,
       "BOTH"},
      {"service program", kKindOperator, "OPER01", "operpass", "E8", "SVCDOM", "SVCNAME", kKindServiceProgram,
       "GROUP01"},
      {"service program under a *ALL right", kKindOperator, "OPER01", "operpass", "E8", "OTHERDOM", "ANYNAME",
       kKindServiceProgram, "GROUP01"},
      {"administrator in lower case", kKindAdministrator, "site0001", "ADMINPW1", "E0", "", "", kKindAdministrator,
       ""},
      {"password longer than 8: its first 8 count", kKindAdministrator, "SITE0001", "ADMINPW1-and-more", "E0", "",
       "", kKindAdministrator, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.preset, c.user, c.pw, c.type, c.domain, c.serviceName);
    ASSERT_EQ(o.result, 1) << c.name << ": " << o.err;
    EXPECT_EQ(o.kind, c.kind) << c.name;
    EXPECT_EQ(o.group, c.group) << c.name;
    EXPECT_TRUE(o.keyMatches) << c.name;
    EXPECT_EQ(o.product, "PRODUCT1") << c.name;  // after domain and name for E8
    if (c.kind == kKindServiceProgram) {
      // The session keeps the domain the client asked for, not the one in the right: under the
      // *ALL right it is "OTHERDOM" padded to 16.
      EXPECT_EQ(o.domain, Pad(c.domain, 16)) << c.name;
    }
  }
}

// Each row breaks one condition and leaves the others in order; "OPER01" with "ADMINPW1", for
// example, has the right administrator password but not the site code. Two rows are refused with
// no text at all, so a caller must go by the result and not by whether err is filled.
TEST_F(LoginCheckTest, RefusalsGiveTheirTexts) {
  struct Case {
    const char* name;
    int preset;
    std::string user, pw, type, domain, serviceName, err;
  };
  const Case cases[] = {
      {"wrong operator password", kKindOperator, "OPER01", "wrong", "E0", "", "", "用户口令不正确!"},
      {"unknown operator", kKindOperator, "NOBODY", "x", "E0", "", "", "用户代码: NOBODY 不存在"},
      {"wrong leader password: no text", kKindOperator, "GROUP01", "wrong", "E0", "", "", ""},
      {"leader with E8", kKindOperator, "GROUP01", "leaderpw", "E8", "SVCDOM", "SVCNAME", "无效的MSGTYPE!"},
      {"service right flag not S", kKindOperator, "OPER01", "operpass", "E8", "SVCDOM", "PLAINRT", "无权注册服务!"},
      {"operator with another E type", kKindOperator, "OPER01", "operpass", "E6", "", "", ""},
      {"administrator password", kKindAdministrator, "SITE0001", "ADMINPW2", "E0", "", "", "网关管理员密码无效!"},
      {"administrator under another code", kKindAdministrator, "OPER01", "ADMINPW1", "E0", "", "",
       "网关管理员必须是和网点代码一致!"},
      {"administrator with E8", kKindAdministrator, "SITE0001", "ADMINPW1", "E8", "", "", "无效的MSGTYPE!"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.preset, c.user, c.pw, c.type, c.domain, c.serviceName);
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace tevo::gateway
