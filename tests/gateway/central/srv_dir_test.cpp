// "srvdir.conf" read into the login-service list and the route list.

#include "gateway/central/srv_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/gateway/service/test_prefix.h"

namespace {

using tevo::gateway::LoadSrvDir;
using tevo::gateway::LoginServiceEntry;
using tevo::gateway::LoginServiceList;
using tevo::gateway::ServiceList;
using tevo::gateway::ServiceRouteEntry;

// Both lists live as long as the fixture, so a second LoadSrvDir within a test meets the entries
// of the first. prefix_ must stay declared before path_, whose initializer calls prefix_.dir().
class SrvDirTest : public ::testing::Test {
 protected:
  // The lists hold their entries; their owner releases them.
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed ASSERT has ended the test body, so the entries
    // are released on that path too.
    services_.RemoveAll(tevo::gateway::kReleaseRecords);
    logins_.RemoveAll(tevo::gateway::kReleaseRecords);
  }
  // Binary mode keeps the \r\n line ends exactly as given. The temporary stream closes at the end
  // of the statement, so the text is in the file before LoadSrvDir opens it.
  void Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  tevo::gateway::testing::TestPrefix prefix_;
  std::string path_ = prefix_.dir() + "/srvdir.conf";
  ServiceList services_;
  LoginServiceList logins_;
};

TEST_F(SrvDirTest, EntriesAreFormattedAndHeldInReverseOrder) {
  Write(
      "[loginservice]\r\nNUMBER=2\r\n"
      "[loginservice_1]\r\nserverid=HALVIK0001   \r\npdtid=ZUDE0001\r\n"
      "[loginservice_2]\r\nserverid=HALVIK0002\r\npdtid=AB\r\n"
      "[service]\r\nNUMBER=2\r\n"
      "[service_1]\r\ndomain=HALVIK\r\nname=TEVO_MANAGER\r\ntype=10\r\nserverid=HALVIK0001\r\n"
      "rltiontype=1abc\r\nservtype=2\r\n"
      "[service_2]\r\ndomain=D2\r\nname=N2\r\ntype=5\r\nserverid=S2\r\n");
  ASSERT_EQ(LoadSrvDir(path_.c_str(), &services_, &logins_), 1);

  ASSERT_EQ(logins_.GetCount(), 2);
  const LoginServiceEntry* first = logins_.GetHead();  // section 2 comes first
  EXPECT_STREQ(first->serverId, "HALVIK0002");
  // Short text is padded with blanks to the width of its field: "AB" gets six to fill eight
  // characters.
  EXPECT_STREQ(first->pdtId, "AB      ");
  const LoginServiceEntry* second = logins_.GetAt(logins_.FindIndex(1));
  EXPECT_STREQ(second->serverId, "HALVIK0001");  // trailing blanks removed, then "%-10s"
  EXPECT_STREQ(second->pdtId, "ZUDE0001");

  ASSERT_EQ(services_.GetCount(), 2);
  const ServiceRouteEntry* s2 = services_.GetHead();
  // The domain and name fields are 16 characters wide, so "D2" is followed by 14 blanks and
  // "TEVO_MANAGER" by four.
  EXPECT_STREQ(s2->ServiceDomain, "D2              ");
  EXPECT_STREQ(s2->ServiceType, "5 ");
  EXPECT_STREQ(s2->serverId, "S2        ");
  // service_2 has no rltiontype line. The one-character field then holds a zero byte, not the
  // blank used to pad text.
  EXPECT_EQ(s2->relationType, '\0');
  const ServiceRouteEntry* s1 = services_.GetAt(services_.FindIndex(1));
  EXPECT_STREQ(s1->ServiceName, "TEVO_MANAGER    ");
  // Only the first character of "1abc" is kept.
  EXPECT_EQ(s1->relationType, '1');
  EXPECT_EQ(s1->serverType, '2');
}

TEST_F(SrvDirTest, OverlongValuesAreCutToTheirField) {
  Write("[loginservice]\r\nNUMBER=1\r\n[loginservice_1]\r\nserverid=ABCDEFGHIJKLMNOP\r\n"
        "pdtid=123456789012\r\n[service]\r\nNUMBER=1\r\n[service_1]\r\n"
        "domain=0123456789ABCDEFXYZ\r\ntype=123\r\n");
  ASSERT_EQ(LoadSrvDir(path_.c_str(), &services_, &logins_), 1);
  // 16 characters are cut to ten here, and below 12 to eight, 19 to 16 and three to two.
  // EXPECT_STREQ also needs the terminator right after the last character kept.
  EXPECT_STREQ(logins_.GetHead()->serverId, "ABCDEFGHIJ");
  EXPECT_STREQ(logins_.GetHead()->pdtId, "12345678");
  EXPECT_STREQ(services_.GetHead()->ServiceDomain, "0123456789ABCDEF");
  EXPECT_STREQ(services_.GetHead()->ServiceType, "12");
}

TEST_F(SrvDirTest, ReloadReplacesTheOldEntriesAndAMissingFileEmptiesBoth) {
  // Only sections the file holds become entries, whatever NUMBER claims.
  Write("[loginservice]\r\nNUMBER=1\r\n[loginservice_1]\r\npdtid=P1\r\n"
        "[service]\r\nNUMBER=2000000000\r\n[service_2]\r\nserverid=S2\r\n[service_7]\r\nserverid=S7\r\n");
  ASSERT_EQ(LoadSrvDir(path_.c_str(), &services_, &logins_), 1);
  EXPECT_EQ(logins_.GetCount(), 1);
  // Sections 2 and 7 give two entries despite the gap between them, and the later one is at the
  // head.
  ASSERT_EQ(services_.GetCount(), 2);
  EXPECT_STREQ(services_.GetHead()->serverId, "S7        ");

  const std::string missing = prefix_.dir() + "/none.conf";
  // A file that can't be found still yields 1, so callers can't tell it from an empty
  // configuration by the result.
  ASSERT_EQ(LoadSrvDir(missing.c_str(), &services_, &logins_), 1);
  EXPECT_EQ(logins_.GetCount(), 0);
  EXPECT_EQ(services_.GetCount(), 0);
}

TEST_F(SrvDirTest, MissingArgumentsAreRefused) {
  // Nothing was written to path_, but a missing file alone would give 1, so each 0 here comes from
  // the null argument.
  EXPECT_EQ(LoadSrvDir(nullptr, &services_, &logins_), 0);
  EXPECT_EQ(LoadSrvDir(path_.c_str(), nullptr, &logins_), 0);
  EXPECT_EQ(LoadSrvDir(path_.c_str(), &services_, nullptr), 0);
}

}  // namespace
