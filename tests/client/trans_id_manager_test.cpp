// The session's list of transaction ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tobrin/trans_id_manager.h"

namespace tevo::client {
namespace {

// Checks a list of transaction ids that belongs to one key of server, service and function. Add
// appends under that key and Next takes the oldest id back, so each test drives the list through
// these two and then looks at the public counters. The tests depend on the return codes: 1 for an
// id, -1 for another key, -2 for an empty list and -3 for an entry or buffer that cannot be used.
// Each test gets a fresh manager from the fixture.
class TransIdTest : public ::testing::Test {
 protected:
  void Add(const char* id, const char* service = "FTP_A_BULLET") {
    ids_.AddTransId("HALVIK", service, "06", id);
  }
  int Next(std::string& out, const char* service = "FTP_A_BULLET") {
    char buf[17];
    // The filler makes the terminator count: 16 id characters have to be followed by a null in the
    // 17th place, or the text would not compare equal.
    std::memset(buf, 'z', sizeof buf);
    const int r = ids_.GetNextTransId("HALVIK", service, "06", buf);
    out = r == 1 ? std::string(buf) : std::string();
    return r;
  }

  CTransIdManager ids_;
};

TEST_F(TransIdTest, OldestFirstThenEmpty) {
  EXPECT_EQ(ids_.GetSecurityType(), '0');
  std::string id;
  // The empty key matches the key of a new manager, so the answer is -2 and not -1; the empty list
  // is reported before the null buffer matters.
  EXPECT_EQ(ids_.GetNextTransId("", "", "", nullptr), -2);  // empty key, empty list
  Add("0000000000000001");
  Add("0000000000000002");
  Add("00000000000000031234");  // only its first 16 characters
  EXPECT_EQ(ids_.m_nAdded, 3);
  EXPECT_EQ(Next(id), 1);
  EXPECT_EQ(id, "0000000000000001");
  EXPECT_EQ(Next(id), 1);
  EXPECT_EQ(id, "0000000000000002");
  EXPECT_EQ(Next(id), 1);
  EXPECT_EQ(id, "0000000000000003");
  EXPECT_EQ(Next(id), -2);
  EXPECT_EQ(ids_.m_nAdded, 3);  // taking ids does not lower the count of added ones
}

TEST_F(TransIdTest, OtherKeyIsRefusedOrEmptiesTheList) {
  Add("0000000000000001");
  Add("0000000000000002");
  ids_.m_nBatchSize = 10;
  ids_.SetSecurityType('1');
  std::string id;
  EXPECT_EQ(Next(id, "FTP_B_QS"), -1);
  EXPECT_EQ(ids_.m_IdList.size(), 2u);
  char buf[17];
  EXPECT_EQ(ids_.GetNextTransId("HALVIK", "FTP_A_BULLET", "07", buf), -1);
  EXPECT_EQ(ids_.GetNextTransId("OTHER", "FTP_A_BULLET", "06", buf), -1);

  // Adding under a different key starts a new list: the two older ids go, the count restarts at 1
  // and the batch size falls from 10 to 0.
  Add("0000000000000009", "FTP_B_QS");
  EXPECT_EQ(ids_.m_IdList.size(), 1u);
  EXPECT_EQ(ids_.m_nAdded, 1);
  EXPECT_EQ(ids_.m_nBatchSize, 0);
  EXPECT_EQ(ids_.m_strService, "FTP_B_QS");
  EXPECT_EQ(ids_.GetSecurityType(), '1');  // the security type stays
  EXPECT_EQ(Next(id), -1);
  EXPECT_EQ(Next(id, "FTP_B_QS"), 1);
  EXPECT_EQ(id, "0000000000000009");
}

TEST_F(TransIdTest, BrokenEntriesAreReportedAndDropped) {
  // The short id and the null one still take a place in the list. Each costs one call that returns
  // -3 and removes it, so the third call reaches the good id.
  Add("short");
  ids_.AddTransId("HALVIK", "FTP_A_BULLET", "06", nullptr);
  Add("0000000000000005");
  std::string id;
  EXPECT_EQ(Next(id), -3);
  EXPECT_EQ(Next(id), -3);
  EXPECT_EQ(Next(id), 1);
  EXPECT_EQ(id, "0000000000000005");
  Add("0000000000000006");
  EXPECT_EQ(ids_.GetNextTransId("HALVIK", "FTP_A_BULLET", "06", nullptr), -3);
  EXPECT_EQ(ids_.m_IdList.size(), 1u);  // nowhere to put it: it stays
}

TEST_F(TransIdTest, ClearingAndBatchSize) {
  ids_.m_nBatchSize = 10;
  Add("0000000000000001");  // a new key: the list is cleared first, batch size too
  EXPECT_EQ(ids_.m_nBatchSize, 0);
  ids_.m_nBatchSize = 10;
  Add("0000000000000002");
  Add("0000000000000003");
  // Batch size 10 less the 3 ids added leaves 7.
  EXPECT_EQ(ids_.BatchRequestSize(), 7);
  ids_.m_nBatchSize = 0;
  EXPECT_EQ(ids_.BatchRequestSize(), 1);
  // The result does not fall below 1: 10 - 10 = 0 and 10 - 12 = -2 both give 1.
  ids_.m_nBatchSize = 10;
  ids_.m_nAdded = 10;
  EXPECT_EQ(ids_.BatchRequestSize(), 1);
  ids_.m_nAdded = 12;
  EXPECT_EQ(ids_.BatchRequestSize(), 1);

  ids_.SetSecurityType('2');
  ids_.RemoveAllTransId();
  EXPECT_TRUE(ids_.m_IdList.empty());
  EXPECT_EQ(ids_.m_nAdded, 0);
  EXPECT_EQ(ids_.m_nBatchSize, 0);
  EXPECT_EQ(ids_.m_strServer, "");
  EXPECT_EQ(ids_.m_strService, "");
  EXPECT_EQ(ids_.m_strFunction, "");
  EXPECT_EQ(ids_.GetSecurityType(), '2');
  EXPECT_EQ(ids_.BatchRequestSize(), 1);
  std::string id;
  EXPECT_EQ(Next(id), -1);  // the key is empty now
}

}  // namespace
}  // namespace tevo::client
