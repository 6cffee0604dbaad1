// The manager's reading library on files of known content: the transaction-log query and
// its filters, the signature export, the certificate record and the certificate check.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "manager/logread/cert_check.h"
#include "manager/logread/logread_texts.h"
#include "manager/logread/sig_log.h"
#include "manager/logread/trans_log.h"
#include "tests/manager/manager_site_files.h"
#include "tests/support/files.h"

namespace tevo::manager::testing {
namespace {

namespace lr = logread;

const std::string kDay = "20261218";

class TransLogQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.WriteTransLog(kDay, {
                                               {"T000000000000001", "OPER01", kDay + "080000", "40", "1", "SVC", "", ""},
                                               {"T000000000000002", "OPER02", kDay + "090000", "41", "0", "SVC", "0000", "成功"},
                                               {"T000000000000003", "", kDay + "100000", "40", "0", "OTHER", "", ""},
                                               {"T000000000000004", "OPER01", kDay + "235959", "41", "1", "OTHER", "0000", ""},
                                           }));
  }
  static lr::TransQuery Query(const std::string& from, const std::string& to, const std::string& startTime = "000000",
                              const std::string& endTime = "235959", int rows = 100) {
    return lr::TransQuery{kDay + startTime, kDay + endTime, from, to, rows, ""};
  }
  static std::vector<std::string> Ids(const lr::TransQueryResult& r) {
    std::vector<std::string> ids;
    for (const lr::TransRecord& row : r.rows) ids.push_back(row[lr::kTransId].substr(15));
    return ids;
  }
  ManagerFiles files_;
};

TEST_F(TransLogQuery, Filters) {
  struct Case {
    const char* what;
    lr::TransQuery query;
    std::vector<std::string> ids;
  } cases[] = {
      {"the tree's range covers every letter and digit code", Query("00000000", "zzzzzzzz"), {"1", "2", "4"}},
      {"empty bounds list only blank operators", Query("", ""), {"3"}},
      {"one operator", Query("OPER01", "OPER01"), {"1", "4"}},
      {"a record at the end time exactly is listed", Query("00000000", "zzzzzzzz", "090000", "235959"), {"2", "4"}},
      {"the start time bounds from below", Query("00000000", "zzzzzzzz", "080001", "235958"), {"2"}},
      {"a row count of 0 lists nothing", Query("00000000", "zzzzzzzz", "000000", "235959", 0), {}},
      {"the row count stops the reading", Query("00000000", "zzzzzzzz", "000000", "235959", 2), {"1", "2"}},
  };
  for (const Case& c : cases) {
    const lr::TransQueryResult r = lr::QueryTransLog(kGatePath, c.query);
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_EQ(Ids(r), c.ids) << c.what;
  }
  lr::TransQuery bySvc = Query("", "\xff");
  bySvc.serviceName = "OTHER";
  EXPECT_EQ(Ids(lr::QueryTransLog(kGatePath, bySvc)), (std::vector<std::string>{"3", "4"}));
}

TEST_F(TransLogQuery, FieldsAreTrimmedAndMappedByDescriptor) {
  const lr::TransQueryResult r = lr::QueryTransLog(kGatePath, Query("OPER02", "OPER02"));
  ASSERT_EQ(r.rows.size(), 1u);
  const lr::TransRecord& row = r.rows[0];
  EXPECT_EQ(row[lr::kMsgType], "41");
  EXPECT_EQ(row[lr::kOperatorId], "OPER02");
  EXPECT_EQ(row[lr::kServiceDomain], "HALVIK");
  EXPECT_EQ(row[lr::kDataSize], "000000010");
  EXPECT_EQ(row[lr::kRetCode], "0000");
  EXPECT_EQ(row[lr::kNote1], "成功");
  EXPECT_EQ(row[lr::kClientTransId], "CT01");
  EXPECT_EQ(row[lr::kDateTime], kDay + "090000");
}

TEST_F(TransLogQuery, RefusedBoundsAndMissingLogs) {
  EXPECT_EQ(lr::QueryTransLog(kGatePath, Query("", "zzzzzzzz", "120000", "110000")).error, lr::text::kStartAfterEnd);
  EXPECT_EQ(lr::QueryTransLog(kGatePath, Query("OPER02", "OPER01")).error, lr::text::kOperFromAfterTo);
  lr::TransQuery other = Query("", "z");
  other.start = "20261217000000";
  other.end = "20261217235959";
  EXPECT_EQ(lr::QueryTransLog(kGatePath, other).error, lr::text::kNoTransLog);
  // A file whose magic is not that of a log.
  const auto path = platform::NativePath(std::string(kGatePath) + "Log\\" + kDay + "AppLog.zdb");
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.put('\x01');
  f.close();
  EXPECT_EQ(lr::QueryTransLog(kGatePath, Query("", "z")).error, lr::text::kNoTransLog);
}

TEST_F(TransLogQuery, CountIsTakenAtOpenAndCappedAt2000) {
  std::unique_ptr<lr::TransLogFile> log = lr::TransLogFile::Open(kGatePath, kDay);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->recordCount(), 4);
  std::vector<LogRow> more(2100, LogRow{"T000000000000009", "OPER03", kDay + "120000"});
  ASSERT_TRUE(files_.WriteTransLog(kDay, more));
  EXPECT_EQ(log->recordCount(), 4);  // the gateway's appends after the open are not read
  EXPECT_TRUE(log->Read(3));
  EXPECT_FALSE(log->Read(4));
  const lr::TransQueryResult r = lr::QueryTransLog(kGatePath, Query("OPER03", "OPER03", "000000", "235959", 5000));
  EXPECT_EQ(r.rows.size(), 2000u);
}

class SigExport : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = std::string(128 + 5, 'a') + std::string(128, 's');
    second_ = std::string(128 + 70000, 'b') + std::string(128, 't');
    files_.AppendSig(kDay, kDay + "100000", "T000000000000001", first_);
    files_.AppendSig(kDay, kDay + "100001", "T2", second_);
    out_ = std::filesystem::temp_directory_path() / ("sig-out-" + std::to_string(::getpid()));
  }
  void TearDown() override { std::filesystem::remove(out_); }
  std::string Export(const std::string& transId, const std::string& dateTime, bool cancel = false) {
    return lr::ExportSignature(kGatePath, transId, dateTime, [&] { return cancel ? std::string() : out_.string(); });
  }
  ManagerFiles files_;
  std::string first_, second_;
  std::filesystem::path out_;
};

TEST_F(SigExport, CopiesTheEntryOfTheTransaction) {
  EXPECT_EQ(Export("T2", kDay + "100001"), "");
  EXPECT_EQ(tevo::testing::ReadAll(out_), second_);  // more than one 65536-byte piece
  EXPECT_EQ(Export("T000000000000001", kDay + "235959"), "");
  EXPECT_EQ(tevo::testing::ReadAll(out_), first_);
  const lr::SigIndexResult index = lr::ReadSigIndex(kGatePath, kDay);
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[1].offset, index.entries[0].offset + index.entries[0].length);
}

TEST_F(SigExport, Failures) {
  EXPECT_EQ(Export("T3", kDay + "100001"), lr::text::kSigNotFound);
  EXPECT_EQ(Export("T2", "20261217100001"), lr::text::kNoSigLog);
  EXPECT_EQ(Export("T2", kDay, true), "");
  EXPECT_FALSE(std::filesystem::exists(out_));
  // An index whose offset lies past the data file.
  files_.AppendSig(kDay, kDay + "100002", "T4", "x");
  std::filesystem::resize_file(platform::NativePath(std::string(kGatePath) + "Log\\" + kDay + "SigData.dat"), 10);
  EXPECT_EQ(Export("T4", kDay), lr::text::kSigDamaged);
}

TEST(CertRecord, SerialAndFields) {
  unsigned char raw[lr::kCertRecordLen] = {};
  raw[0] = 3;
  const unsigned char serial[] = {0x01, 0x00, 0x01};
  std::memcpy(raw + 4, serial, sizeof serial);
  std::memcpy(raw + 60, "ORG", 3);
  std::memcpy(raw + 124, "SITE0001", 8);
  raw[192] = 0x10;
  lr::CertRecord c = lr::ParseCertRecord(raw);
  EXPECT_EQ(c.version, 3);
  EXPECT_EQ(lr::SerialText(c), "1");  // stops at the zero byte
  EXPECT_EQ(c.issuerOrg, "ORG");
  EXPECT_EQ(c.holderCode, "SITE0001");
  EXPECT_EQ(c.notAfter, 16);
  c.serialBytes = "\x01\x02";
  EXPECT_EQ(lr::SerialText(c), "258");
  c.serialBytes = "\xff\xff\xff\xff";
  EXPECT_EQ(lr::SerialText(c), "-1");
  c.serialBytes = "0123456789ABCDEF";
  EXPECT_EQ(lr::SerialText(c), "0123456789ABCDEF");
}

class CertCheck : public ::testing::Test {
 protected:
  ManagerFiles files_;
  lr::CertChecker checker_;
};

TEST_F(CertCheck, ReminderWindow) {
  const std::time_t now = std::time(nullptr);
  struct Case {
    const char* what;
    std::time_t notAfter;
    std::string issuer;
    bool ok;
    const char* message;
    std::size_t notices;
  } cases[] = {
      {"a year left", now + 365 * 86400, "Authority", true, nullptr, 0},
      {"90 days and a second", now + lr::kReminderSeconds + 1, "Authority", true, nullptr, 0},
      {"exactly 90 days", now + lr::kReminderSeconds, "Authority", false, lr::text::kCertExpiring, 0},
      {"10 days", now + 10 * 86400, "Authority", false, lr::text::kCertExpiring, 0},
      {"10 days, old issuer", now + 10 * 86400, "TEVO CA", false, lr::text::kCertExpiring, 1},
      {"expired, old issuer", now - 60, "TEVO CA", false, lr::text::kCertExpired, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(files_.WriteCert(c.notAfter, c.issuer)) << c.what;
    const lr::CertCheckResult r = checker_.Check(now);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.notices.size(), c.notices) << c.what;
    if (c.message != nullptr) {
      const std::string head(c.message, std::strstr(c.message, "%s") - c.message);
      EXPECT_EQ(r.message.substr(0, head.size()), head) << c.what;
      EXPECT_NE(r.message.find(lr::FormatCertTime(c.notAfter)), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.message, "") << c.what;
    }
    EXPECT_EQ(checker_.validUntil(), c.notAfter) << c.what;
    EXPECT_EQ(checker_.oldIssuer(), c.issuer == "TEVO CA") << c.what;
  }
}

TEST_F(CertCheck, OldIssuerNameIsASetting) {
  platform::registry::WriteString("SOFTWARE\\TEVO2000", "OldCaName", "OLDROOT");
  ASSERT_TRUE(files_.WriteCert(std::time(nullptr) + 400 * 86400, "OLDROOT"));
  EXPECT_TRUE(checker_.Check().ok);
  EXPECT_TRUE(checker_.oldIssuer());
  ASSERT_TRUE(files_.WriteCert(std::time(nullptr) + 400 * 86400, "OLDROOTX"));  // a longer name is another issuer
  EXPECT_TRUE(checker_.Check().ok);
  EXPECT_FALSE(checker_.oldIssuer());
}

TEST_F(CertCheck, UnreadableCertificates) {
  EXPECT_EQ(checker_.Check().message, lr::text::kNoDefaultDevice);
  ASSERT_TRUE(files_.WriteCert(std::time(nullptr) + 400 * 86400, "Authority"));
  std::filesystem::remove(platform::NativePath("c:\\Tevo2000\\SSL\\soft\\signcert.der"));
  const std::string missing = checker_.Check().message;
  EXPECT_NE(missing.find("signcert.der"), std::string::npos) << missing;
  std::ofstream(platform::NativePath("c:\\Tevo2000\\SSL\\soft\\signcert.der")) << "not a certificate";
  EXPECT_EQ(checker_.Check().message, lr::text::kCertInfoFailed);
  EXPECT_EQ(checker_.validUntil(), 0);  // kept only from a successful reading
  platform::registry::DeleteValue("SOFTWARE\\TEVO2000", "GatePath");
  EXPECT_EQ(checker_.Check().message, lr::text::kRegistryError);
}

TEST_F(CertCheck, DialogData) {
  const std::time_t until = std::time(nullptr) + 100 * 86400;
  ASSERT_TRUE(files_.WriteCert(until, "Authority"));
  const lr::CertDialogData d = lr::ReadCertDialogData();
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.siteCode, "SITE0001");
  EXPECT_EQ(d.issuer, "Authority");
  EXPECT_EQ(d.version, "3");
  EXPECT_EQ(d.remark, "remark");
  EXPECT_EQ(d.serial, "0000000000000102");
  EXPECT_EQ(d.validTo, lr::FormatCertTime(until));
}

}  // namespace
}  // namespace tevo::manager::testing
