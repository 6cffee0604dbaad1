// tevo-client's file commands against the real gateway, as a new user runs them: put, ls,
// get, mv, rm; a large get interrupted with Ctrl+C and run again; a damaged digest; the
// area given by name; no progress output when standard error is not a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/services/registry_values.h"
#include "tests/client/dbf_test_util.h"
#include "tests/integration/transfer_site.h"
#include "tests/support/json_query.h"

namespace tevo::gateway::testing {
namespace {

// Runs tevo-client as a child process against one gateway and simulated central side, and judges
// it by exit code, its two output streams and the files left on either side. The whole suite
// shares one TransferSite, so files and log lines of one test are still there in the next; the
// tests therefore work in folders of their own, such as Big or Digest. Client() carries a command
// through to its end, while the interrupted download handles its process itself. Faults set in the
// simulator last until they are cleared, which TearDown does after each test.
const std::string kClientBin = kBinDir + "/tevo-client";

struct Outcome {
  // Stays -1 when the client did not start or had to be killed, a value none of the tests expects.
  int exit = -1;
  std::string out;
  std::string err;
};

class TevoClientFiles : public ::testing::Test {
 protected:
  // false leaves the extended file rights off. With them on, the operator could touch only its own
  // mailbox, and the folders used here would be refused.
  static void SetUpTestSuite() { site_ = new TransferSite(false); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  // A fatal failure here skips the test body, so no test runs against a site that did not come up.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kClientBin)) << kClientBin << " is missing";
    ASSERT_TRUE(site_->ok()) << site_->error();
  }
  // Runs after a failed ASSERT too, so a fault matching every session cannot reach into the next
  // test.
  void TearDown() override { site_->site().Control("clear"); }

  // The connection and login options come first, then the command with any options of its own,
  // such as --json before ls.
  std::vector<std::string> Args(const std::vector<std::string>& command) {
    std::vector<std::string> all{"--host",   "127.0.0.1", "--port", std::to_string(site_->site().site().gatePort()),
                                 "--user",   "OPER01",    "--password-stdin"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  Outcome Client(const std::vector<std::string>& command) {
    Program p(kClientBin, Args(command), site_->site().site().OutDir("tevo-client"),
              site_->site().operatorPassword() + "\n");
    Outcome o;
    // A client that hangs is killed after 120 s; exit keeps its -1 and err says why, so the
    // caller's first check reports it.
    if (!p.started() || !p.Wait(std::chrono::seconds(120))) {
      p.Signal(SIGKILL);
      p.Wait(std::chrono::seconds(5));
      o.err = "tevo-client did not end";
      return o;
    }
    o.exit = p.exitCode();
    o.out = p.out();
    o.err = p.err();
    return o;
  }
  // The whole log since the site started. A test that wants only its own lines notes the size
  // beforehand and looks at what follows.
  std::string HalvikLog() { return ReadFileBytes(site_->site().site().simDir() / "halvik.log"); }

  static TransferSite* site_;
};

TransferSite* TevoClientFiles::site_ = nullptr;

TEST_F(TevoClientFiles, PutListGetMoveRemove) {
  const auto report = site_->Local("report.txt");
  // 19 bytes with the first line end and 8 for the second line make 27, the size the listing must
  // show below.
  WriteFileBytes(report, "settlement report\r\nline 2\r\n");
  Outcome o = Client({"put", "2", report.string(), "Report\\report.txt"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_EQ(o.err.find("MiB/s"), std::string::npos) << o.err;  // not a terminal: no progress bar
  o = Client({"ls", "2", "Report"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("report.txt"), std::string::npos) << o.out;
  // The blanks on both sides keep 27 from matching inside a longer number.
  EXPECT_NE(o.out.find(" 27 "), std::string::npos) << o.out;
  const auto copy = site_->Local("copy.txt");
  o = Client({"get", "2", "Report\\report.txt", copy.string()});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(report));

  // Succeeds only if the name leads to the same area as the number 2 used for the put.
  o = Client({"mv", "FTP_A_BULLET", "Report\\report.txt", "Report\\old.txt"});  // the area by name
  EXPECT_EQ(o.exit, 0) << o.out << o.err;
  o = Client({"ls", "2", "Report"});
  EXPECT_NE(o.out.find("old.txt"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("report.txt"), std::string::npos) << o.out;
  o = Client({"rm", "2", "Report\\old.txt"});
  EXPECT_EQ(o.exit, 0) << o.out << o.err;
  // The file is already gone: a command that was well formed but failed gives 1, while bad usage
  // gives 2.
  o = Client({"rm", "2", "Report\\old.txt"});
  EXPECT_EQ(o.exit, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("rm failed"), std::string::npos) << o.err;

  // Bad usage and names that would leave the folder.
  EXPECT_EQ(Client({"ls", "9"}).exit, 2);
  EXPECT_EQ(Client({"get", "2", "Report\\"}).exit, 2);  // no local name in it
  // A parent folder, a drive, a rooted path, and a path that goes down one level and up two. Each
  // must fail without leaving even a partial file.
  for (const char* name : {"..\\secret.txt", "C:\\secret.txt", "\\secret.txt", "a/../../secret.txt"}) {
    o = Client({"get", "2", name, copy.string() + ".2"});
    EXPECT_EQ(o.exit, 1) << name;
    EXPECT_NE(o.err.find("get failed"), std::string::npos) << name << ": " << o.err;
    EXPECT_FALSE(std::filesystem::exists(copy.string() + ".2.part")) << name;
  }
}

TEST_F(TevoClientFiles, InterruptedGetGoesOnWhereItStopped) {
  // 16777216 bytes from a fixed seed: repeatable, and a continuation written at a wrong offset
  // would show in the comparison.
  const std::string bytes = RandomBytes(16u << 20, 21);
  WriteFileBytes(site_->Common("FTP_A_BULLET") / "Big" / "big.bin", bytes);
  const auto local = site_->Local("big.bin");
  // rfind with position 0 matches only at the start, so this is 0 when the reply begins with "ok"
  // and npos otherwise.
  ASSERT_EQ(site_->site().Control("fault * delay ms=250 type=40").rfind("ok", 0), 0u);
  {
    // Started directly, not through Client(), because the signal has to be sent while it is still
    // running.
    Program first(kClientBin, Args({"get", "2", "Big\\big.bin", local.string()}),
                  site_->site().site().OutDir("get-interrupted"), site_->site().operatorPassword() + "\n");
    // Interrupted once part of the file is there: with every block delayed, the blocks stay
    // small on a slow machine, and 16 MiB is far off.
    const auto part = local.string() + ".part";
    ASSERT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          // While the file is missing, file_size returns the largest value and sets ec, so the
          // size test alone would pass at once. It must stand first, as the call is what sets ec.
          return std::filesystem::file_size(part, ec) > 0 && !ec;
        },
        std::chrono::seconds(60)));
    first.Signal(SIGINT);  // Ctrl+C
    ASSERT_TRUE(first.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(first.exitCode(), 4) << first.err();  // a wait given up
  }
  // The delay has to go before the second run, which must fetch the rest within Client()'s 120 s.
  site_->site().Control("clear");
  // The size kept on disk is the offset at which the second run must ask for data.
  const auto kept = std::filesystem::file_size(local.string() + ".part");
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, bytes.size());
  EXPECT_FALSE(std::filesystem::exists(local));
  // Taken after the first run, whose own download from 0 would otherwise fail the check below.
  const std::size_t logFrom = HalvikLog().size();
  const Outcome o = Client({"get", "2", "Big\\big.bin", local.string()});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  // Compared as a bool, so a mismatch does not print 16 MiB of bytes.
  EXPECT_TRUE(ReadFileBytes(local) == bytes);
  const std::string log = HalvikLog().substr(logFrom);
  EXPECT_EQ(log.find("download Big\\big.bin at 0:"), std::string::npos);
  // The colon closes the number: with 1048576 bytes kept, only "at 1048576:" matches, not a longer
  // offset with the same beginning.
  EXPECT_NE(log.find("download Big\\big.bin at " + std::to_string(kept) + ":"), std::string::npos);
}

TEST_F(TevoClientFiles, DamagedDigestExitsOneAndLeavesNoFile) {
  WriteFileBytes(site_->Common("FTP_A_BULLET") / "Digest" / "d.bin", RandomBytes(100000, 22));
  // The bytes arrive but the digest does not fit them, so the file must not appear under its final
  // name.
  ASSERT_EQ(site_->site().Control("fault * bad-digest count=1").rfind("ok", 0), 0u);
  const auto local = site_->Local("d.bin");
  const Outcome o = Client({"get", "2", "Digest\\d.bin", local.string()});
  EXPECT_EQ(o.exit, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("get failed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(local));
}

TEST_F(TevoClientFiles, VersionsAndSync) {
  const std::vector<std::tuple<std::string, char, int>> fields = {
      {"PDTID", 'C', 8}, {"VERSION", 'C', 4}, {"PACKNO", 'C', 2}, {"PKGTYPE", 'C', 1}, {"UPDTYPE", 'C', 1},
      {"PKGFILE", 'C', 20}};
  // The records are fixed-width: "TEVOCLI11.2000" splits into TEVOCLI1, 1.20 and 00, shown as
  // 1.20.00. The next two digits are PKGTYPE and UPDTYPE: "01" is listed as full and may, "10" as
  // upgrade and must.
  tevo::testing::WriteBytes(site_->home() / "Public" / "Config" / "version.dbf",
                            tevo::testing::HandMadeDbf(fields, {"TEVOCLI11.2000" "01" "setup1.exe", "OTHERPRG0.5001" "10" "setup2.exe"}, 2));
  // Gives TEVOCLI1 an installed version to compare with; OTHERPRG gets none here and is listed
  // with 0.00.00.
  client::regvalues::WriteRegString("TEVOCLI1", "1.10.00");
  Outcome o = Client({"versions"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("TEVOCLI1 1.20.00 1.10.00 full     may    setup1.exe  (newer)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("OTHERPRG 0.50.01 0.00.00 upgrade  must   setup2.exe  (newer)"), std::string::npos) << o.out;

  const std::vector<std::tuple<std::string, char, int>> dirs = {
      {"DIRNAME", 'C', 40}, {"VERSION", 'C', 10}, {"NOTE", 'C', 20}, {"USERTYPE", 'C', 1}};
  std::string dirName = "Synced";
  // DIRNAME takes 40 characters; a shorter name would shift the version and the fields after it.
  dirName.resize(40, ' ');
  tevo::testing::WriteBytes(site_->Common("FTP_A_BULLET") / "ConfigVersion.dbf",
                            tevo::testing::HandMadeDbf(dirs, {dirName + "0000000003" + std::string(20, ' ') + "0"}, 1));
  WriteFileBytes(site_->Common("FTP_A_BULLET") / "Synced" / "s.conf", "synced");
  // Without a local version table the sync has no earlier state to compare with. A file that is
  // already absent is no error.
  std::filesystem::remove(site_->home() / "Public" / "ConfigVersion.dbf");
  o = Client({"sync"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("configuration files in step"), std::string::npos) << o.out;
  EXPECT_EQ(ReadFileBytes(site_->home() / "Public" / "Synced" / "s.conf"), "synced");
}

// ls --json is one array a JSON parser reads, with the listing's values; a refused ls
// prints no document and exits 1.
TEST_F(TevoClientFiles, ListingAsJson) {
  // JsonQuery evaluates its expressions in Python, so without it there is nothing to check with.
  if (!tevo::testing::HavePython()) GTEST_SKIP() << "python3 is not installed";
  WriteFileBytes(site_->Common("FTP_A_BULLET") / "Json" / "a.txt", "abc");
  WriteFileBytes(site_->Common("FTP_A_BULLET") / "Json" / "bb.txt", std::string(1000, 'b'));
  Outcome o = Client({"--json", "ls", "2", "Json"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  const tevo::testing::JsonResult files =
      tevo::testing::JsonQuery(o.out, "sorted((f['name'], f['size']) for f in d if f['name'].endswith('.txt'))");
  EXPECT_TRUE(files.ok) << o.out << files.value;
  // The quotes around 3 and 1000 show that sizes are JSON strings, not numbers. Sorting makes the
  // order of the listing irrelevant.
  EXPECT_EQ(files.value, "[('a.txt', '3'), ('bb.txt', '1000')]") << o.out;
  const tevo::testing::JsonResult keys = tevo::testing::JsonQuery(o.out, "sorted(d[0].keys())");
  // The exact set of keys: one added, dropped or renamed fails here.
  EXPECT_EQ(keys.value, "['attr', 'date', 'name', 'size', 'time']") << o.out;

  o = Client({"--no-header", "ls", "2", "Json"});
  ASSERT_EQ(o.exit, 0) << o.out << o.err;
  // "attr" stands for the header line; neither file name contains it.
  EXPECT_EQ(o.out.find("attr"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("bb.txt"), std::string::npos) << o.out;

  o = Client({"--json", "ls", "2", "..\\secret"});
  EXPECT_EQ(o.exit, 1) << o.out << o.err;
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace tevo::gateway::testing
