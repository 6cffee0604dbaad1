#include "gateway/admin/file_rights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rights_fixture.h"

namespace tevo::gateway::admin {
namespace {

using namespace testing;

const std::string kBackslashTrail = "\x81\x5C";  // one character; its second byte is '\'

TEST(CheckFileOps, EveryWantedOperationMustBeGranted) {
  struct Case {
    std::string granted;
    std::string wanted;
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"1111", "0100", true, "该操作员无此权限!"},
      {"0100", "0100", true, "该操作员无此权限!"},
      {"0000", "0000", true, "该操作员无此权限!"},
      {"1000", "0100", false, "该操作员无此类文件的下载权限!"},
      {"1011", "0100", false, "该操作员无此类文件的下载权限!"},
      {"0111", "1000", false, "该操作员无此类文件的上传权限!"},
      {"1101", "0010", false, "该操作员无此类文件的更名权限!"},
      {"1110", "0001", false, "该操作员无此类文件的删除权限!"},
      {"0000", "1111", false, "该操作员无此类文件的上传权限!"},  // the first missing one
      {"1 11", "0100", false, "该操作员无此类文件的下载权限!"},  // a blank grants nothing
      {"11", "0100", false, "该操作员无此权限!"},               // shorter than wanted
      {"", "0100", false, "该操作员无此权限!"},
      {"11110", "00001", true, "该操作员无此权限!"},             // past the four operations
      {"1111", "", true, "该操作员无此权限!"},
  };
  for (const Case& c : cases) {
    std::string message = "unchanged";
    EXPECT_EQ(CheckFileOps(c.granted, c.wanted, message), c.ok) << c.granted << "/" << c.wanted;
    EXPECT_EQ(message, c.message) << c.granted << "/" << c.wanted;
  }
}

TEST(FillNote, FillsEachPlaceholderInOrderAndNeverReadsArgumentsAsFormats) {
  EXPECT_EQ(FillNote("该操作员无%s\\%s文件的%s权限!", {"MB1", "%s%n", "下载"}),
            "该操作员无MB1\\%s%n文件的下载权限!");
  EXPECT_EQ(FillNote("a%sb%s", {"1"}), "a1b");
  EXPECT_EQ(FillNote("100%", {}), "100%");
}

// One site: groups GRP1 and GRP2 (GRP3 has file rights but no group record), operators
// OP1, OP2 (GRP1), OP3 (GRP2) and OP4 (GRP9, whose group has no file rights), and the
// file services of FTP_A_QS in the extended-right list.
class FileRights : public ::testing::Test {
 protected:
  FileRights() {
    t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "04", '1'));
    t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "03", '0'));
    t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "02", '2'));
    t_.extRights.AddTail(ExtRight("HALVIK", "FTP_A_QS", "01", '3'));
    t_.groups.AddTail(Group("GRP1"));
    t_.groups.AddTail(Group("GRP2"));
    t_.users.AddTail(User("GRP1", "OP1"));
    t_.users.AddTail(User("GRP1", "OP2"));
    t_.users.AddTail(User("GRP2", "OP3"));
    t_.users.AddTail(User("GRP9", "OP4"));

    t_.groupFileRights.AddTail(FileRight("GRP1", "********", "*.dbf", "1100"));
    t_.groupFileRights.AddTail(FileRight("GRP1", "MB1", "sub\\\\*", "1111"));
    t_.groupFileRights.AddTail(FileRight("grp1", kBackslashTrail + "MB", "*.txt", "0100"));
    t_.groupFileRights.AddTail(FileRight("GRP2", "MB2", "*", "1111"));
    t_.groupFileRights.AddTail(FileRight("GRP3", "MB3", "*", "1111"));

    t_.userFileRights.AddTail(FileRight("op1", "MB1", "*.dbf", "1000"));
    t_.userFileRights.AddTail(FileRight("OP1", "MB1", "a*.dbf", "0100"));
    t_.userFileRights.AddTail(FileRight("OP1", "MB1", "sub\\\\*", "0100"));
    t_.userFileRights.AddTail(FileRight("OP1", kBackslashTrail + "MB", "*.txt", "0100"));
    t_.userFileRights.AddTail(FileRight("OP3", "MB2", "x.dat", "0001"));
    t_.userFileRights.AddTail(FileRight("OP3", "MB2", "r*.dat", "0010"));
    t_.userFileRights.AddTail(FileRight("OP4", "MB1", "*", "1111"));
  }

  struct Case {
    std::string who;
    std::string type;  // FTP_A_QS operation
    std::string name1;
    std::string name2;
    bool allowed;
    std::string message;  // when refused
  };

  void Check(bool leader, const std::vector<Case>& cases) {
    const RightsContext ctx{t_, true};
    for (const Case& c : cases) {
      const auto head = Head("HALVIK", "FTP_A_QS", c.type);
      const auto data = FtpData(c.name1, c.name2);
      std::string message;
      const bool allowed =
          leader ? CheckGroupFtpRight(Who(UserKind::kGroupLeader, c.who), head, data, ctx, message)
                 : CheckOperFtpRight(Who(UserKind::kOperator, c.who), head, data, ctx, message);
      const std::string tag = c.who + " " + c.type + " " + c.name1 + " " + c.name2;
      EXPECT_EQ(allowed, c.allowed) << tag << ": " << message;
      if (!c.allowed) {
        EXPECT_EQ(message, c.message) << tag;
      }
    }
  }

  store::TableSet t_;
};

TEST_F(FileRights, OperatorNeedsItsGroupsRecordAndItsOwn) {
  Check(false, {
      // The first passing own record allows (the first, upload-only, does not pass).
      {"OP1", "04", "MB1\\a.dbf", "", true, ""},
      {"op1", "04", "MB1\\a.dbf", "", true, ""},
      {"OP1", "04", "MB1\\b.dbf", "", false, "该操作员无MB1\\b.dbf文件的下载权限!"},
      // An upload checks the second name.
      {"OP1", "03", "X\\bad", "MB1\\b.dbf", true, ""},
      {"OP1", "03", "MB1\\b.dbf", "MB7\\b.dbf", false, "该操作员无信箱MB7的文件操作权限!"},
      // The group's ceiling refuses what the operator's own record would grant.
      {"OP1", "01", "MB1\\a.dbf", "", false, "该操作员无MB1\\a.dbf文件的删除权限!"},
      {"OP4", "04", "MB1\\a.dbf", "", false, "该操作员无信箱MB1的文件操作权限!"},
      // A group record for every mailbox and no record of the operator's own.
      {"OP2", "04", "MB1\\a.dbf", "", false, "该操作员无信箱MB1的文件操作权限!"},
      // The file name is all after the first backslash; patterns must match it whole.
      {"OP1", "04", "MB1\\sub\\x.txt", "", true, ""},
      {"OP1", "04", "MB1\\subx.txt", "", false, "该操作员无MB1\\subx.txt文件的下载权限!"},
      // A mailbox whose character has the trail byte 0x5C.
      {"OP1", "04", kBackslashTrail + "MB\\x.txt", "", true, ""},
      // Mailboxes compare exactly.
      {"OP1", "04", "mb1\\a.dbf", "", false, "该操作员无信箱mb1的文件操作权限!"},
      // Rename checks the first name, and the new name as well.
      {"OP3", "02", "MB2\\x.dat", "MB2\\y.dat", false, "该操作员无MB2\\x.dat文件的更名权限!"},
      {"OP3", "02", "MB2\\r1.dat", "MB2\\r2.dat", true, ""},
      {"OP3", "02", "MB2\\r1.dat", "MB7\\r2.dat", false, "该操作员无信箱MB7的文件操作权限!"},
      {"OP3", "02", "MB2\\r1.dat", "MB2\\y.dat", false, "该操作员无MB2\\y.dat文件的更名权限!"},
      // A file name with a ".." part could reach another mailbox: refused.
      {"OP1", "04", "MB1\\sub\\..\\..\\MB7\\a.dbf", "", false, "该操作员无此类文件的操作权限!"},
      {"OP1", "04", "MB1\\sub/../x.txt", "", false, "该操作员无此类文件的操作权限!"},
      {"OP3", "02", "MB2\\r1.dat", "MB2\\..\\MB7\\r2.dat", false, "该操作员无此类文件的操作权限!"},
      {"OP3", "01", "MB2\\x.dat", "", true, ""},
      // The refusal shows a long name shortened.
      {"OP1", "04", "MB1\\ABCDEFGHIJKLMNOP.dbf", "", false,
       "该操作员无MB1\\ABCDEFGH...OP.dbf文件的下载权限!"},
      // No operator record: the operation is known by then.
      {"OP9", "04", "MB1\\a.dbf", "", false, "该操作员无此类文件的下载权限!"},
      // No mailbox in the path, or one longer than the field.
      {"OP1", "04", "a.dbf", "", false, "该操作员无此类文件的操作权限!"},
      {"OP1", "04", "MAILBOX99\\a.dbf", "", false, "该操作员无此类文件的操作权限!"},
  });
}

TEST_F(FileRights, PublicDownloadsNeedNoRecordButUploadsOfThemAreChecked) {
  Check(false, {
      {"OP2", "04", "MB1\\tz20240101.txt", "", true, ""},
      {"OP9", "04", "MB5\\LS20240101.txt", "", true, ""},
      {"OP2", "03", "", "MB1\\tz20240101.txt", false,
       "该操作员无MB1\\tz20240101.txt文件的上传权限!"},
      {"OP2", "04", "MB1\\sub\\tz1.txt", "", false, "该操作员无信箱MB1的文件操作权限!"},
  });
}

TEST_F(FileRights, GroupLeaderChecksItsGroupsRecords) {
  Check(true, {
      {"GRP2", "04", "MB2\\x", "", true, ""},
      {"grp2", "03", "", "MB2\\x", true, ""},
      {"GRP2", "04", "MB1\\x", "", false, "该操作员无信箱MB1的文件操作权限!"},
      {"GRP1", "01", "MB1\\a.dbf", "", false, "该操作员无MB1\\a.dbf文件的删除权限!"},
      {"GRP1", "04", kBackslashTrail + "MB\\y.txt", "", true, ""},
      // File rights without a group record.
      {"GRP3", "04", "MB3\\x", "", false, "该操作员无此类文件的下载权限!"},
  });
}

TEST_F(FileRights, ServicesOutsideTheListAreNotChecked) {
  const RightsContext ctx{t_, true};
  const auto data = FtpData("MB9\\x", "");
  std::string message;
  for (auto [name, type] : {std::pair{"FTP_A_QS", "00"}, std::pair{"FTP_SG", "04"},
                            std::pair{"FTP_A_QSX", "04"}}) {
    EXPECT_TRUE(CheckOperFtpRight(Who(UserKind::kOperator, "OP2"), Head("HALVIK", name, type),
                                  data, ctx, message))
        << name << " " << type;
  }
  EXPECT_TRUE(CheckOperFtpRight(Who(UserKind::kOperator, "OP2"),
                                Head("YYTMGR", "FTP_A_QS", "04"), data, ctx, message));
}

// Bytes from the client that do not hold the checked name refuse, never read past the data.
TEST_F(FileRights, MalformedTransferDataRefuses) {
  const RightsContext ctx{t_, true};
  const auto head = Head("HALVIK", "FTP_A_QS", "04");
  auto good = FtpData("MB1\\a.dbf", "");
  std::vector<std::vector<unsigned char>> bad;
  bad.emplace_back();                                      // no header
  bad.emplace_back(good.begin(), good.begin() + 13);       // short header
  bad.emplace_back(good.begin(), good.end() - 1);          // name cut
  auto odd = good;
  odd[0] = static_cast<unsigned char>(odd[0] - 1);         // odd byte length
  bad.push_back(odd);
  auto surrogate = good;
  surrogate[14] = 0x00;
  surrogate[15] = 0xD8;                                    // a lone surrogate unit
  bad.push_back(surrogate);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    std::string message;
    EXPECT_FALSE(CheckOperFtpRight(Who(UserKind::kOperator, "OP1"), head, bad[i], ctx, message))
        << "case " << i;
    EXPECT_EQ(message, "该操作员无此类文件的操作权限!") << "case " << i;
  }
  std::string message;
  EXPECT_TRUE(CheckOperFtpRight(Who(UserKind::kOperator, "OP1"), head, good, ctx, message));
}

}  // namespace
}  // namespace tevo::gateway::admin
