/*
 * Checks the daily transaction log at two levels. The record tests work in memory: they build disk
 * records from request and reply heads and compare them by byte offset, or compare two ways of
 * packing a head. The fixture tests drive a TransLog through Start, then LogRequest or LogReply,
 * and read the data file back from disk as slices of one record length. The log takes its time
 * from the fixture's now_, so a test crosses midnight by assigning to it. Messages the log writes
 * are captured and compared as whole text.
 */
#include "gateway/store/translog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/comfmt.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/calendar.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace tevo::gateway::store {
namespace {

namespace fs = std::filesystem;

// The closing backslash is needed: DataOf appends the Log directory straight after it, and
// NativePath then turns the result into a path the host can open.
constexpr const char* kGatePath = "c:\\Tevo2000\\";

using testing::Utc;

// A request head as on the wire, 126 bytes.
std::string RequestHead() {
  // Fields have fixed widths and no separators, so a field is found by adding up the widths before
  // it. OperatorId, for example, starts at 16 + 10 + 16 + 16 + 2 + 8 = 68, the offset the tests
  // below use. Changing one width moves every later field.
  std::string h;
  h += "0000000000001234";  // TransId
  h += "C000000042";        // ClientTransId
  h += "HALVIK          ";  // ServiceDomain
  h += "FTP_A_BULLET    ";  // ServiceName
  h += "01";                // ServiceType
  h += "U0000001";          // UserId
  h += "OPER0001";          // OperatorId
  h += "000000512";         // DataSize
  h += "1";                 // SigFlag
  // The 12 characters of text and 28 blanks fill the 40-byte Note and bring the head to 126 bytes.
  h += std::string("request note").append(28, ' ');  // Note
  return h;
}

// Shares its first 60 bytes, TransId to ServiceType, with the request head. After that the layouts
// part: RETCODE is at 60, DataSize at 64, SigFlag at 73 and Note at 74, and there is no user or
// operator field.
std::string ReplyHead() {
  std::string h;
  h += "0000000000001234";
  h += "C000000042";
  h += "HALVIK          ";
  h += "FTP_A_BULLET    ";
  h += "01";
  h += "0000";                                       // RETCODE
  h += "000000077";                                  // DataSize
  h += "1";                                          // SigFlag
  h += std::string("成功").append(48, ' ');          // Note, 52 bytes of GBK
  return h;
}

// The span has a fixed extent and owns nothing, so s must hold at least kMsgHeadLen bytes and
// outlive the use. A temporary such as RequestHead() lives to the end of the full expression,
// which is long enough for a call argument but not for a stored span.
std::span<const char, kMsgHeadLen> Span(const std::string& s) { return std::span<const char, kMsgHeadLen>(s.data(), kMsgHeadLen); }

class TransLogTest : public ::testing::Test {
 protected:
  // File names and time stamps are compared as literal digits, so the zone is pinned to make them
  // agree with Utc() on any machine.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The log does not create this directory itself: opening a day's file fails while it is
    // missing, as the roll-over failure test shows.
    fs::create_directories(prefix_.driveC() / "Tevo2000" / "Log");
  }

  static std::string Log() { return testing::LogCapture::Text(); }
  static fs::path DataOf(const char* day) {
    return platform::NativePath(std::string(kGatePath) + "Log\\" + day + "AppLog.zdb");
  }
  // The records of a data file.
  static std::vector<std::string> Records(const fs::path& p) {
    // Slicing starts after the 968-byte file header and stops when less than a whole record is
    // left, so a torn tail is not returned. It also means that a count from here cannot reveal
    // stray bytes; tests that care compare the file size too.
    const std::string raw = testing::ReadAll(p);
    std::vector<std::string> out;
    for (std::size_t at = 968; at + kTransLogDiskRecordLen <= raw.size(); at += kTransLogDiskRecordLen) {
      out.push_back(raw.substr(at, kTransLogDiskRecordLen));
    }
    return out;
  }

  std::time_t now_ = Utc(2026, 12, 18, 9, 30, 5);
  // The clock captures this and reads now_ on each call, so a later assignment to now_ takes
  // effect without rebuilding the log.
  TransLog log_{kGatePath, [this] { return now_; }};
  testing::TempPrefix prefix_;
  testing::LogCapture captured_;
};

TEST(TransLogRecord, RequestRecordKeepsTheHeadAndStampsIt) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // No fixture runs for the plain record tests, so they set the zone themselves before this call
  // turns the time into digits.
  const std::string rec = MakeRequestRecord(Span(RequestHead()), "40", Utc(2026, 12, 18, 9, 30, 5));
  ASSERT_EQ(rec.size(), kTransLogDiskRecordLen);
  EXPECT_EQ(rec.substr(0, 126), RequestHead());
  EXPECT_EQ(rec.substr(126, 14), "20261218093005");
  EXPECT_EQ(rec.substr(140, 2), "40");
  EXPECT_EQ(rec.substr(142), std::string(60, ' '));  // RETCODE, Note1 and the trailer
}

TEST(TransLogRecord, ReplyRecordMovesTheReplyFields) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::string reply = ReplyHead();
  // The user code is 13 characters on purpose, to show that it is cut to the 8-byte OperatorId
  // field instead of running into DataSize.
  const std::string rec = MakeReplyRecord(Span(reply), "41", "OPERATOR-LONG", Utc(2026, 1, 2, 3, 4, 5));
  ASSERT_EQ(rec.size(), kTransLogDiskRecordLen);
  EXPECT_EQ(rec.substr(0, 60), reply.substr(0, 60));   // TransId .. ServiceType
  EXPECT_EQ(rec.substr(60, 8), std::string(8, ' '));   // UserId
  EXPECT_EQ(rec.substr(68, 8), "OPERATOR");            // the session's user code, cut to 8
  EXPECT_EQ(rec.substr(76, 9), "000000077");           // DataSize
  EXPECT_EQ(rec.substr(85, 1), "1");                   // SigFlag
  EXPECT_EQ(rec.substr(86, 40), std::string(40, ' '));  // Note
  EXPECT_EQ(rec.substr(126, 14), "20260102030405");
  EXPECT_EQ(rec.substr(140, 2), "41");
  EXPECT_EQ(rec.substr(142, 4), "0000");               // RETCODE
  // The reply's Note is 52 bytes and the record's Note holds 40, so the text goes to Note1 at 146
  // and Note stays blank. The last 4 bytes, from 198, complete the 202-byte record.
  EXPECT_EQ(rec.substr(146, 52), reply.substr(74, 52));  // Note1
  EXPECT_EQ(rec.substr(198), "    ");
  // The opposite case: a code of 3 characters is filled up with 5 blanks. The time plays no part
  // in what is checked here.
  const std::string shortCode = MakeReplyRecord(Span(reply), "41", "OP1", 0);
  EXPECT_EQ(shortCode.substr(68, 8), "OP1     ");
}

// Two independent routes from an unpacked head to its wire form must give the same bytes. Several
// values are shorter than their fields and some reply fields are left empty, so padding is
// compared as well as content.
TEST(TransLogRecord, PackedHeadsMatchTheRecordConverter) {
  protocol::tagHalvikApplicationRequest req{};
  std::strcpy(req.TransId, "0000000000001234");
  std::strcpy(req.ClientTransId, "C42");
  std::strcpy(req.ServiceDomain, "HALVIK");
  std::strcpy(req.ServiceName, "FTP_A_BULLET");
  std::strcpy(req.ServiceType, "01");
  std::strcpy(req.UserId, "U1");
  std::strcpy(req.OperatorId, "OPER0001");
  std::strcpy(req.DataSize, "000000512");
  req.SigFlag = '1';
  std::strcpy(req.Note, "请求");
  std::string viaConverter(kMsgHeadLen, '\0');
  protocol::Convert(viaConverter.data(), &req, protocol::comfmt_MsgHeadOut);
  EXPECT_EQ(PackRequestHead(req), viaConverter);

  protocol::tagHalvikApplicationReply rpy{};
  std::strcpy(rpy.TransId, "T1");
  std::strcpy(rpy.RETCODE, "0000");
  std::strcpy(rpy.DataSize, "000000077");
  rpy.SigFlag = '0';
  std::strcpy(rpy.Note, "成功");
  std::string replyViaConverter(kMsgHeadLen, '\0');
  protocol::Convert(replyViaConverter.data(), &rpy, protocol::comfmt_RpyHeadOut);
  EXPECT_EQ(PackReplyHead(rpy), replyViaConverter);
}

TEST_F(TransLogTest, StartCreatesTodayAndKeepsAnExistingLog) {
  ASSERT_EQ(log_.Start(), 1);
  EXPECT_EQ(log_.CurrentName(), "c:\\Tevo2000\\Log\\20261218AppLog");
  EXPECT_TRUE(fs::exists(DataOf("20261218")));
  EXPECT_TRUE(fs::exists(platform::NativePath("c:\\Tevo2000\\Log\\20261218AppLog.zid")));
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  // Closed before a second TransLog opens the same files, which stands for a restart within the
  // day.
  log_.Close();

  TransLog again(kGatePath, [this] { return now_; });
  ASSERT_EQ(again.Start(), 1);
  ASSERT_EQ(again.LogReply(Span(ReplyHead()), "41", "OPER0001"), 1);
  ASSERT_EQ(again.LogRequest(Span(RequestHead()), "50"), 1);
  again.Close();
  // 968 + 3 * 202 = 1574: the second Start added no header and overwrote nothing.
  EXPECT_EQ(fs::file_size(DataOf("20261218")), 1574u);  // 3 records of 14 fields
  const std::vector<std::string> recs = Records(DataOf("20261218"));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].substr(140, 2), "40");
  EXPECT_EQ(recs[1].substr(140, 2), "41");
  EXPECT_EQ(recs[2].substr(140, 2), "50");
  EXPECT_EQ(Log(), "");
}

TEST_F(TransLogTest, FirstRecordAfterMidnightOpensTheNewDay) {
  now_ = Utc(2026, 12, 18, 23, 59, 59);
  ASSERT_EQ(log_.Start(), 1);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  // Nothing rolls the log over at midnight itself; the first record logged after the clock has
  // moved does. That record belongs to the new day, which is why the reply below is after[0].
  now_ = Utc(2026, 12, 19, 0, 0, 1);
  ASSERT_EQ(log_.LogReply(Span(ReplyHead()), "41", "OPER0001"), 1);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  EXPECT_EQ(log_.CurrentName(), "c:\\Tevo2000\\Log\\20261219AppLog");
  // The log is still open here, so these reads depend on each record having reached the file by
  // the time its call returned.
  const std::vector<std::string> before = Records(DataOf("20261218"));
  const std::vector<std::string> after = Records(DataOf("20261219"));
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0].substr(126, 14), "20261218235959");
  EXPECT_EQ(after[0].substr(126, 14), "20261219000001");
  EXPECT_EQ(after[0].substr(140, 2), "41");
}

TEST_F(TransLogTest, ADamagedLogIsKeptAsideAndTheDayStartsANewOne) {
  // Today's data file exists but is not ours (or a crash came between its create and its
  // header): it is kept aside, never appended to, and requests are logged in a new one.
  std::ofstream(DataOf("20261218"), std::ios::binary) << std::string(968, 'x');
  // The temporary stream creates an empty index file and closes it at the end of the statement.
  // The index is set aside together with the data file, so the new pair starts out matched.
  std::ofstream(platform::NativePath("c:\\Tevo2000\\Log\\20261218AppLog.zid"), std::ios::binary);
  EXPECT_EQ(log_.Start(), 1);
  EXPECT_EQ(Log(),
            "ZdbOpen c:\\Tevo2000\\Log\\20261218AppLog.zdb: bad header\r\n"
            "ZdbOpen c:\\Tevo2000\\Log\\20261218AppLog.zdb: damaged, kept as 20261218AppLog.zdb.damaged1; a new log is started\r\n"
            "ZdbOpen c:\\Tevo2000\\Log\\20261218AppLog.zid: damaged, kept as 20261218AppLog.zid.damaged1; a new log is started\r\n");
  EXPECT_EQ(fs::file_size(platform::NativePath("c:\\Tevo2000\\Log\\20261218AppLog.zdb.damaged1")), 968u);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  EXPECT_EQ(Records(DataOf("20261218")).size(), 1u);
}

TEST_F(TransLogTest, ARecordCutShortByACrashIsDroppedOnOpen) {
  ASSERT_EQ(log_.Start(), 1);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "41"), 1);
  log_.Close();
  // At this point 968 + 2 * 202 = 1372. The 57 bytes added next are less than one record, so the
  // open can tell them from whole records by the remainder: (1429 - 968) % 202 = 57.
  const auto whole = fs::file_size(DataOf("20261218"));
  { std::ofstream(DataOf("20261218"), std::ios::binary | std::ios::app) << std::string(57, 'z'); }
  captured_.Take();
  ASSERT_EQ(log_.Start(), 1);
  EXPECT_EQ(Log(), "ZdbOpen c:\\Tevo2000\\Log\\20261218AppLog.zdb: 57 bytes of a record cut short by a crash dropped\r\n");
  EXPECT_EQ(fs::file_size(DataOf("20261218")), whole);
  // If the tail had stayed, this record would begin at 1429 instead of 1372 and every later slice
  // would be shifted.
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "42"), 1);
  const auto records = Records(DataOf("20261218"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].substr(140, 2), "42") << "the next record is on the grid";
}

TEST_F(TransLogTest, RollOverFailureIsLoggedAndWritesNothing) {
  ASSERT_EQ(log_.Start(), 1);
  fs::remove_all(prefix_.driveC() / "Tevo2000" / "Log");
  // Moving the clock a day makes the next record need a new file, which cannot be created without
  // the directory.
  now_ += 24 * 3600;
  EXPECT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 0);
  EXPECT_EQ(Log(), "LogOpen Error!\r\n");
  // The empty name shows that the log does not fall back to the previous day's file after the
  // failed open.
  EXPECT_EQ(log_.CurrentName(), "");
  fs::create_directories(prefix_.driveC() / "Tevo2000" / "Log");
  EXPECT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);  // the next record tries again
}

// These overloads take the unpacked structures, so the offsets checked are those of the packed
// record: 68 for OperatorId, 85 for SigFlag and 142 for RETCODE.
TEST_F(TransLogTest, UnpackedHeadsAreLoggedPacked) {
  ASSERT_EQ(log_.Start(), 1);
  protocol::tagHalvikApplicationRequest req{};
  std::strcpy(req.TransId, "0000000000001234");
  std::strcpy(req.OperatorId, "OPER0001");
  req.SigFlag = '1';
  ASSERT_EQ(log_.LogRequest(req, "40"), 1);
  protocol::tagHalvikApplicationReply rpy{};
  std::strcpy(rpy.RETCODE, "EEO1");
  ASSERT_EQ(log_.LogReply(rpy, "41", "OPER0001"), 1);
  const std::vector<std::string> recs = Records(DataOf("20261218"));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].substr(0, 16), "0000000000001234");
  EXPECT_EQ(recs[0].substr(68, 8), "OPER0001");
  EXPECT_EQ(recs[0].substr(85, 1), "1");
  EXPECT_EQ(recs[1].substr(142, 4), "EEO1");
}

TEST_F(TransLogTest, ConcurrentSessionsAppendWholeRecords) {
  ASSERT_EQ(log_.Start(), 1);
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &failures] {
      for (int i = 0; i < kEach; ++i) {
        // Failures are counted and asserted after the join, because a fatal assertion here would
        // leave only this lambda and not the test.
        if (log_.LogRequest(Span(RequestHead()), "40") != 1) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::vector<std::string> recs = Records(DataOf("20261218"));
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(fs::file_size(DataOf("20261218")), 968u + kTransLogDiskRecordLen * kThreads * kEach);
  // The size and count would still match if two writers had mixed their bytes, so every head is
  // compared as well.
  for (const std::string& r : recs) ASSERT_EQ(r.substr(0, 126), RequestHead());
}

TEST_F(TransLogTest, ConcurrentSessionsRollOverToTheNewDayOnce) {
  ASSERT_EQ(log_.Start(), 1);
  ASSERT_EQ(log_.LogRequest(Span(RequestHead()), "40"), 1);
  // Set before the threads start and only read by them, so now_ needs no lock.
  now_ = Utc(2026, 12, 19, 0, 0, 1);  // every thread finds the new day's file missing at first
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &failures] {
      for (int i = 0; i < kEach; ++i) {
        if (log_.LogReply(Span(ReplyHead()), "41", "OPER0001") != 1) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // One old record and 8 * 50 = 400 new ones: a second roll-over that replaced the file would lose
  // records, and a late one would leave some in the old day.
  EXPECT_EQ(Records(DataOf("20261218")).size(), 1u);
  EXPECT_EQ(Records(DataOf("20261219")).size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(log_.CurrentName(), "c:\\Tevo2000\\Log\\20261219AppLog");
}

}  // namespace
}  // namespace tevo::gateway::store
