// tevo-log on the same files as the viewers: the day's transactions with filters and as
// JSON, a signature export, and the certificate with its days left and reminder.
#include <gtest/gtest.h>

#include "manager/logread/logread_texts.h"
#include "platform/gbk.h"
#include "tests/manager/manager_site_files.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace tevo::manager::testing {
namespace {

const std::string kTevoLog = std::string(TEVO_BIN_DIR) + "/tevo-log";

// The child process gets a UTF-8 locale, which is why the tests below compare its output with text
// passed through Utf8. Status, standard output and error output come back together in the result.
tevo::testing::ProgramResult TevoLogRun(const std::vector<std::string>& args) {
  return tevo::testing::RunProgram(kTevoLog, args, "", std::chrono::seconds(30), {{"LC_ALL", "C.UTF-8"}});
}

// Chinese literals and message texts reach this as GBK bytes, so they have to be converted before
// they can be searched for in the program's output.
std::string Utf8(const char* gbk) {
  std::string out;
  platform::GbkToUtf8(gbk, out);
  return out;
}

class TevoLog : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with its own ManagerFiles
  // object and writes the data it needs before it runs the program.
  ManagerFiles files_;
};

TEST_F(TevoLog, TransactionsOfADay) {
  const std::string day = "20261201";
  // The two records differ in user and service, so every filter below must keep one and drop the
  // other. Only the second carries the text that is later expected as "Note1".
  ASSERT_TRUE(files_.WriteTransLog(day, {{"T000000000000001", "OPER01", day + "080000", "40", "1", "SVCA"},
                                         {"T000000000000002", "OPER02", day + "090000", "41", "0", "SVCB", "0000", "成功"}}));
  auto r = TevoLogRun({"trans", day});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("T000000000000001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Utf8("成功")), std::string::npos) << r.out;
  r = TevoLogRun({"trans", day, "--user", "OPER02"});
  EXPECT_EQ(r.out.find("T000000000000001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("T000000000000002"), std::string::npos) << r.out;
  r = TevoLogRun({"trans", day, "--service", "SVCA", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"TransId\": \"T000000000000001\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("T000000000000002"), std::string::npos) << r.out;
  r = TevoLogRun({"trans", day, "--user", "OPER02", "--json"});
  EXPECT_NE(r.out.find("\"Note1\": \"" + Utf8("成功") + "\""), std::string::npos) << r.out;
  // No log was written for this day, which counts as a failure with status 1 and a text on the
  // error output. An unknown option is told apart from that by status 2.
  r = TevoLogRun({"trans", "20261202"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(Utf8(logread::text::kNoTransLog)), std::string::npos) << r.err;
  EXPECT_EQ(TevoLogRun({"trans", "--bogus"}).status, 2);
}

TEST_F(TevoLog, SignatureExport) {
  const std::string day = "20261201";
  // Different lengths and fill letters make a wrong or shortened export visible: T2 must give
  // exactly 260 times "n".
  files_.AppendSig(day, day + "100000", "T1", std::string(300, 'm'));
  files_.AppendSig(day, day + "100001", "T2", std::string(260, 'n'));
  const std::string out = (std::filesystem::temp_directory_path() / ("tevo-log-sig-" + std::to_string(::getpid()))).string();
  auto r = TevoLogRun({"sig", day, "--export", "T2", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tevo::testing::ReadAll(out), std::string(260, 'n'));
  std::filesystem::remove(out);
  r = TevoLogRun({"sig", day});
  EXPECT_NE(r.out.find("T2"), std::string::npos) << r.out;
  // Neither the day nor the two times contain "300", so the match can be put down to the length of
  // T1's signature.
  EXPECT_NE(r.out.find("300"), std::string::npos) << r.out;
  r = TevoLogRun({"sig", day, "--export", "T9", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(Utf8(logread::text::kSigNotFound)), std::string::npos) << r.err;
}

TEST_F(TevoLog, Certificate) {
  // The extra hour keeps the count of whole days at 10 while the program starts. With exactly 10 *
  // 86400 seconds, one second of delay would leave only 9 full days.
  ASSERT_TRUE(files_.WriteCert(std::time(nullptr) + 10 * 86400 + 3600, "TEVO CA"));
  auto r = TevoLogRun({"cert"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("subject:    SITE0001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("issuer:     TEVO CA"), std::string::npos) << r.out;
  // The line end is part of the search, so a longer number such as 100 would not match.
  EXPECT_NE(r.out.find("days left:  10\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reminder:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("notice:"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tevo::manager::testing
