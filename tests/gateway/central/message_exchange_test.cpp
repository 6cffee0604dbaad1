// Frames over a real TLS session to a scripted peer: whole frames both ways (large ones
// compressed and spilled), the resumable receive with its dispatch, and bad input from the
// central side.

#include "gateway/central/message_exchange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/packet_header.h"
#include "tests/gateway/central/tls_peer.h"
#include "tests/gateway/security/site_fixture.h"
#include "tests/gateway/service/test_prefix.h"

namespace {

namespace gw = tevo::gateway;
namespace t = tevo::gateway::testing;
using tevo::protocol::DiriBuf;

// A raw frame: header with the given lengths and flag, then data.
std::string RawFrame(const std::string& data, char zip = '0', long pkgSize = -1) {
  tevo::protocol::PacketHeader h;
  h.PkgSize = static_cast<std::uint32_t>(pkgSize < 0 ? static_cast<long>(data.size()) : pkgSize);
  h.ZipFlag = zip;
  h.PlainSize = static_cast<std::uint32_t>(data.size());
  unsigned char head[9];
  tevo::protocol::EncodeCentralHeader(h, head);
  return std::string(reinterpret_cast<char*>(head), 9) + data;
}

std::string Contents(const DiriBuf& buf) {
  std::string s(static_cast<std::size_t>(buf.GetSize()), '\0');
  buf.DiriToMemcpy(s.data(), 0, buf.GetSize());
  return s;
}

// RecvFromHalvik until the frame is whole or the receive fails, waiting for the socket in
// between as the session loops do (at most about 10 s).
template <typename Form>
int RecvWhole(Form form, gw::ServerLink& link, bool noDispatch, const gw::FrameDispatch& dispatch) {
  for (int round = 0; round < 100; ++round) {
    const int r = gw::RecvFromHalvik(form, link, noDispatch, dispatch);
    if (r != gw::kRecvIncomplete) return r;
    gw::WaitForFrame(link, gw::FrameWatch{}, 100);
  }
  return gw::kRecvIncomplete;
}

class MessageExchangeTest : public ::testing::Test {
 protected:
  // Spilled frames and the compressor's files go to the current directory: the test's own.
  void SetUp() override {
    ASSERT_TRUE(pki_.ok());
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(prefix_.dir());
  }
  void TearDown() override { std::filesystem::current_path(oldDir_); }

  // Connects a link to the peer and completes the client handshake.
  void Connect(const t::ScriptedPeer& peer, gw::ServerLink& link) {
    link.sock = tevo::platform::net::Socket::Tcp();
    ASSERT_TRUE(link.sock.Connect("127.0.0.1", static_cast<std::uint16_t>(peer.port())));
    link.ssl.reset(SSL_new(pki_.clientCtx.get()));
    gw::PrepareLinkSsl(link.ssl.get());
    ASSERT_EQ(gw::AttachLinkSocket(link.ssl.get(), link.sock.fd()), 1);
    ASSERT_EQ(SSL_connect(link.ssl.get()), 1);
  }

  t::TestPrefix prefix_;
  t::LogCapture log_;
  t::TestPki pki_{prefix_.dir()};
  std::filesystem::path oldDir_;
};

TEST_F(MessageExchangeTest, LargeFrameGoesOutCompressedAndComesBackWhole) {
  // 2 MiB + 1 data bytes: more than one piece, spilled to a file, sent through gzip.
  std::string data(gw::kFramePiece + 1, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + (i * 7 % 23));
  data[0] = '4';
  data[1] = '0';
  std::string received;
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
    DiriBuf in;
    if (gw::RecvReplyFromHalvik(ssl, in) == 1) received = Contents(in);
    // The data go back in a fresh frame, compressed again on the way.
    unsigned char head[9];
    tevo::protocol::EncodeCentralHeader(tevo::protocol::ClearHeader(static_cast<std::uint32_t>(data.size())), head);
    DiriBuf plain;
    plain.SetSize(9 + static_cast<int>(data.size()));
    plain.MemcpyToDiri(0, head, 9);
    plain.MemcpyToDiri(9, data.data(), static_cast<int>(data.size()));
    gw::SendToHalvik(ssl, plain);
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));

  DiriBuf out;
  ASSERT_EQ(gw::MakeCentralFrame(out, "40", data.data() + 2, static_cast<int>(data.size()) - 2), 1);
  ASSERT_EQ(gw::SendToHalvik(link.ssl.get(), out), 1);
  DiriBuf back;
  ASSERT_EQ(gw::RecvReplyFromHalvik(link.ssl.get(), back), 1);

  // Both directions expanded to the whole data; the header keeps the gzip flag and
  // carries PkgSize = PlainSize.
  ASSERT_EQ(received.size(), 9 + data.size());
  EXPECT_EQ(received.substr(9), data);
  const auto h = tevo::protocol::DecodeCentralHeader(reinterpret_cast<const unsigned char*>(received.data()));
  EXPECT_EQ(h.ZipFlag, '2');
  EXPECT_EQ(h.PkgSize, data.size());
  EXPECT_EQ(h.PlainSize, data.size());
  EXPECT_EQ(Contents(back).substr(9), data);
  EXPECT_EQ(gw::FrameCode(back), "40");
}

TEST_F(MessageExchangeTest, ResumableReceiveDispatchesEachFrameInBothForms) {
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
    const std::string frames = RawFrame("41first") + RawFrame("41second") + RawFrame("41third");
    t::PeerWrite(ssl, frames.data(), static_cast<int>(frames.size()));
    char c;
    t::PeerRead(ssl, &c, 1);  // stay until the client is done
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  std::vector<std::string> seen;
  auto deliver = [&](DiriBuf& f) {
    seen.push_back(Contents(f).substr(9));
    return 1;
  };
  auto refuse = [&](DiriBuf&) { return 0; };

  EXPECT_EQ(RecvWhole(gw::RelayLoopForm{}, link, false, deliver), 1);
  EXPECT_EQ(RecvWhole(gw::SessionThreadForm{}, link, false, refuse), -2);
  // With noDispatch the frame stays in the link's input buffer for the caller.
  EXPECT_EQ(RecvWhole(gw::SessionThreadForm{}, link, true, deliver), 0);
  EXPECT_EQ(Contents(link.in).substr(9), "41third");
  EXPECT_FALSE(link.inProgress);
  EXPECT_EQ(seen, std::vector<std::string>{"41first"});
  const char bye = 'x';
  gw::SslWriteAll(link.ssl.get(), &bye, 1);
}

TEST_F(MessageExchangeTest, PostHandshakeMessagesAreNothingYetAndBufferedFramesComeFirst) {
  // A stock TLS 1.3 server: session tickets after the handshake, then a key update and a
  // fresh ticket with no application data; later two frames in one record.
  const std::string frames = RawFrame("41first") + RawFrame("41second");
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
    if (SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) != 1 || SSL_do_handshake(ssl) != 1 ||
        SSL_new_session_ticket(ssl) != 1 || SSL_do_handshake(ssl) != 1)
      return;
    char go;
    if (!t::PeerRead(ssl, &go, 1)) return;
    t::PeerWrite(ssl, frames.data(), static_cast<int>(frames.size()));
    t::PeerRead(ssl, &go, 1);  // stay until the client is done
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  link.sock.SetNonBlocking(true);
  EXPECT_EQ(SSL_version(link.ssl.get()), TLS1_3_VERSION);
  std::vector<std::string> seen;
  auto deliver = [&](DiriBuf& f) {
    seen.push_back(Contents(f).substr(9));
    return 1;
  };
  // The socket turns readable with no frame behind it: each read returns at once.
  ASSERT_EQ(gw::WaitForFrame(link, gw::FrameWatch{}, 5000), 1);
  for (int i = 0; i < 20 && gw::WaitForFrame(link, gw::FrameWatch{}, 50) == 1; ++i) {
    EXPECT_EQ(gw::RecvFromHalvik(gw::RelayLoopForm{}, link, false, deliver), gw::kRecvIncomplete);
    EXPECT_EQ(gw::RecvFromHalvik(gw::SessionThreadForm{}, link, false, deliver), gw::kRecvIncomplete);
  }
  EXPECT_FALSE(link.inProgress);
  EXPECT_TRUE(seen.empty());

  const char go = 'g';
  ASSERT_EQ(gw::SslWriteAll(link.ssl.get(), &go, 1), 1);  // answers the key update too
  EXPECT_EQ(RecvWhole(gw::RelayLoopForm{}, link, false, deliver), 1);
  // The second frame came in the same record: it is in the session, not on the socket.
  EXPECT_TRUE(gw::HasBufferedData(link));
  EXPECT_EQ(tevo::platform::net::WaitReadable(link.sock.fd(), 0), 0);
  EXPECT_EQ(gw::WaitForFrame(link, gw::FrameWatch{}, 0), 1);
  EXPECT_EQ(gw::RecvFromHalvik(gw::SessionThreadForm{}, link, false, deliver), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"41first", "41second"}));
  EXPECT_FALSE(gw::HasBufferedData(link));
  ASSERT_EQ(gw::SslWriteAll(link.ssl.get(), &go, 1), 1);
}

TEST_F(MessageExchangeTest, HeaderAndDataInSmallRecordsAreReassembled) {
  const std::string frame = RawFrame("41" + std::string(300, 'p'));
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
    for (std::size_t off = 0; off < frame.size(); off += 4) {
      t::PeerWrite(ssl, frame.data() + off, static_cast<int>(std::min<std::size_t>(4, frame.size() - off)));
      if (off < 16) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char c;
    t::PeerRead(ssl, &c, 1);
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  link.sock.SetNonBlocking(true);
  std::string got;
  auto deliver = [&](DiriBuf& f) {
    got = Contents(f);
    return 1;
  };
  EXPECT_EQ(RecvWhole(gw::RelayLoopForm{}, link, false, deliver), 1);
  EXPECT_EQ(got, frame);
  const char bye = 'x';
  gw::SslWriteAll(link.ssl.get(), &bye, 1);
}

TEST_F(MessageExchangeTest, FrameTooLargeToRelayIsRefusedAtOnceWithoutATemporaryFile) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"announced data", RawFrame("41" + std::string(200, 'o'), '0', 0x7FFFFFF0)},
      {"largest that can be relayed plus one", RawFrame("41", '0', 0x7fffffffL - 17 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t::LogCapture::Clear();
    t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
      t::PeerWrite(ssl, c.bytes.data(), static_cast<int>(c.bytes.size()));
      char ch;
      t::PeerRead(ssl, &ch, 1);  // the peer stays: only the size ends the frame
    });
    gw::ServerLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
    link.sock.SetNonBlocking(true);
    auto deliver = [](DiriBuf&) { return 1; };
    EXPECT_EQ(RecvWhole(gw::SessionThreadForm{}, link, false, deliver), -1);
    EXPECT_TRUE(t::LogCapture::Has("refused: at most 2147483630 can be relayed\r\n")) << t::LogCapture::Text();
    EXPECT_TRUE(t::LogCapture::Has("communication:ssl recv error\r\n"));
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
      EXPECT_EQ(e.path().extension(), ".pem") << e.path();
    const char bye = 'x';
    gw::SslWriteAll(link.ssl.get(), &bye, 1);
  }
}

TEST_F(MessageExchangeTest, PeerClosingMidFrameFailsAndLeavesTheFrameInProgress) {
  for (const bool relayForm : {true, false}) {
    SCOPED_TRACE(relayForm ? "relay-loop form" : "session-thread form");
    t::LogCapture::Clear();
    t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
      const std::string half = RawFrame(std::string(100, 'x')).substr(0, 9 + 50);
      t::PeerWrite(ssl, half.data(), static_cast<int>(half.size()));
      SSL_shutdown(ssl);
    });
    gw::ServerLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
    auto deliver = [](DiriBuf&) { return 1; };
    if (relayForm) {
      EXPECT_EQ(RecvWhole(gw::RelayLoopForm{}, link, false, deliver), 0);
    } else {
      EXPECT_EQ(RecvWhole(gw::SessionThreadForm{}, link, false, deliver), -1);
    }
    EXPECT_TRUE(t::LogCapture::Has("server close connection \r\n")) << t::LogCapture::Text();
    EXPECT_TRUE(t::LogCapture::Has("communication:ssl recv error\r\n"));
    EXPECT_TRUE(link.inProgress);
  }
}

TEST_F(MessageExchangeTest, BadInputFromThePeerIsRefusedWithItsLogLine) {
  struct Case {
    const char* name;
    std::string bytes;
    int maxData;
    const char* logLine;
  } cases[] = {
      {"announces far more than a fixed reply", RawFrame("11" + std::string(126, ' '), '0', 0x7FFFFFF0),
       gw::kFixedReplyMax, "central reply of 2147483632 data bytes refused: at most 4096 expected\r\n"},
      {"damaged zlib data", RawFrame(std::string(200, 'z'), '1', -1), -1, ""},
      {"header cut short", RawFrame("").substr(0, 5), -1,
       "communication:ssl recv error,SSL_Recv return -1\r\n"},
      {"data cut short", RawFrame(std::string(40, 'd'), '0', 80), -1,
       "communication:ssl recv error,SSL_Recv return -1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t::LogCapture::Clear();
    t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
      t::PeerWrite(ssl, c.bytes.data(), static_cast<int>(c.bytes.size()));
      SSL_shutdown(ssl);
    });
    gw::ServerLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
    DiriBuf in;
    EXPECT_EQ(gw::RecvReplyFromHalvik(link.ssl.get(), in, c.maxData), 0);
    if (*c.logLine != '\0') {
      EXPECT_TRUE(t::LogCapture::Has(c.logLine)) << t::LogCapture::Text();
    }
  }
}

TEST_F(MessageExchangeTest, BytesOutsideTheTlsRecordsEndTheRead) {
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int fd) {
    const char junk[] = "this is not a TLS record at all";
    (void)!::send(fd, junk, sizeof junk, MSG_NOSIGNAL);
    char c;
    t::PeerRead(ssl, &c, 1);
  });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  char buf[9];
  EXPECT_EQ(gw::SslReadAll(link.ssl.get(), buf, 9), -1);
  EXPECT_TRUE(t::LogCapture::Has("SSL_read() return 1\r\n")) << t::LogCapture::Text();
}

TEST_F(MessageExchangeTest, QuietPeerEndsTheReadWithTheTimeOutLine) {
  // The same bound on a blocking socket: the read waits for data before it reads.
  for (const bool nonBlocking : {true, false}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    t::LogCapture::Clear();
    t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL* ssl, int) {
      char c;
      t::PeerRead(ssl, &c, 1);  // sends nothing until the client writes
    });
    gw::ServerLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
    link.sock.SetNonBlocking(nonBlocking);
    char buf[9];
    EXPECT_EQ(gw::SslReadAll(link.ssl.get(), buf, 9, 3), -1);
    EXPECT_TRUE(t::LogCapture::Has("SSL_read() timeout,SSL Handle=")) << t::LogCapture::Text();
    const char bye = 'x';
    EXPECT_EQ(gw::SslWriteAll(link.ssl.get(), &bye, 1), 1);
  }
}

TEST_F(MessageExchangeTest, WritingToAPeerThatHasGoneFails) {
  t::ScriptedPeer peer(pki_.serverCtx.get(), [&](SSL*, int fd) { ::shutdown(fd, SHUT_RDWR); });
  gw::ServerLink link;
  ASSERT_NO_FATAL_FAILURE(Connect(peer, link));
  std::string data(1 << 20, 'w');
  int r = 0;
  // The first writes may still land in the socket buffer; the peer's reset ends them.
  for (int i = 0; i < 64 && r >= 0; ++i) r = gw::SslWriteAll(link.ssl.get(), data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(r, -1);
  // The process is still here (no SIGPIPE) and the socket error is logged.
  EXPECT_TRUE(t::LogCapture::Has("SSL_write() return -1,error:10054 \r\n") ||
              t::LogCapture::Has("SSL_write() return -1,error:10053 \r\n"))
      << t::LogCapture::Text();
}

TEST(MessageExchangeArgs, MissingArgumentsAreRefused) {
  char buf[4] = {};
  EXPECT_EQ(gw::SslWriteAll(nullptr, buf, 4), -1);
  EXPECT_EQ(gw::SslReadAll(nullptr, buf, 4), -2);
  EXPECT_EQ(gw::FrameDataLength(DiriBuf()), -1);
  EXPECT_EQ(gw::FrameCode(DiriBuf()), "");
}

}  // namespace
