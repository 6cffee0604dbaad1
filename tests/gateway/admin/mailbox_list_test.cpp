/*
 * Writes a mailbox.dat, calls MailboxList as a group leader and compares the reply byte for byte.
 * The reply is a plain run of 8-byte entries for the keys 1 to Number, with no separator between
 * them. Body does the writing, the call and the check of the return code, so many tests just
 * supply file text and the expected bytes. The tests for a missing file and for other kinds of
 * principal call the service directly.
 */
#include "gateway/admin/mailbox_list.h"

#include <gtest/gtest.h>

#include <string>

#include "gate_info_fixture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

class MailboxListTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros cannot leave a function that returns a value; a refusal
  // is reported with its note and the test goes on. The loops rely on a new call replacing the
  // file of the previous one.
  std::string Body(std::string_view fileText) {
    site_.WriteFile("Data/mailbox.dat", fileText);
    const ServiceReply r =
        MailboxList(leader_, LocalHead("OPERATOR_MANAGER", "17"), {}, kGatePath);
    EXPECT_EQ(r.retCode, "0000") << r.note;
    return Text(r.data);
  }

  // GoogleTest builds a new fixture object per test, so no mailbox.dat is carried over;
  // NoFileGivesAnEmptyList depends on that.
  GateSite site_;
  const Principal leader_{UserKind::kGroupLeader, "GRP1", "GRP1"};
};

TEST_F(MailboxListTest, EntriesInKeyOrderWithBlanksForMissingKeys) {
  // Key 2 is absent, which must not shift the later entries: the reply is 24 bytes, and the blanks
  // at offset 8 keep BULLETIN at offset 16.
  const std::string body = Body("[MailBox]\r\nNumber=3\r\n1=QSBOX\r\n3=BULLETIN\r\n");
  // The explicit length 8 is needed because a string built from the bare literal would end at the
  // first NUL.
  EXPECT_EQ(body, std::string("QSBOX\0\0\0", 8) + "        " + "BULLETIN");
}

TEST_F(MailboxListTest, NamesArePaddedWithNulBytes) {
  // A present key is padded with NUL, even when its value is empty, while an absent key gives
  // spaces. The last case has 1 + 4 * 2 = 9 bytes; a cut at 8 would split the fourth character, so
  // 7 bytes and one NUL remain.
  struct Case {
    std::string value;
    std::string entry;
  } cases[] = {
      {"MB001", std::string("MB001\0\0\0", 8)},
      {"A", std::string("A\0\0\0\0\0\0\0", 8)},
      {"EXACTLY8", "EXACTLY8"},
      {"LONGERTHAN8", "LONGERTH"},
      {"", std::string(8, '\0')},                       // present but empty
      {"信箱一二", "信箱一二"},                          // four double-byte characters
      {"A信箱一二", std::string("A信箱一\0", 8)},       // no half character at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Body("[MailBox]\r\nNumber=1\r\n1=" + c.value + "\r\n"), c.entry);
  }
}

TEST_F(MailboxListTest, CountFromNumber) {
  // Number alone sets the count: keys beyond it are ignored, and missing keys below it still take
  // an entry.
  struct Case {
    std::string file;
    std::size_t entries;
  } cases[] = {
      {"[MailBox]\r\n1=MB1\r\n2=MB2\r\n", 0},           // no Number: an empty list
      {"[MailBox]\r\nNumber=0\r\n1=MB1\r\n", 0},
      {"[MailBox]\r\nNumber=-4\r\n1=MB1\r\n", 0},
      {"[MailBox]\r\nNumber=2\r\n1=MB1\r\n2=MB2\r\n3=MB3\r\n", 2},
      {"[mailbox]\r\nnumber=2\r\n1=MB1\r\n", 2},          // names match without case
      {"[Other]\r\nNumber=5\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Body(c.file).size(), c.entries * kMailboxNameLen);
  }
}

TEST_F(MailboxListTest, ACountBeyondTheLimitIsCut) {
  const std::string body = Body("[MailBox]\r\nNumber=2000000000\r\n1=MB1\r\n");
  // Must stop the test on a wrong size, since substr throws when its start lies past the end.
  ASSERT_EQ(body.size(), static_cast<std::size_t>(kMailboxListMax) * kMailboxNameLen);
  EXPECT_EQ(body.substr(0, 8), std::string("MB1\0\0\0\0\0", 8));
  EXPECT_EQ(body.substr(8, 8), "        ");
}

TEST_F(MailboxListTest, NoFileGivesAnEmptyList) {
  const ServiceReply r = MailboxList(leader_, LocalHead("OPERATOR_MANAGER", "17"), {}, kGatePath);
  EXPECT_EQ(r.retCode, "0000");
  EXPECT_TRUE(r.data.empty());
}

TEST_F(MailboxListTest, GroupLeadersOnly) {
  // The file holds an entry, so empty data below comes from the refusal and not from an empty
  // list.
  site_.WriteFile("Data/mailbox.dat", "[MailBox]\r\nNumber=1\r\n1=MB1\r\n");
  for (UserKind kind : {UserKind::kOperator, UserKind::kAdministrator, UserKind::kService,
                        UserKind::kFastTransfer}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const ServiceReply r = MailboxList(Principal{kind, "OP1", "GRP1"},
                                       LocalHead("OPERATOR_MANAGER", "17"), {}, kGatePath);
    EXPECT_EQ(r.retCode, "E001");
    EXPECT_EQ(r.note, "只有组长才有此权限!");
    EXPECT_TRUE(r.data.empty());
  }
}

TEST(MailboxFilePath, UnderTheDataFolderOfGatePath) {
  EXPECT_EQ(MailboxFilePath("c:\\Tevo2000\\"), "c:\\Tevo2000\\data\\mailbox.dat");
}

}  // namespace
}  // namespace tevo::gateway::admin
