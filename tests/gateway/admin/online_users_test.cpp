/*
 * Checks the list of online sessions that the gateway administrator can request: fixed 70-byte
 * records, padded with spaces and joined without separators. Ask hands OnlineUsers the walk of a
 * FakeSessionList, which shows its records once and then overwrites them, so the service has to
 * copy the fields during the walk. Two tests also pass the reply through BuildAndSplit to compare
 * the sizes in the packet with the data.
 */
#include "gateway/admin/online_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate_info_fixture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

// A session list as the session code keeps it: records in list order, walked under a
// lock. Once the lock is released every session ends and its record is overwritten, so
// a service that kept the views past the walk would send the overwritten fields.
class FakeSessionList {
 public:
  struct Record {
    std::string user, connect, last, addr, port, id;
  };
  std::vector<Record> records;
  // True just while the visitor runs; walks counts how often the service went through the list.
  bool locked = false;
  int walks = 0;

  // The returned function captures this, so the list must outlive it. Nothing is counted or locked
  // until the service calls it.
  SessionListWalk Walk() {
    return [this](const OnlineSessionVisitor& visit) {
      locked = true;
      ++walks;
      for (const Record& r : records) visit({r.user, r.connect, r.last, r.addr, r.port, r.id});
      locked = false;
      // This also uses up the list: a second walk would deliver GONE in the fields, so a test sets
      // up a new list for a further successful request.
      for (Record& r : records) r = Record{"GONE", "GONE", "GONE", "GONE", "GONE", "GONE"};
    };
  }
};

const Principal kAdmin{UserKind::kAdministrator, "S0000001", ""};

ServiceReply Ask(const Principal& who, FakeSessionList& list) {
  return OnlineUsers(who, LocalHead("ONLINE", "01"), {}, list.Walk());
}

TEST(OnlineUsers, OnlyTheAdministratorsOwnSession) {
  FakeSessionList list;
  list.records = {{"S0000001", "尚未登陆", "20261218093005", "127.0.0.1", "40122", "A1B2C3D4"}};
  const ServiceReply r = Ask(kAdmin, list);
  ASSERT_EQ(r.retCode, "0000");
  // The substr calls below need the full length; a short reply should fail here and not throw.
  ASSERT_EQ(r.data.size(), kOnlineRecordLen);
  // The field widths are 8, 14, 14, 20, 5 and 9, which gives the offsets 0, 8, 22, 36, 56 and 61
  // and a total of 70. The text in the connect field is four double-byte characters, 8 bytes, so
  // six spaces fill it to 14.
  const std::string rec = Text(r.data);
  EXPECT_EQ(rec.substr(0, 8), "S0000001");
  EXPECT_EQ(rec.substr(8, 14), "尚未登陆      ");
  EXPECT_EQ(rec.substr(22, 14), "20261218093005");
  EXPECT_EQ(rec.substr(36, 20), "127.0.0.1           ");
  EXPECT_EQ(rec.substr(56, 5), "40122");
  EXPECT_EQ(rec.substr(61, 9), "A1B2C3D4 ");
}

TEST(OnlineUsers, OneRecordPerSessionInListOrder) {
  FakeSessionList list;
  // OP2 stands before GRP1 although it sorts after it and connected later, so sorting by code or
  // by connect time would show.
  list.records = {
      {"OP2", "20261218100000", "20261218101500", "192.168.10.20", "5", "SESS0002"},
      {"GRP1", "20261218090000", "20261218091000", "10.0.0.1", "65535", "SESS0001"},
      {"S0000001", "尚未登陆", "20261218080000", "127.0.0.1", "40001", ""},
  };
  const ServiceReply r = Ask(kAdmin, list);
  ASSERT_EQ(r.data.size(), 3 * kOnlineRecordLen);
  const std::string all = Text(r.data);
  EXPECT_EQ(all.substr(0, kOnlineRecordLen),
            "OP2     2026121810000020261218101500192.168.10.20       5    SESS0002 ");
  EXPECT_EQ(all.substr(kOnlineRecordLen, kOnlineRecordLen),
            "GRP1    202612180900002026121809100010.0.0.1            65535SESS0001 ");
  EXPECT_EQ(all.substr(2 * kOnlineRecordLen, 22), "S0000001尚未登陆      ");
  // The third record has an empty id, which must still take its 9 bytes; otherwise the reply would
  // be shorter than three records.
  EXPECT_EQ(all.substr(2 * kOnlineRecordLen + 61), std::string(9, ' '));
  // One walk means the whole reply comes from a single pass under the lock.
  EXPECT_EQ(list.walks, 1);
  EXPECT_FALSE(list.locked);
}

TEST(OnlineUsers, FieldsLongerThanTheRecordAreCut) {
  FakeSessionList list;
  list.records = {{"USERCODE9", "202612181000001", "202612181015001",
                   "an-address-of-more-than-20", "123456", "SESSIONID10"}};
  const std::string rec = Text(Ask(kAdmin, list).data);
  ASSERT_EQ(rec.size(), kOnlineRecordLen);
  // The fields are cut on the right to their widths, so the six-digit port 123456 becomes 12345.
  // The id fills its 9 bytes, which leaves no space at the end.
  EXPECT_EQ(rec, "USERCODE2026121810000020261218101500an-address-of-more-t12345SESSIONID");
}

TEST(OnlineUsers, AnEmptyListGivesAReplyWithoutData) {
  FakeSessionList list;
  const ServiceReply r = Ask(kAdmin, list);
  EXPECT_EQ(r.retCode, "0000");
  EXPECT_TRUE(r.data.empty());
  const ReplyPacket p = BuildAndSplit(LocalHead("ONLINE", "01"), r);
  EXPECT_EQ(p.msgType, "E7");
  EXPECT_STREQ(p.head.RETCODE, "0000");
  EXPECT_STREQ(p.head.DataSize, "000000000");
  // With no data the packet size is the 128 bytes of the head alone.
  EXPECT_EQ(p.header.PkgSize, 128u);
}

TEST(OnlineUsers, TheAdministratorOnly) {
  FakeSessionList list;
  // A session is present, so the empty data below shows the refusal and not an empty list.
  list.records = {{"OP1", "20261218100000", "20261218101500", "10.0.0.2", "4000", "SESS0003"}};
  for (const Principal& who : {Principal{UserKind::kOperator, "OP1", "GRP1"},
                               Principal{UserKind::kGroupLeader, "GRP1", "GRP1"},
                               Principal{UserKind::kService, "SVC1", ""}}) {
    SCOPED_TRACE(who.userCode);
    const ServiceReply r = Ask(who, list);
    EXPECT_EQ(r.retCode, "E001");
    EXPECT_EQ(r.note, "只有网关管理员才有此权限!");
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_EQ(list.walks, 0);  // a refused principal never sees the list
}

TEST(OnlineUsers, ListReplyPacketCarriesTheRecords) {
  FakeSessionList list;
  list.records = {{"OP1", "20261218100000", "20261218101500", "10.0.0.2", "4000", "SESS0003"},
                  {"OP2", "20261218100001", "20261218101501", "10.0.0.3", "4001", "SESS0004"}};
  const ServiceReply r = Ask(kAdmin, list);
  const ReplyPacket p = BuildAndSplit(LocalHead("ONLINE", "01"), r);
  // Two records of 70 bytes make 140, written as nine digits with leading zeros. PkgSize counts
  // the 128-byte head as well, DataSize does not.
  EXPECT_STREQ(p.head.DataSize, "000000140");
  EXPECT_STREQ(p.head.ServiceName, "ONLINE          ");
  EXPECT_STREQ(p.head.ServiceType, "01");
  EXPECT_EQ(p.header.PkgSize, 128u + 140u);
  EXPECT_EQ(p.data, Text(r.data));
}

}  // namespace
}  // namespace tevo::gateway::admin
