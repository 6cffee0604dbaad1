// The rights description file: loading, list and description lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/services/log_file.h"
#include "tests/client/message_capture.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/right_table.h"

namespace tevo::client {
namespace {

// Gives each test an empty table, a temporary C: drive for the rights file and a capture of the
// messages shown while loading.
class RightTableTest : public ::testing::Test {
 protected:
  // Writes Right.Conf under the home path in the machine's C: drive and loads it.
  void Load(const std::string& content) {
    // The folder is made as "Tevo2000" but opened as "tevo2000", so loading also depends on paths
    // being found without regard to letter case.
    const auto dir = prefix_.driveC() / "Tevo2000" / "Public" / "Config";
    std::filesystem::create_directories(dir);
    // Binary mode keeps the line ends as the test wrote them, and the temporary stream closes the
    // file before it is loaded.
    std::ofstream(dir / "Right.Conf", std::ios::binary) << content;
    std::string name = "C:\\tevo2000\\Public\\Config\\Right.Conf";
    EXPECT_EQ(table_.LoadRightList(name), 0);
  }

  // The list has no index access, so the iterator is moved step by step; i must be below
  // list.size().
  static std::string Desc(const CRightList& list, std::size_t i) {
    auto it = list.begin();
    std::advance(it, static_cast<long>(i));
    return (*it)->RightDesc;
  }

  testing::TempPrefix prefix_;
  testing::MessageCapture messages_;
  CRightTable table_;
};

// Five lines are complete. "ONLINE 01 0" lacks a description and is the one reported. Spaces and
// tabs both separate columns, and columns after the description are ignored.
constexpr char kFile[] =
    "# rights of the site\r\n"
    "\r\n"
    "   HALVIK  TEVO_MANAGER 01 1 查询用户 extra columns\r\n"
    "HALVIK\tTEVO_MANAGER\t01\t1\t查询用户(新)\r\n"
    "HALVIK TEVO_MANAGER 02 1 修改口令\r\n"
    "*ALL FTP_A_BULLET 0 1 下载公告\r\n"
    "GATE_MANAGER ONLINE 01 0\r\n"
    "GATE_MANAGER ONLINE 02 0 复位\r\n";

TEST_F(RightTableTest, LoadsValidLinesAndReportsShortOnes) {
  Load(kFile);
  EXPECT_EQ(table_.Count(), 5);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0], "无效的权限配置文件!");

  // Reloading replaces the table.
  Load("HALVIK X 01 1 one\n");
  // 1 and not 6: the five records of the first load are gone.
  EXPECT_EQ(table_.Count(), 1);
}

TEST_F(RightTableTest, MissingFileIsLoggedNotShownAndLeavesTableEmpty) {
  Load("A B 01 1 x\n");
  const auto log = logfile::ProgramLogFolder() / "Tobrin.Log";
  std::error_code ec;
  std::filesystem::remove(log, ec);
  std::string name = "C:\\nowhere\\Right.Conf";
  EXPECT_EQ(table_.LoadRightList(name), 0);
  EXPECT_EQ(table_.Count(), 0);
  EXPECT_TRUE(messages_.shown().empty());
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("打不开文件:C:\\nowhere\\Right.Conf\r\n"), std::string::npos) << text;
}

TEST_F(RightTableTest, RightListInFileOrderWithEveryType) {
  Load(kFile);
  CRightList list;
  // Blanks around an argument are ignored in the comparison.
  EXPECT_EQ(table_.GetRightList(const_cast<char*>(" HALVIK "), const_cast<char*>("TEVO_MANAGER"),
                                const_cast<char*>("01"), list),
            1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Desc(list, 0), "查询用户");
  EXPECT_EQ(Desc(list, 1), "查询用户(新)");

  CRightList all;
  // "**" stands for every type, so the 02 line joins the two 01 lines, still in file order.
  table_.GetRightList("HALVIK", "TEVO_MANAGER", "**", all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Desc(all, 2), "修改口令");

  // Nothing listed: one made-up record with the arguments as given.
  CRightList none;
  EXPECT_EQ(table_.GetRightList("HALVIK", "NOPE", "07", none), 1);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_STREQ(none.front()->ServiceName, "NOPE");
  EXPECT_STREQ(none.front()->ServiceType, "07");
  EXPECT_STREQ(none.front()->RightFlag, "0");
  EXPECT_STREQ(none.front()->RightDesc, "");
}

TEST_F(RightTableTest, CommentsOnlyGiveEmptyTable) {
  Load("# nothing\n\n   \n#HALVIK A 01 1 x\n");
  EXPECT_EQ(table_.Count(), 0);
  EXPECT_TRUE(messages_.shown().empty());
  CRightList list;
  // The result is 0 for an empty table, against 1 for a name missing from a filled one. In both
  // cases the list gets a made-up record, so its front can be read.
  EXPECT_EQ(table_.GetRightList("HALVIK", "A", "01", list), 0);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(RightTableTest, RightInfoTakesLastLineAllDomainsAndTypePrefix) {
  Load(kFile);
  struct Case {
    const char* domain;
    const char* name;
    const char* type;
    const char* desc;
    const char* flag;
  };
  // The type in the file must be a prefix of the type asked for: "0" serves "01", "05" and "09"
  // but not "10" or an empty type. When nothing matches, the record has flag "0" and no
  // description.
  const Case cases[] = {
      {"HALVIK", "TEVO_MANAGER", "01", "查询用户(新)", "1"},  // the later of two lines
      {"HALVIK", "TEVO_MANAGER", "03", "", "0"},
      {"HALVIK", "FTP_A_BULLET", "01", "下载公告", "1"},  // *ALL, type 0 is a prefix of 01
      {"OTHER", "FTP_A_BULLET", "05", "下载公告", "1"},
      {"OTHER", "FTP_A_BULLET", "10", "", "0"},  // 0 is no prefix of 10
      {"OTHER", "FTP_A_BULLET", "", "", "0"},
      {"OTHER", "FTP_A_BULLET", "0", "下载公告", "1"},
      {"*ALL", "FTP_A_BULLET", "09", "下载公告", "1"},
      {"GATE_MANAGER", "ONLINE", "0", "", "0"},  // 02 is not a prefix of 0
  };
  for (const Case& c : cases) {
    CRightList list;
    EXPECT_EQ(table_.GetRightInfo(c.domain, c.name, c.type, list), 1);
    ASSERT_EQ(list.size(), 1u) << c.domain << c.name << c.type;
    EXPECT_EQ(std::string(list.front()->RightDesc), c.desc) << c.domain << " " << c.name << " " << c.type;
    EXPECT_STREQ(list.front()->RightFlag, c.flag) << c.domain << " " << c.name << " " << c.type;
    // A record found under *ALL comes back with the domain that was asked for.
    EXPECT_STREQ(list.front()->ServiceDomain, c.domain);
  }
  // The *ALL record was copied, not changed: it still serves another domain.
  CRightList again;
  table_.GetRightInfo("SECOND", "FTP_A_BULLET", "01", again);
  EXPECT_STREQ(again.front()->RightDesc, "下载公告");
  // Just the domain is replaced in the copy; the type stays "0" as in the file, not the "01" asked
  // for.
  EXPECT_STREQ(again.front()->ServiceType, "0");
  CRightList list;
  table_.GetRightList("*ALL", "FTP_A_BULLET", "0", list);
  EXPECT_STREQ(list.front()->ServiceDomain, "*ALL");
}

TEST_F(RightTableTest, LongColumnsAreCutToTheirFields) {
  tagRightTable rec {};
  // Domain and name keep 16 characters, type and flag 2.
  EXPECT_EQ(table_.GetLineInfo("DOMAIN_OF_MORE_THAN_16 NAME_OF_MORE_THAN_SIXTEEN 0123 FLAG desc", &rec), 1);
  EXPECT_STREQ(rec.ServiceDomain, "DOMAIN_OF_MORE_T");
  EXPECT_STREQ(rec.ServiceName, "NAME_OF_MORE_THA");
  EXPECT_STREQ(rec.ServiceType, "01");
  EXPECT_STREQ(rec.RightFlag, "FL");
  EXPECT_EQ(table_.GetLineInfo("A B C D", &rec), 0);
  // rec still held "desc" from the call before; a short line clears it.
  EXPECT_STREQ(rec.RightDesc, "");

  // A line over 255 characters counts up to its 255th.
  Load("HALVIK LONG 01 1 " + std::string(300, 'x') + "\nHALVIK NEXT 01 1 ok\n");
  // The long line has 17 characters before its 300 x's, so 238 of them fit in 255, and the
  // description field then keeps 63. The line after it is still read as its own record.
  EXPECT_EQ(table_.Count(), 2);
  CRightList list;
  table_.GetRightInfo("HALVIK", "LONG", "01", list);
  EXPECT_EQ(std::string(list.front()->RightDesc), std::string(63, 'x'));
}

}  // namespace
}  // namespace tevo::client
