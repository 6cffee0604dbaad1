// The fast channel's own client against a scripted fast server on a socket pair: the
// download with its restart code, refusals and blocks outside the file; the block-size
// rule; the logon refusal text; and the user-list version check.
#include "gateway/central/fast_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/central/maint_tasks.h"
#include "protocol/ftp_records.h"
#include "protocol/maint_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway {
namespace {
namespace fs = std::filesystem;

// One reply of the scripted server: RETCODE, and for "0000" the block of the file.
struct Reply {
  std::string code;
  std::int32_t total = 0, offset = 0;
  std::string block;
  std::string note;
};

// The header's package size counts the message alone, not the header, which is how ReadCode on the
// other side knows how many bytes to read after it.
std::string Frame(const std::string& message) {
  unsigned char head[protocol::kCentralHeadLen];
  protocol::EncodeCentralHeader(protocol::ClearHeader(static_cast<std::uint32_t>(message.size())), head);
  return std::string(reinterpret_cast<char*>(head), sizeof head) + message;
}

// Only "0000" carries an FTP header and a block. With any other code data stays empty, so total,
// offset and block of the Reply are ignored and DataSize is set to 0.
std::string ReplyMessage(const Reply& r) {
  protocol::ReplyHead head{};
  protocol::SetField(head.RETCODE, r.code);
  protocol::SetField(head.Note, r.note);
  std::string data;
  if (r.code == "0000") {
    unsigned char ftp[protocol::kFtpHeaderLen];
    protocol::FtpHeader h;
    h.fileSize = r.total;
    h.offset = r.offset;
    h.blockSize = static_cast<std::int32_t>(r.block.size());
    protocol::EncodeFtpHeader(h, ftp);
    data = std::string(reinterpret_cast<char*>(ftp), sizeof ftp) + r.block;
  }
  // DataSize covers the FTP header and the block together, and must be set before the head is
  // packed below.
  protocol::SetDataSize(head.DataSize, static_cast<int>(data.size()));
  // The spaces reserve room for the head, which PackReplyHead writes in place right after the
  // two-character code.
  std::string m = "41" + std::string(protocol::kHeadLen, ' ');
  protocol::PackReplyHead(head, reinterpret_cast<unsigned char*>(m.data() + 2));
  return m + data;
}

// Reads one frame from fd; its message code ("" at the end).
std::string ReadCode(int fd) {
  unsigned char head[protocol::kCentralHeadLen];
  // MSG_WAITALL because a stream socket may deliver a frame in pieces; a short read means the peer
  // closed and counts as the end.
  if (::recv(fd, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) return "";
  std::string data(protocol::DecodeCentralHeader(head).PkgSize, '\0');
  if (!data.empty() && ::recv(fd, data.data(), data.size(), MSG_WAITALL) != static_cast<ssize_t>(data.size())) return "";
  return data.substr(0, 2);
}

class FastDownloadTest : public ::testing::Test {
 protected:
  // Runs the download against a server that answers each "40" with the next replies of
  // script (one list per request), ignoring "83".
  int Download(const std::vector<std::vector<Reply>>& script, MsgBuf& msg) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FastClient c;
    c.sock = platform::net::Socket(fds[0]);
    // The thread borrows script by reference, which holds because it is joined before Download
    // returns; fd is its own copy.
    std::thread server([&, fd = fds[1]] {
      for (const auto& answers : script) {
        std::string code;
        while ((code = ReadCode(fd)) == "83") {
        }
        if (code != "40") break;
        for (const Reply& r : answers) {
          const std::string f = Frame(ReplyMessage(r));
          // A client that gave up may have closed its end already; MSG_NOSIGNAL makes that a
          // failed send instead of a SIGPIPE that would kill the test process.
          if (::send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size())) break;
        }
      }
      ::shutdown(fd, SHUT_WR);
      // Keeps reading until the client closes, so whatever the client still sends finds an open
      // peer.
      while (!ReadCode(fd).empty()) {
      }
      ::close(fd);
    });
    const int r = FastFtpDownload(msg, c, "public\\Config\\srvdir.conf", local_);
    // Must come before the join: the server's last loop ends only when it sees this end closed.
    c.sock.Close();
    server.join();
    return r;
  }
  std::string Local() const { return testing::ReadAll(local_); }

  testing::TestPrefix prefix_;
  // Built from prefix_, so it has to be declared after it.
  std::string local_ = prefix_.dir() + "/got.bin";
};

TEST_F(FastDownloadTest, BlocksAreWrittenAtTheirOffsetsAndTheRestartCodeBeginsAgain) {
  char msg[kConnectMsgLen] = {};
  const std::string file = "0123456789abcdefghij";
  // The first "40" gets ten X bytes and then the restart code; the second gets bytes 0-9, bytes
  // 10-19 and an empty block at offset 20, the file's end. No X may survive in the local file.
  EXPECT_EQ(Download({{{"0000", 20, 0, "XXXXXXXXXX", ""}, {"6008", 0, 0, "", "again"}},
                      {{"0000", 20, 0, file.substr(0, 10), ""}, {"0000", 20, 10, file.substr(10), ""}, {"0000", 20, 20, "", ""}}},
                     msg),
            0);
  EXPECT_EQ(Local(), file);
}

TEST_F(FastDownloadTest, RefusalsAndBlocksOutsideTheFileFail) {
  char msg[kConnectMsgLen] = {};
  EXPECT_EQ(Download({{{"2001", 0, 0, "", "no such file"}}}, msg), -1);
  EXPECT_STREQ(msg, "no such file\r\n");
  // Offset 5 plus 10 bytes ends at 15, past the declared size of 10.
  EXPECT_EQ(Download({{{"0000", 10, 5, "0123456789", ""}}}, msg), -1);
  // The server goes away after the first block.
  EXPECT_EQ(Download({{{"0000", 20, 0, "0123456789", ""}}}, msg), -1);
}

TEST(FastBlockSizeTest, DoublesAfterFastRepliesAndHalvesAfterSlowOnes) {
  struct Case {
    int before;
    double seconds;
    int after;
  };
  // Up to 4 seconds doubles, 5 leaves the size alone, 9 halves; the size stays between 1024 and
  // kFastMaxBlock.
  const Case cases[] = {
      {8192, 3.0, 16384}, {8192, 4.0, 16384}, {8192, 5.0, 8192},         {2048, 9.0, 1024},
      {1024, 9.0, 1024},  {kFastMaxBlock, 1.0, kFastMaxBlock}, {kFastMaxBlock, 9.0, kFastMaxBlock / 2},
  };
  for (const Case& c : cases) {
    FastBlockSize().store(c.before);
    AdaptBlockSize(c.seconds);
    EXPECT_EQ(FastBlockSize().load(), c.after) << c.before << " after " << c.seconds << " s";
  }
  // The size is shared by the whole process, so the starting value is put back for the tests that
  // follow.
  FastBlockSize().store(kFastFirstBlock);
}

TEST(FastRecordsTest, RefusalTextIsCutAndBlockSizeSitsWhereTheProductIs) {
  const std::string longText(60, 'a');
  const std::string refusal = protocol::MakeFastLogonRefusal(longText);
  ASSERT_EQ(refusal.size(), 126u);
  EXPECT_EQ(refusal[32], '\0');
  EXPECT_EQ(refusal[63], 'F');
  // The text field holds 51 characters: 60 are cut to 48 plus three dots, while exactly 51 fit
  // uncut.
  EXPECT_EQ(refusal.substr(73, 51), std::string(48, 'a') + "...");
  EXPECT_EQ(protocol::MakeFastLogonRefusal(std::string(51, 'b')).substr(73, 51), std::string(51, 'b'));
  EXPECT_EQ(protocol::MakeBlockSizeMessage(16384).substr(56, 9), "000016384");
  const std::string logon = protocol::MakeFastLogonRequest("SITE0001", "PASSWORD", "ZUDE0001", {"srvdirversion"});
  // The 13-character name is padded to 16, and that 16 is also the nine-digit length at offset 72.
  EXPECT_EQ(logon.size(), 126u + 16u);
  EXPECT_EQ(logon.substr(56, 8), "ZUDE0001");
  EXPECT_EQ(logon[71], '4');
  EXPECT_EQ(logon.substr(72, 9), "000000016");
  EXPECT_EQ(logon.substr(126), "srvdirversion   ");
}

TEST(UserInfoVersionTest, StoredVersionDecidesWhetherListsAreFetched) {
  testing::TestPrefix prefix;
  const std::string gatePath = "c:\\Tevo2000\\";
  const fs::path data = prefix.driveC() / "Tevo2000" / "Data";
  // Needed up front, since an ofstream does not create missing directories.
  fs::create_directories(data);
  const std::string v1 = "00000000000000000001", v2 = "00000000000000000002";
  EXPECT_GE(CompareUserInfoVersion(gatePath, std::string(20, '0')), 0);  // never, even without a file
  EXPECT_EQ(CompareUserInfoVersion(gatePath, v1), -1);
  // The temporary stream closes at the end of the statement, so the 19 bytes, one too few for a
  // version, are on disk before the next comparison.
  std::ofstream(data / "UserInfo_Version.dat", std::ios::binary) << v1.substr(0, 19);
  EXPECT_EQ(CompareUserInfoVersion(gatePath, v1), -2);
  ASSERT_EQ(SaveUserInfoVersion(gatePath, v1), 1);
  EXPECT_EQ(testing::ReadAll(data / "UserInfo_Version.dat"), v1);
  EXPECT_EQ(CompareUserInfoVersion(gatePath, v1), 0);
  EXPECT_EQ(CompareUserInfoVersion(gatePath, v2), -3);
}

TEST(PlainFileNameTest, NamesThatLeaveTheirFolderAreRefused) {
  // Refused are empty and dot names, either kind of slash and a drive colon; dots inside a name
  // and non-ASCII bytes are fine.
  for (const char* bad : {"", ".", "..", "..\\x.conf", "a/b", "c:x", "\\etc\\passwd"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  for (const char* good : {"address.conf", "a..b", "地址.conf"}) EXPECT_TRUE(IsPlainFileName(good)) << good;
}

}  // namespace
}  // namespace tevo::gateway
