// File transfer through the real gateway to the simulated central file areas: whole files
// up and down compared byte for byte, a killed download resumed, a damaged digest, the
// block sizes adapting, rename and delete under the file rights, and remote names that
// would leave their folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/integration/transfer_site.h"

namespace tevo::gateway::testing {
namespace {

// Goes with kAreaDir: the client calls name the area by this number, while the tests plant and
// check files under the folder of that name. Both must change together, or a test would look in
// one area for what it requested from another.
constexpr int kArea = 0;  // "FTP_A_QS", under the extended file rights
const std::string kAreaDir = "FTP_A_QS";
const std::string kClientBin = kBinDir + "/tevo-client";

// The site is built once and shared by the tests here, while each test logs on with a session of
// its own. Nothing in the fixture removes files between tests, so each test works on file names of
// its own, and a new test should do the same.
class FileTransfer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new TransferSite(); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // session_ before it logs off.
    ASSERT_TRUE(site_->ok()) << site_->error();
    session_ = site_->Login(&host_);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // Armed faults are dropped before the logoff, so that neither the logoff nor the next test on
    // the shared site runs into one.
    site_->site().Control("clear");
    if (session_) session_->DoLogoff();
  }

  static TransferSite* site_;
  // Declared before session_ because members are destroyed in reverse order: the session, which
  // was given this object's address at the logon, goes first.
  RecordingHost host_;
  std::unique_ptr<client::ShareClass> session_;
};

TransferSite* FileTransfer::site_ = nullptr;

TEST_F(FileTransfer, UploadThenDownloadIsByteForByte) {
  // Counted in blocks of 16384 bytes, the sizes cover no data at all, exactly one block, six
  // blocks with 1699 bytes left over (100003 - 98304), and a transfer of many blocks.
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {{"empty.bin", 0}, {"one.bin", 16384}, {"odd.bin", 100003}, {"big.bin", 64u << 20}};
  for (const auto& c : cases) {
    const std::string bytes = RandomBytes(c.size, static_cast<unsigned>(c.size));
    const auto source = site_->Local(std::string("src-") + c.name);
    WriteFileBytes(source, bytes);
    const std::string remote = std::string("00000001\\") + c.name;
    ASSERT_EQ(session_->UploadFile(source.c_str(), remote.c_str(), kArea), 1) << c.name << ": " << session_->m_strErrMsg;
    // The stored file is checked before it is downloaded again, since a fault that changed the
    // bytes one way going up and back coming down would not show in the copy. Comparing to a bool
    // keeps a mismatch from printing up to 64 MiB.
    EXPECT_EQ(ReadFileBytes(site_->Own(kAreaDir) / "00000001" / c.name) == bytes, true) << c.name;
    const auto copy = site_->Local(std::string("copy-") + c.name);
    ASSERT_EQ(session_->DownloadFile(copy.c_str(), remote.c_str(), kArea), 1) << c.name << ": " << session_->m_strErrMsg;
    EXPECT_TRUE(ReadFileBytes(copy) == bytes) << c.name;
    EXPECT_FALSE(std::filesystem::exists(copy.string() + ".part")) << c.name;
  }
  // The count runs over all four cases, so this shows that progress was reported at least once,
  // not that it was for each file.
  EXPECT_GT(host_.progressCalls, 0);
}

TEST_F(FileTransfer, ListingShowsNamesAndSizes) {
  // The two files lie in different places, one under Own and one under Common; the count of 2
  // below shows that a single listing covers both.
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "list" / "a.txt", "hello");
  WriteFileBytes(site_->Common(kAreaDir) / "00000001" / "list" / "b.txt", std::string(70000, 'x'));
  const client::ListHandle dir = session_->DoDir("00000001\\list", kArea);
  ASSERT_NE(dir, 0u) << session_->m_strErrMsg;
  ASSERT_EQ(session_->GetDirFileNums(dir), 2);
  client::tagDirFileInfo info{};
  // On success the return value is the index plus one: entry 0 gives 1 and entry 1 gives 2. An
  // index outside 0 to 1 gives -1.
  ASSERT_EQ(session_->GetDirFileInfo(dir, 0, &info), 1);
  EXPECT_STREQ(info.FileName, "a.txt");
  EXPECT_EQ(info.FileSize, 5);
  EXPECT_EQ(std::string(info.FileTime).size(), 8u);
  ASSERT_EQ(session_->GetDirFileInfo(dir, 1, &info), 2);
  EXPECT_EQ(info.FileSize, 70000);
  EXPECT_EQ(session_->GetDirFileInfo(dir, 2, &info), -1);
  EXPECT_EQ(session_->GetDirFileInfo(dir, -1, &info), -1);
  EXPECT_EQ(session_->m_strErrMsg, "无效的NO.号");
  // Any other request makes the handle foreign.
  session_->DoDir("00000001", kArea);
  EXPECT_EQ(session_->GetDirFileNums(dir + 1), -1);

  // A listing whose last entry claims more bytes than the reply carries is refused whole.
  ASSERT_EQ(site_->site().Control("fault * bad-listing count=1").rfind("ok", 0), 0u);
  // The same folder was listed without trouble above, so the handle 0, which means failure, comes
  // from the damaged entry alone.
  EXPECT_EQ(session_->DoDir("00000001\\list", kArea), 0u);
  EXPECT_NE(session_->m_strErrMsg.find("已拒绝"), std::string::npos) << session_->m_strErrMsg;
}

TEST_F(FileTransfer, KilledDownloadResumesWithTheRest) {
  const std::string bytes = RandomBytes(16u << 20, 7);
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "resume.bin", bytes);
  const auto local = site_->Local("resume.bin");
  // Slow blocks, so that the program is killed half-way.
  ASSERT_EQ(site_->site().Control("fault * delay ms=300 type=40").rfind("ok", 0), 0u);
  // Both runs use the same arguments. The second can only resume because its local name leads it
  // to the .part file the first one left.
  const std::vector<std::string> args{"--host", "127.0.0.1", "--port", std::to_string(site_->site().site().gatePort()),
                                      "--user", "OPER01", "--password-stdin", "--quiet",
                                      "get", "0", "00000001\\resume.bin", local.string()};
  {
    Program first(kClientBin, args, site_->site().site().OutDir("get-1"), site_->site().operatorPassword() + "\n");
    const auto part = local.string() + ".part";
    ASSERT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          // On an error file_size returns the largest possible value, which would pass the size
          // test, so a .part file that does not exist yet has to be ruled out through ec. At 16 K
          // a block, 2 MiB is 128 blocks, or about 38 s of delay, within the 60 s allowed.
          return std::filesystem::file_size(part, ec) >= (2u << 20) && !ec;
        },
        std::chrono::seconds(60)));
    // SIGKILL cannot be caught, so the client gets no chance to tidy up or finish its file. The
    // wait after it makes sure that the .part file has stopped growing before its size is read.
    first.Signal(SIGKILL);
    first.Wait(std::chrono::seconds(10));
  }
  site_->site().Control("clear");
  const auto kept = std::filesystem::file_size(local.string() + ".part");
  // If the first run had fetched everything, the second would have nothing to resume and the
  // offsets checked below would prove nothing.
  EXPECT_LT(kept, bytes.size());
  EXPECT_FALSE(std::filesystem::exists(local));
  // Only the length matters: it cuts the first run's lines from the later log, as that run did
  // start at offset 0.
  const std::string logBefore = ReadFileBytes(site_->site().site().simDir() / "halvik.log");

  Program second(kClientBin, args, site_->site().site().OutDir("get-2"), site_->site().operatorPassword() + "\n");
  ASSERT_TRUE(second.Wait(std::chrono::seconds(60)));
  EXPECT_EQ(second.exitCode(), 0) << second.out() << second.err();
  EXPECT_TRUE(ReadFileBytes(local) == bytes);
  // The second run asked for nothing before the size that was on disk.
  const std::string logAfter = ReadFileBytes(site_->site().site().simDir() / "halvik.log").substr(logBefore.size());
  // The colon closes the number, so an offset such as 2097152 is not found inside 20971520.
  EXPECT_EQ(logAfter.find("download 00000001\\resume.bin at 0:"), std::string::npos) << logAfter.substr(0, 2000);
  EXPECT_NE(logAfter.find("download 00000001\\resume.bin at " + std::to_string(kept) + ":"), std::string::npos);
}

TEST_F(FileTransfer, WrongDigestLeavesNoFinalFile) {
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "digest.bin", RandomBytes(50000, 3));
  ASSERT_EQ(site_->site().Control("fault * bad-digest count=1").rfind("ok", 0), 0u);
  const auto local = site_->Local("digest.bin");
  EXPECT_EQ(session_->DownloadFile(local.c_str(), "00000001\\digest.bin", kArea), 0);
  EXPECT_NE(session_->m_strErrMsg.find("校验错误"), std::string::npos) << session_->m_strErrMsg;
  EXPECT_FALSE(std::filesystem::exists(local));
  // The partial file has to go as well: a later download would resume from it and build on the
  // damaged bytes.
  EXPECT_FALSE(std::filesystem::exists(local.string() + ".part"));

  // The same for an upload: the check reports the damage.
  const auto source = site_->Local("digest-up.bin");
  WriteFileBytes(source, RandomBytes(30000, 4));
  ASSERT_EQ(site_->site().Control("fault * bad-digest count=1").rfind("ok", 0), 0u);
  EXPECT_EQ(session_->UploadFile(source.c_str(), "00000001\\digest-up.bin", kArea), 0);
  EXPECT_NE(session_->m_strErrMsg.find("上传的文件可能被破坏"), std::string::npos) << session_->m_strErrMsg;
}

TEST_F(FileTransfer, ReplyCutMidBlockFailsWithoutWriting) {
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "cut.bin", RandomBytes(40000, 5));
  const auto local = site_->Local("cut.bin");
  ASSERT_EQ(site_->site().Control("fault * close-mid-frame type=40 count=1").rfind("ok", 0), 0u);
  // This call fetches a single block and reports failure as -1, where the whole-file calls return
  // 0. The part of the block that did arrive must not be written or counted.
  EXPECT_EQ(session_->FtpRecvFile(local.c_str(), "00000001\\cut.bin", 0, 16384, kArea), -1);
  EXPECT_FALSE(std::filesystem::exists(local));
}

TEST_F(FileTransfer, BlockSizeGrowsOnFastBlocksAndShrinksOnSlowOnes) {
  // The sizes are in units of 1024 bytes, as init=16 giving 16384 shows. With lowsec and highsec
  // both 4, the outcome turns on one limit: a block quicker than 4 s grows the next one, a slower
  // one shrinks it. The two largest sizes differ, so mixing up the directions would show.
  WriteFileBytes(site_->home() / "client" / "Config" / "DataSize.ini",
                 "[rec]\r\ninit=16\r\nlowsize=8\r\nhighsize=64\r\nlowsec=4\r\nhighsec=4\r\n"
                 "[snd]\r\ninit=16\r\nlowsize=8\r\nhighsize=32\r\nlowsec=4\r\nhighsec=4\r\n");
  session_->SetDataSize();
  ASSERT_EQ(session_->m_nRecvBlock, 16384);
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "grow.bin", RandomBytes(1u << 20, 9));
  const auto local = site_->Local("grow.bin");
  int offset = 0;
  // The blocks asked for are 16384, 32768, 65536 and 65536 bytes, 180224 in all. That is well
  // inside the 1 MiB file, so none is cut short by its end.
  for (int i = 0; i < 4; ++i) {
    const int got = session_->FtpRecvFile(local.c_str(), "00000001\\grow.bin", offset, session_->m_nRecvBlock, kArea);
    ASSERT_GT(got, 0) << session_->m_strErrMsg;
    offset += got;
  }
  EXPECT_EQ(session_->m_nRecvBlock, 65536);  // 16 K doubled twice, then held at the largest
  // 4300 ms is just over the 4 s limit, so this one block halves the size from 65536 to 32768.
  ASSERT_EQ(site_->site().Control("fault * delay ms=4300 type=40 count=1").rfind("ok", 0), 0u);
  ASSERT_GT(session_->FtpRecvFile(local.c_str(), "00000001\\grow.bin", offset, session_->m_nRecvBlock, kArea), 0);
  EXPECT_EQ(session_->m_nRecvBlock, 32768);

  const auto source = site_->Local("grow-up.bin");
  WriteFileBytes(source, RandomBytes(300000, 10));
  offset = 0;
  // Sending starts at 16384 and reaches its own limit of 32768 after one block; the other two show
  // that it stays there.
  for (int i = 0; i < 3; ++i) {
    const int sent = session_->FtpSndFile(source.c_str(), "00000001\\grow-up.bin", offset, session_->m_nSendBlock, kArea);
    ASSERT_GT(sent, 0) << session_->m_strErrMsg;
    offset += sent;
  }
  EXPECT_EQ(session_->m_nSendBlock, 32768);
}

TEST_F(FileTransfer, RenameAndDeleteUnderTheFileRights) {
  const auto source = site_->Local("mv.txt");
  WriteFileBytes(source, "settlement");
  ASSERT_EQ(session_->UploadFile(source.c_str(), "00000001\\mv.txt", kArea), 1) << session_->m_strErrMsg;
  ASSERT_EQ(session_->FtpRenFile("00000001\\mv.txt", "00000001\\moved.txt", kArea), 1) << session_->m_strErrMsg;
  EXPECT_FALSE(std::filesystem::exists(site_->Own(kAreaDir) / "00000001" / "mv.txt"));
  EXPECT_EQ(ReadFileBytes(site_->Own(kAreaDir) / "00000001" / "moved.txt"), "settlement");
  ASSERT_EQ(session_->FtpDelFile("00000001\\moved.txt", kArea), 1) << session_->m_strErrMsg;
  EXPECT_FALSE(std::filesystem::exists(site_->Own(kAreaDir) / "00000001" / "moved.txt"));
  EXPECT_EQ(session_->FtpDelFile("00000001\\moved.txt", kArea), 0);  // the central side: no such file

  // Another mailbox: the gateway refuses before the central side sees the request.
  WriteFileBytes(site_->Own(kAreaDir) / "00000002" / "x.txt", "other");
  const int before = site_->CentralRequests();
  EXPECT_EQ(session_->FtpDelFile("00000002\\x.txt", kArea), 0);
  // The code tells who refused: E001 comes from the gateway, while the central side's refusal at
  // the end of this test carries 2002.
  EXPECT_EQ(session_->m_strResultCode, "E001");
  EXPECT_EQ(session_->m_strErrMsg, "该操作员无信箱00000002的文件操作权限!");
  EXPECT_EQ(session_->FtpRenFile("00000002\\x.txt", "00000002\\y.txt", kArea), 0);
  EXPECT_EQ(session_->m_strResultCode, "E001");
  EXPECT_EQ(site_->CentralRequests(), before);
  EXPECT_EQ(session_->FtpSndFile(source.c_str(), "00000002\\up.txt", 0, 16384, kArea), -1);
  EXPECT_EQ(session_->m_strResultCode, "E001");
  // A rename out of the own mailbox into another one: the new name is checked too.
  ASSERT_EQ(session_->UploadFile(source.c_str(), "00000001\\stay.txt", kArea), 1) << session_->m_strErrMsg;
  // Counted afresh, because the upload just before went to the central side and raised the number.
  const int beforeRename = site_->CentralRequests();
  EXPECT_EQ(session_->FtpRenFile("00000001\\stay.txt", "00000002\\stay.txt", kArea), 0);
  EXPECT_EQ(session_->m_strErrMsg, "该操作员无信箱00000002的文件操作权限!");
  EXPECT_EQ(site_->CentralRequests(), beforeRename);
  EXPECT_TRUE(std::filesystem::exists(site_->Own(kAreaDir) / "00000001" / "stay.txt"));
  EXPECT_EQ(ReadFileBytes(site_->Own(kAreaDir) / "00000002" / "x.txt"), "other");

  // A name the central side refuses.
  ASSERT_EQ(site_->site().Control("fault * refuse-name count=1").rfind("ok", 0), 0u);
  EXPECT_EQ(session_->FtpDelFile("00000001\\any.txt", kArea), 0);
  EXPECT_EQ(session_->m_strResultCode, "2002");
}

TEST_F(FileTransfer, NamesLeavingTheirFolderAreRefusedBeforeAnyByte) {
  const auto local = site_->Local("unsafe.bin");
  const int before = site_->CentralRequests();
  // The names cover climbing out at the start, climbing out after a permitted mailbox, absolute
  // paths with either slash, and drive letters with and without a backslash. The last one climbs
  // with forward slashes and gets no further than the area's own folder, yet is refused too.
  for (const char* name : {"..\\x.txt", "00000001\\..\\..\\x.txt", "/etc/passwd", "\\x.txt", "C:x.txt", "c:\\x.txt",
                           "00000001/../x"}) {
    EXPECT_EQ(session_->FtpRecvFile(local.c_str(), name, 0, 16384, kArea), -1) << name;
    EXPECT_NE(session_->m_strErrMsg.find("不安全"), std::string::npos) << name << ": " << session_->m_strErrMsg;
    EXPECT_EQ(session_->FtpDelFile(name, kArea), 0) << name;
    EXPECT_EQ(session_->DownloadFile(local.c_str(), name, kArea), 0) << name;
  }
  // Every name was tried with the same local path, so one check after the loop covers them all.
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_FALSE(std::filesystem::exists(local.string() + ".part"));
  EXPECT_EQ(site_->CentralRequests(), before);
}

TEST_F(FileTransfer, NotLoggedInFailsAtOnce) {
  client::ShareClass idle;
  idle.m_bShowMsg = 0;
  // Each call fails with its own value: -1 for a block, 0 for a listing handle and 0 for a rename.
  EXPECT_EQ(idle.FtpRecvFile("x", "00000001\\x", 0, 16384, kArea), -1);
  EXPECT_EQ(idle.m_strErrMsg, "你尚未登录!");
  EXPECT_EQ(idle.DoDir("00000001", kArea), 0u);
  EXPECT_EQ(idle.FtpRenFile("a", "b", kArea), 0);
}

TEST_F(FileTransfer, PipelinedDownloadWritesTheRangeInOrder) {
  const std::string bytes = RandomBytes(40000, 11);
  WriteFileBytes(site_->Own(kAreaDir) / "00000001" / "pipe.bin", bytes);
  const auto local = site_->Local("pipe.bin");
  client::tagFtpRequest req{0, 0, 0, 0, 40000};
  client::tagFtpReply reply{};
  // One call covers the whole range of 40000 bytes, and BlockSize comes back as that total.
  // Comparing the full content also catches pieces written in the wrong order.
  ASSERT_EQ(session_->DoFtpReceiveReq("04", "00000001\\pipe.bin", local.c_str(), &req, &reply, 0, kArea), 1)
      << session_->m_strErrMsg;
  EXPECT_EQ(reply.BlockSize, 40000);
  EXPECT_TRUE(ReadFileBytes(local) == bytes);
  // Only the service type differs from the call above, so the refusal can be put down to it alone.
  EXPECT_EQ(session_->DoFtpReceiveReq("03", "00000001\\pipe.bin", local.c_str(), &req, &reply, 0, kArea), 0);
  EXPECT_EQ(session_->m_strErrMsg, "服务类型非法");
}

}  // namespace
}  // namespace tevo::gateway::testing
