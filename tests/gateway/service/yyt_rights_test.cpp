// "yytqx.conf": the business-hall rights read at start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gateway/service/yyt_rights.h"
#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway {
namespace {

class YytRights : public ::testing::Test {
 protected:
  // The list owns its entries only through RemoveAll(kReleaseRecords).
  void TearDown() override { list_.RemoveAll(kReleaseRecords); }
  std::string Write(const std::string& text) {
    const std::string path = prefix_.dir() + "/yytqx.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. Opening it also empties the old text, which lets a test rewrite the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  testing::TestPrefix prefix_;
  YytRightList list_;
};

// Entries go in at the head, so section yytqx_2 comes out first. Domains are held at 16 characters
// and types at 2, while "cs" keeps its first character: "2x" gives '2' and an empty value gives
// '\0'.
TEST_F(YytRights, EntriesArePaddedCutAndHeldInReverseOrder) {
  const std::string path = Write(
      "[yytqx]\nNUMBER=2\n"
      "[yytqx_1]\ndomain=HALVIK   \nname=YYT_QUERY\ntype=1\ncs=2x\ndesc=query rights\n"
      "[yytqx_2]\ndomain=AVERYLONGDOMAINNAME1\nname=YYT_ORDER\ntype=10\ncs=\n");
  ASSERT_EQ(LoadYytRights(path.c_str(), &list_), 1);
  ASSERT_EQ(list_.GetCount(), 2);
  const YytRightEntry* head = list_.GetHead();
  EXPECT_STREQ(head->ServiceDomain, "AVERYLONGDOMAINN");  // cut to 16
  EXPECT_STREQ(head->ServiceName, "YYT_ORDER       ");
  EXPECT_STREQ(head->ServiceType, "10");
  EXPECT_EQ(head->RightKind, '\0');
  const YytRightEntry* second = list_.GetAt(list_.FindIndex(1));
  EXPECT_STREQ(second->ServiceDomain, "HALVIK          ");  // trailing blanks removed, then padded
  EXPECT_STREQ(second->ServiceType, "1 ");
  EXPECT_EQ(second->RightKind, '2');
  EXPECT_STREQ(second->Desc, "query rights");
}

TEST_F(YytRights, NoFileOrNoNumberLeavesTheListEmpty) {
  // NUMBER alone decides how many sections are read: with 0 the section yytqx_1 is ignored, and -3
  // counts as none.
  const std::vector<std::string> texts = {"", "[yytqx]\nNUMBER=0\n[yytqx_1]\ndomain=X\n", "[yytqx]\nNUMBER=-3\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // One old entry is loaded first, so a load that left the list untouched would show up as a
    // count of 1.
    const std::string path = Write("[yytqx]\nNUMBER=1\n[yytqx_1]\ndomain=OLD\n");
    ASSERT_EQ(LoadYytRights(path.c_str(), &list_), 1);
    ASSERT_EQ(list_.GetCount(), 1);
    // A reload empties what was there first.
    Write(text);
    EXPECT_EQ(LoadYytRights(path.c_str(), &list_), 1);
    EXPECT_EQ(list_.GetCount(), 0);
  }
  const std::string missing = prefix_.dir() + "/none.conf";
  // A missing file also returns 1, so the result does not tell it from a good load; the count
  // does.
  EXPECT_EQ(LoadYytRights(missing.c_str(), &list_), 1);
  EXPECT_EQ(list_.GetCount(), 0);
}

}  // namespace
}  // namespace tevo::gateway
