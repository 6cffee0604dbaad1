/*
 * Drives messages through signing and verification in both directions between clients, whose
 * packets have a 17-byte header, and the central side, whose frames have a 9-byte one. The helpers
 * build each message from a two-byte type, a 126-byte head, data and, where wanted, a 128-byte
 * signature. The fixture loads it into a DiriBuf, calls the function under test and compares the
 * output buffer, the packets handed to the client callback, the captured log text and the dated
 * log files. Those files grow during a test, so checks inside loops have to allow for earlier
 * rounds.
 */
#include "gateway/central/relay_sign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/asip.h"
#include "platform/crypto/sign.h"
#include "platform/crypto/x509_tools.h"
#include "platform/logsink.h"
#include "protocol/packet_header.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/calendar.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace tevo::gateway {
namespace {

namespace fs = std::filesystem;
namespace x509 = crypto::x509;
using protocol::DiriBuf;
using protocol::MSGHEAD_LEN;
using protocol::SIG_LEN;
using protocol::TXB_LEN;

constexpr const char* kGatePath = "c:\\Tevo2000\\";
constexpr int kCentralHead = protocol::kCentralHeadLen;
constexpr const char* kUserCode = "OPER0001";
// The serial is longer than nine digits on purpose of the index check: 987654321012 modulo
// 1000000000 is 654321012, the certIndex expected in the signature index.
constexpr std::uint64_t kServerSerial = 987654321012ULL;  // serialIndex 654321012
// The data alone exceed the spill size by 100 bytes, so the buffer leaves memory whichever header
// and signature are added to them.
constexpr int kSpillData = DiriBuf::kSpillSize + 100;     // a message that lives in a file

using testing::ReadAll;
using testing::Utc;

std::string Contents(const DiriBuf& buf) {
  std::string out(static_cast<std::size_t>(buf.GetSize()), '\0');
  // An empty buffer skips the copy and gives an empty string. Otherwise the copy must report the
  // full size, so a short read from a spill file fails the test instead of leaving zero bytes in
  // the result.
  if (!out.empty()) {
    EXPECT_EQ(buf.DiriToMemcpy(out.data(), 0, buf.GetSize()), buf.GetSize());
  }
  return out;
}

// A buffer holding the bytes, filled in order (as a spill file must be).
void Fill(DiriBuf& buf, const std::string& bytes) {
  // A failed ASSERT here marks the test as failed but returns from Fill alone; the calling code
  // carries on with whatever the buffer then holds.
  ASSERT_EQ(buf.SetSize(static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
    const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - at);
    ASSERT_EQ(buf.MemcpyToDiri(static_cast<int>(at), bytes.data() + at, static_cast<int>(n)),
              static_cast<int>(n));
  }
}

// Byte i is seed + i % 61, so data moved by a few bytes no longer compare equal. With seed 'a'
// (97), byte 60 is 157 and byte 61 is 'a' again, which means the data are not all printable.
std::string Data(int n, char seed) {
  std::string d(static_cast<std::size_t>(n), '\0');
  for (int i = 0; i < n; ++i) d[static_cast<std::size_t>(i)] = static_cast<char>(seed + i % 61);
  return d;
}

// Builds the 126 bytes that follow the message type. dataSize is written as given and not compared
// with any data, which lets a test announce a length that its packet does not have.
std::string RequestHead(const std::string& transId, const std::string& operatorId, int dataSize,
                        char sigFlag) {
  protocol::RequestHead h{};
  protocol::SetField(h.TransId, transId);
  protocol::SetField(h.ClientTransId, "C000000042");
  protocol::SetField(h.ServiceDomain, protocol::service::kHalvik);
  protocol::SetField(h.ServiceName, "FTP_A_BULLET");
  protocol::SetField(h.ServiceType, "01");
  protocol::SetField(h.UserId, "SITE0001");
  protocol::SetField(h.OperatorId, operatorId);
  protocol::SetDataSize(h.DataSize, dataSize);
  h.SigFlag = sigFlag;
  protocol::SetField(h.Note, "request note");
  std::string wire(protocol::kHeadLen, '\0');
  protocol::PackRequestHead(h, reinterpret_cast<unsigned char*>(wire.data()));
  return wire;
}

// The reply form has the same length as a request head but carries a return code and no user or
// operator field; its note begins at byte 74 and takes the remaining 52.
std::string ReplyHead(const std::string& transId, int dataSize, char sigFlag) {
  protocol::ReplyHead h{};
  protocol::SetField(h.TransId, transId);
  protocol::SetField(h.ClientTransId, "C000000042");
  protocol::SetField(h.ServiceDomain, protocol::service::kHalvik);
  protocol::SetField(h.ServiceName, "FTP_A_BULLET");
  protocol::SetField(h.ServiceType, "01");
  protocol::SetField(h.RETCODE, "0000");
  protocol::SetDataSize(h.DataSize, dataSize);
  h.SigFlag = sigFlag;
  protocol::SetField(h.Note, "reply note");
  std::string wire(protocol::kHeadLen, '\0');
  protocol::PackReplyHead(h, reinterpret_cast<unsigned char*>(wire.data()));
  return wire;
}

// The length also selects the encoder, so headLen must be TXB_LEN or kCentralHead; another value
// would give a string whose size does not match the encoded header. pkgSize counts what follows
// the header, not the header itself.
std::string Header(int headLen, std::uint32_t pkgSize) {
  std::string h(static_cast<std::size_t>(headLen), '\0');
  const protocol::PacketHeader ph = protocol::ClearHeader(pkgSize);
  if (headLen == TXB_LEN)
    protocol::EncodePacketHeader(ph, reinterpret_cast<unsigned char*>(h.data()));
  else
    protocol::EncodeCentralHeader(ph, reinterpret_cast<unsigned char*>(h.data()));
  return h;
}

// A packet or frame: header (17 or 9 bytes) announcing the message that follows.
std::string Packet(int headLen, const std::string& message) {
  return Header(headLen, static_cast<std::uint32_t>(message.size())) + message;
}

// len goes in as the room available. The full 128-byte field is returned whatever length comes
// back, because messages carry a signature field of fixed size.
std::string Sign(const crypto::PrivateKey& key, const std::string& bytes) {
  unsigned char sig[SIG_LEN];
  int len = SIG_LEN;
  EXPECT_EQ(
      crypto::ASIP_Sign(crypto::kAlgSign, key, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), sig, &len),
      1);
  return std::string(reinterpret_cast<const char*>(sig), SIG_LEN);
}

// Hands on the result of ASIP_Verify unchanged; the tests take 1 as a matching signature.
int Verify(const crypto::PublicKey& key, const std::string& bytes, const std::string& sig) {
  return crypto::ASIP_Verify(
      crypto::kAlgVerify, key, reinterpret_cast<const unsigned char*>(bytes.data()),
      static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(sig.data()),
      static_cast<int>(sig.size()));
}

// The gateway's site key and certificate and a central server's, from one authority.
struct Pki {
  // Members are initialised in the order of their declaration, and IssueFor reads authority and
  // authorityKey. Both must therefore stay above the two certificates, and each key above the
  // certificate issued for it.
  crypto::PrivateKey authorityKey = x509::MakeKeyPair();
  crypto::Certificate authority =
      x509::MakeAuthority(authorityKey, "HALVIK CA", "HALVIK Root", Utc(2026, 1, 1, 0, 0, 0),
                          Utc(2036, 1, 1, 0, 0, 0), 1);
  crypto::PrivateKey siteKey = x509::MakeKeyPair();
  crypto::PrivateKey serverKey = x509::MakeKeyPair();
  crypto::Certificate siteCert = IssueFor(siteKey, "SITE0001 gateway", 4242, false);
  crypto::Certificate serverCert = IssueFor(serverKey, "halvik01", kServerSerial, true);

  // Validity runs from 2026 to 2030, inside the authority's own 2026 to 2036, and covers the
  // fixture's fixed clock in December 2026.
  crypto::Certificate IssueFor(const crypto::PrivateKey& key, const std::string& cn,
                               std::uint64_t serial, bool server) {
    x509::CertRequest req;
    req.commonName = cn;
    req.organization = "TEVO";
    req.notBefore = Utc(2026, 1, 1, 0, 0, 0);
    req.notAfter = Utc(2030, 1, 1, 0, 0, 0);
    req.serial = serial;
    req.server = server;
    return x509::Issue(req, key.Public(), authority, authorityKey);
  }
};

// Built on first use and then shared, which spares each test three key generations. The language
// guarantees one initialisation even if several threads arrive together, and the tests get it as
// const.
const Pki& Keys() {
  static const Pki pki;
  return pki;
}

// Client packets sent through ClientSend.
struct Sent {
  std::vector<std::string> packets;
  // The lambda holds this, so the Sent object has to outlive the callable. It copies the bytes
  // during the call, since the buffer belongs to the caller, and returns 1 to report a successful
  // send.
  ClientSend fn() {
    return [this](DiriBuf& out) {
      packets.push_back(Contents(out));
      return 1;
    };
  }
};

// The fields of a 145-byte reply packet the gateway built itself.
struct ParsedReply {
  std::string type;
  protocol::ReplyHead head{};
};
ParsedReply ParseReply(const std::string& packet) {
  ParsedReply r;
  EXPECT_GE(packet.size(), static_cast<std::size_t>(TXB_LEN + MSGHEAD_LEN));
  // EXPECT_GE records a failure but does not stop, so the length is tested again before any
  // pointer is used. A short packet yields an empty type and a zeroed head.
  if (packet.size() < static_cast<std::size_t>(TXB_LEN + MSGHEAD_LEN)) return r;
  const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
  r.type = packet.substr(TXB_LEN, 2);
  // The head starts at byte 19, after the 17-byte header and the two-byte type.
  r.head = protocol::UnpackReplyHead(p + TXB_LEN + 2);
  return r;
}

class RelaySignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Keys().serverCert.valid());
    ASSERT_TRUE(Keys().siteCert.valid());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The gate path on drive C is looked up below this test's own prefix, so log files of
    // different tests do not mix.
    logDir_ = prefix_.driveC() / "Tevo2000" / "Log";
    fs::create_directories(logDir_);
    ASSERT_EQ(transLog_.Start(), 1);
    // Discards what was captured during set-up, because the tests compare the captured text
    // exactly.
    captured_.Take();
  }
  void TearDown() override {
    transLog_.Close();
    // No work file outlives its signing or verification.
    for (const auto& entry : fs::directory_iterator(prefix_.path()))
      EXPECT_NE(entry.path().extension(), ".sig") << entry.path();
  }

  // The party points at the fixture's transaction log and must not outlive it. Its user code is
  // the one a request's OperatorId has to match.
  RelayParty Party() { return RelayParty{kUserCode, &transLog_}; }
  const X509* ServerPeer() const { return Keys().serverCert.get(); }

  // A client's request packet (deciphered) in fromClient_; returns its message.
  std::string PutRequest(const std::string& transId, int dataLen, char sigFlag,
                         const std::string& operatorId = kUserCode,
                         const std::string& type = "40") {
    // DataSize is taken from dataLen, so these packets are consistent; tests of wrong sizes build
    // theirs by hand. The message is returned without its header because those are the bytes a
    // signature covers.
    const std::string message =
        type + RequestHead(transId, operatorId, dataLen, sigFlag) + Data(dataLen, 'a');
    Fill(fromClient_, Packet(TXB_LEN, message));
    return message;
  }

  // A central reply frame, signed by key when sigFlag is '1'; returns its message.
  std::string PutReply(const std::string& transId, int dataLen, char sigFlag,
                       const crypto::PrivateKey& key) {
    std::string message = "41" + ReplyHead(transId, dataLen, sigFlag) + Data(dataLen, 'k');
    // The signature covers type, head and data, and DataSize does not count it: a signed reply
    // with 10 data bytes is 128 + 10 + 128 = 266 bytes long. With another sigFlag the key is not
    // used.
    if (sigFlag == '1') message += Sign(key, message);
    Fill(fromCentral_, Packet(kCentralHead, message));
    return message;
  }

  std::vector<SigIndexRecord> SigIndex() const {
    const std::string raw = ReadAll(logDir_ / "20261218SigIndex.dat");
    std::vector<SigIndexRecord> out;
    for (std::size_t at = 0; at + kSigIndexRecordLen <= raw.size(); at += kSigIndexRecordLen) {
      SigIndexRecord r;
      EXPECT_TRUE(ParseSigIndexRecord(std::string_view(raw).substr(at, kSigIndexRecordLen), r));
      out.push_back(r);
    }
    // The loop above stops before an incomplete record; this check turns such a tail into a
    // failure, so a partly written entry does not go unnoticed.
    EXPECT_EQ(raw.size() % kSigIndexRecordLen, 0u);
    return out;
  }
  std::string SigData() const { return ReadAll(logDir_ / "20261218SigData.dat"); }

  // The transaction log's records of the day (202 bytes each after the header).
  std::vector<std::string> TransRecords() const {
    const std::string raw = ReadAll(logDir_ / "20261218AppLog.zdb");
    std::vector<std::string> out;
    // One descriptor per field follows the fixed file header, and the records start after them. An
    // incomplete last record is left out without a failure, unlike in SigIndex. The file is read
    // while the log is still open, so the counts depend on records being written by the time a
    // call returns.
    const std::size_t start =
        store::kZdbHeaderLen + store::kZdbFieldLen * store::kTransLogFieldCount;
    for (std::size_t at = start; at + store::kTransLogDiskRecordLen <= raw.size();
         at += store::kTransLogDiskRecordLen)
      out.push_back(raw.substr(at, store::kTransLogDiskRecordLen));
    return out;
  }

  // Declared first and so destroyed last: the buffers and logs below are gone before the directory
  // holding their files is.
  testing::CurrentTempPrefix prefix_;  // spill files and their work files go here
  testing::LogCapture captured_;
  fs::path logDir_;
  // Must precede both logs, whose clocks read it. With TZ set to UTC this moment gives 20261218 in
  // the file names and 20261218093005 in the records. It is atomic because sessions in several
  // threads may ask for the time.
  std::atomic<std::time_t> now_{Utc(2026, 12, 18, 9, 30, 5)};
  store::TransLog transLog_{kGatePath, [this] { return now_.load(); }};
  SigLog sigLog_{kGatePath, [this] { return now_.load(); }};
  DiriBuf fromClient_;
  DiriBuf toCentral_;
  DiriBuf fromCentral_;
  DiriBuf toClient_;
};

// --- Requests towards the central side -------------------------------------------------

TEST_F(RelaySignTest, SignedRequestCarriesTheGatewaysSignatureAfterItsData) {
  // The sizes cover a signature directly after the head, a message held in memory and one held in
  // a file.
  for (const int dataLen : {0, 300, kSpillData}) {
    SCOPED_TRACE(dataLen);
    const std::string message = PutRequest("0000000000001234", dataLen, '1');
    ASSERT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, Party()), 1);
    const std::string frame = Contents(toCentral_);
    // With 300 data bytes this is 128 + 300 + 128 = 556, and the frame is 565 bytes with its
    // 9-byte header.
    const int signedSize = MSGHEAD_LEN + dataLen + SIG_LEN;
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(kCentralHead + signedSize));
    const protocol::PacketHeader head =
        protocol::DecodeCentralHeader(reinterpret_cast<const unsigned char*>(frame.data()));
    EXPECT_EQ(head.PkgSize, static_cast<std::uint32_t>(signedSize));
    EXPECT_EQ(head.PlainSize, static_cast<std::uint32_t>(signedSize));
    EXPECT_EQ(head.ZipFlag, '0');
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole spilled message.
    EXPECT_TRUE(frame.compare(kCentralHead, message.size(), message) == 0);
    // The signature is checked over the message without the frame header, so replacing the header
    // on the way does not invalidate it.
    EXPECT_EQ(Verify(Keys().siteKey.Public(), message, frame.substr(frame.size() - SIG_LEN)), 1);
  }
  EXPECT_EQ(captured_.Take(), "");
}

TEST_F(RelaySignTest, UnsignedRequestIsReframedUnchanged) {
  const std::string message = PutRequest("0000000000001234", 40, '0');
  ASSERT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, Party()), 1);
  // Only the header changes: the 17-byte one gives way to the 9-byte one, and the announced size
  // stays 128 + 40 = 168.
  EXPECT_EQ(Contents(toCentral_), Packet(kCentralHead, message));
}

TEST_F(RelaySignTest, ShortOperatorCodeMatchesItsPaddedField) {
  // The operator field is eight bytes wide, so a four-character code is followed by padding that
  // the comparison with the session's code must disregard.
  PutRequest("0000000000001234", 10, '1', "OPR1");
  const RelayParty party{"OPR1", &transLog_};
  EXPECT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, party), 1);
}

TEST_F(RelaySignTest, RefusedRequestsAreLoggedAndNotFramed) {
  struct Case {
    const char* name;
    std::function<void()> put;
    bool emptyKey;
    std::string log;
    bool recorded;  // in the transaction log
  };
  // The order follows how far a request gets. A wrong operator or a packet too short for a head
  // leaves no transaction record, while a wrong DataSize or a failed signature leaves one.
  const std::vector<Case> cases = {
      {"other operator", [this] { PutRequest("0000000000000001", 10, '1', "OPER0002"); }, false,
       "无效的用户名:OperatorId=OPER0002,UserId=OPER0001\r\n", false},
      {"operator in other case", [this] { PutRequest("0000000000000001", 10, '1', "oper0001"); },
       false, "无效的用户名:OperatorId=oper0001,UserId=OPER0001\r\n", false},
      {"packet shorter than a head",
       [this] { Fill(fromClient_, Packet(TXB_LEN, "40" + std::string(98, ' '))); }, false,
       "无效的PKGSIZE长度:100!\r\n", false},
      {"DataSize beyond the packet",
       [this] {
         // The head announces 128 + 50 = 178 bytes, but the packet has 128 + 10 = 138.
         Fill(fromClient_,
              Packet(TXB_LEN,
                     "40" + RequestHead("0000000000000001", kUserCode, 50, '1') + Data(10, 'a')));
       },
       false, "TransId=0000000000000001;PkgSize!=MSGHEAD_LEN+DataSize;PkgSize=138,DataSize=50\r\n",
       true},
      {"DataSize short of the packet",
       [this] {
         // Here 128 + 5 = 133 is less than the 138 present. Surplus bytes are refused as well, so
         // the sizes must agree exactly.
         Fill(fromClient_,
              Packet(TXB_LEN,
                     "40" + RequestHead("0000000000000001", kUserCode, 5, '1') + Data(10, 'a')));
       },
       false, "TransId=0000000000000001;PkgSize!=MSGHEAD_LEN+DataSize;PkgSize=138,DataSize=5\r\n",
       true},
      {"signing fails", [this] { PutRequest("0000000000000001", 10, '1'); }, true,
       "对数据签名失败!\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records of earlier cases stay in the log, so the check is on the increase and not on the
    // total.
    const std::size_t recordsBefore = TransRecords().size();
    c.put();
    // Starts from an empty output, so a size of 0 afterwards shows that this call framed nothing.
    toCentral_.Init();
    // A key that was never filled makes the signing step itself fail after the other checks have
    // passed.
    const crypto::PrivateKey none;
    EXPECT_EQ(
        SignClientRequest(fromClient_, toCentral_, c.emptyKey ? none : Keys().siteKey, Party()), 0);
    EXPECT_EQ(toCentral_.GetSize(), 0);
    EXPECT_EQ(captured_.Take(), c.log);
    EXPECT_EQ(TransRecords().size(), recordsBefore + (c.recorded ? 1 : 0));
  }
}

TEST_F(RelaySignTest, WorkFileThatCannotBeCreatedRefusesTheRequest) {
  PutRequest("0000000000001234", kSpillData, '1');
  // The work file is named after the spill file, so the test makes sense only once the buffer has
  // left memory.
  ASSERT_FALSE(fromClient_.InMemory());
  const std::string work = fromClient_.FilePath() + ".sig";
  // A directory of that name stops the file from being opened for writing even for a privileged
  // user, whom file permissions would not stop.
  fs::create_directory(work);  // in the way of the work file
  EXPECT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, Party()), 0);
  EXPECT_EQ(captured_.Take(), "can not open file :" + work + "\r\n");
  // Must go before TearDown, which fails on any entry in the prefix with the .sig extension,
  // directories included.
  fs::remove(work);
}

TEST_F(RelaySignTest, ServiceProgramsReplyIsSignedAndVerifiesAtTheOtherEnd) {
  // SigReplyData signs a service program's reply (no operator check); the signed frame,
  // taken as coming from a peer holding the site certificate, passes VerifyServerReply.
  const std::string message = "41" + ReplyHead("0000000000005678", 64, '1') + Data(64, 'r');
  Fill(fromClient_, Packet(TXB_LEN, message));
  const RelayParty service{"SVC00001", &transLog_};
  ASSERT_EQ(SigReplyData(fromClient_, toCentral_, Keys().siteKey, service), 1);
  Sent sent;
  // The output of the signing call already has the 9-byte central header that the verifier
  // expects, so it goes in without being framed again.
  ASSERT_EQ(
      VerifyServerReply(toCentral_, toClient_, Keys().siteCert.get(), sigLog_, service, sent.fn()),
      1);
  EXPECT_TRUE(sent.packets.empty());
  const std::string packet = Contents(toClient_);
  // Compares type, head and data; the signature that follows them in the packet is outside this
  // range.
  EXPECT_EQ(packet.substr(TXB_LEN, message.size()), message);

  // A client's signed request, received by a service program's session, verifies likewise.
  const std::string request = PutRequest("0000000000005679", 32, '1');
  ASSERT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, Party()), 1);
  ASSERT_EQ(VerifyServerRequest(toCentral_, toClient_, Keys().siteCert.get(), sigLog_, Party()), 1);
  EXPECT_EQ(Contents(toClient_).substr(TXB_LEN, request.size()), request);
  EXPECT_EQ(captured_.Take(), "");
}

// --- Replies from the central side ------------------------------------------------------

TEST_F(RelaySignTest, VerifiedReplyGoesOnWithItsSignatureAndIsLogged) {
  for (const int dataLen : {0, 500, kSpillData}) {
    SCOPED_TRACE(dataLen);
    const std::string message = PutReply("0000000000001234", dataLen, '1', Keys().serverKey);
    Sent sent;
    ASSERT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
              1);
    // The callback serves for answers about a refused reply. A verified one is left in toClient_
    // for the caller to send.
    EXPECT_TRUE(sent.packets.empty());
    const std::string packet = Contents(toClient_);
    ASSERT_EQ(packet.size(), TXB_LEN + message.size());
    // The message returned by PutReply already ends with the signature. For 500 data bytes the
    // packet is 17 + 128 + 500 + 128 = 773 bytes.
    EXPECT_TRUE(packet == Header(TXB_LEN, static_cast<std::uint32_t>(message.size())) + message);
  }
  const std::vector<SigIndexRecord> index = SigIndex();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0].transId, "0000000000001234");
  EXPECT_EQ(index[0].certIndex, 654321012);
  EXPECT_EQ(index[0].time, "20261218093005");
  // The logged length includes the signature, and the entries are in the order in which the
  // replies were verified.
  EXPECT_EQ(index[2].length, MSGHEAD_LEN + kSpillData + SIG_LEN);
  EXPECT_EQ(captured_.Take(), "");
}

TEST_F(RelaySignTest, SeveralRepliesLogEntriesWhoseOffsetsMatchTheDataFile) {
  std::vector<std::string> messages;
  for (int i = 0; i < 5; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016d", 100 + i);
    // The data lengths 0, 37, 74, 111 and 148 give messages of 256, 293, 330, 367 and 404 bytes,
    // so the expected offsets are 0, 256, 549, 879 and 1246.
    messages.push_back(PutReply(id, 37 * i, '1', Keys().serverKey));
    Sent sent;
    ASSERT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
              1);
  }
  const std::vector<SigIndexRecord> index = SigIndex();
  const std::string data = SigData();
  ASSERT_EQ(index.size(), messages.size());
  long long next = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index[i].offset, next);
    EXPECT_EQ(index[i].length, static_cast<long long>(messages[i].size()));
    EXPECT_EQ(data.substr(static_cast<std::size_t>(index[i].offset),
                          static_cast<std::size_t>(index[i].length)),
              messages[i]);
    next = index[i].offset + index[i].length;
  }
  // The last entry ends where the data file ends, so the file holds no bytes that the index does
  // not describe.
  EXPECT_EQ(next, static_cast<long long>(data.size()));
}

TEST_F(RelaySignTest, ConcurrentSessionsVerifyAndLogConsistently) {
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. Buffers
    // and party are local to each thread; the two logs and the keys are what the threads share.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char id[17];
        // The numbers do not overlap between threads: thread 3, for example, uses 300 to 309.
        std::snprintf(id, sizeof id, "%016d", t * 100 + i);
        std::string message = "41" + ReplyHead(id, 20 * i + t, '1') + Data(20 * i + t, 'q');
        message += Sign(Keys().serverKey, message);
        DiriBuf in, out;
        Fill(in, Packet(kCentralHead, message));
        const RelayParty party{kUserCode, &transLog_};
        // These replies are expected to verify, in which case nothing is sent, so an empty
        // ClientSend is enough. The EXPECT on the total comes after the join.
        if (VerifyServerReply(in, out, ServerPeer(), sigLog_, party, ClientSend()) == 1) ++accepted;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(accepted.load(), kThreads * kEach);
  const std::vector<SigIndexRecord> index = SigIndex();
  const std::string data = SigData();
  ASSERT_EQ(index.size(), static_cast<std::size_t>(kThreads * kEach));
  long long next = 0;
  for (const SigIndexRecord& r : index) {
    // The order among threads is open, but the index must follow the data file without gaps. If
    // two sessions could interleave their writes, an offset or the text found there would no
    // longer fit.
    EXPECT_EQ(r.offset, next);
    // Each entry starts with its own type and TransId.
    EXPECT_EQ(data.substr(static_cast<std::size_t>(r.offset), 18), "41" + r.transId);
    next = r.offset + r.length;
  }
  EXPECT_EQ(next, static_cast<long long>(data.size()));
  EXPECT_EQ(TransRecords().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(RelaySignTest, TamperedReplyIsRefusedWithE111AndNotLogged) {
  constexpr int kDataLen = 200;
  struct Case {
    const char* name;
    std::size_t at;  // byte of the message flipped after signing
  };
  // With 200 data bytes the data end at byte 328 and the signature field at 456. The flipped bytes
  // are 40, 145, 327, 331 and 428, so both edges of the data and the far part of the signature
  // field are covered.
  const std::vector<Case> cases = {
      {"head", 40},
      {"data", MSGHEAD_LEN + 17},
      {"last data byte", MSGHEAD_LEN + kDataLen - 1},
      {"signature", MSGHEAD_LEN + kDataLen + 3},
      {"signature padding", MSGHEAD_LEN + kDataLen + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "41" + ReplyHead("0000000000009999", kDataLen, '1') + Data(kDataLen, 't');
    message += Sign(Keys().serverKey, message);
    // Flipping one bit leaves the lengths, the SigFlag and the TransId as they were, so the
    // refusal comes from the signature check and the answer can still name the transaction.
    message[c.at] = static_cast<char>(message[c.at] ^ 0x01);
    Fill(fromCentral_, Packet(kCentralHead, message));
    Sent sent;
    EXPECT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
              0);
    ASSERT_EQ(sent.packets.size(), 1u);
    EXPECT_EQ(sent.packets[0].size(), static_cast<std::size_t>(TXB_LEN + MSGHEAD_LEN));
    const ParsedReply reply = ParseReply(sent.packets[0]);
    EXPECT_EQ(reply.type, "41");
    EXPECT_STREQ(reply.head.RETCODE, "E111");
    EXPECT_EQ(protocol::FieldText(reply.head.Note).substr(0, std::strlen("验证签名出错!")),
              "验证签名出错!");
    // The answer is a bare head without data or signature, which is why its packet is 17 + 128 =
    // 145 bytes long.
    EXPECT_TRUE(protocol::FieldIs(reply.head.DataSize, "000000000"));
    EXPECT_EQ(reply.head.SigFlag, '0');
    EXPECT_TRUE(protocol::FieldIs(reply.head.TransId, "0000000000009999"));
    EXPECT_EQ(captured_.Take(), "Vert Data error!\r\n");
  }
  EXPECT_TRUE(SigIndex().empty());
  EXPECT_TRUE(SigData().empty());
}

TEST_F(RelaySignTest, TamperedReplyInATemporaryFileIsRefused) {
  std::string message =
      "41" + ReplyHead("0000000000009999", kSpillData, '1') + Data(kSpillData, 'T');
  message += Sign(Keys().serverKey, message);
  // The change lies in the middle of the data, where a check that read only the beginning or end
  // of the file would miss it.
  message[MSGHEAD_LEN + kSpillData / 2] =
      static_cast<char>(message[MSGHEAD_LEN + kSpillData / 2] ^ 0x40);
  Fill(fromCentral_, Packet(kCentralHead, message));
  ASSERT_FALSE(fromCentral_.InMemory());
  Sent sent;
  EXPECT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
            0);
  ASSERT_EQ(sent.packets.size(), 1u);
  EXPECT_STREQ(ParseReply(sent.packets[0]).head.RETCODE, "E111");
  EXPECT_EQ(captured_.Take(), "Vert Data error!\r\n");
  EXPECT_TRUE(SigIndex().empty());
}

TEST_F(RelaySignTest, ReplyWithoutItsSignatureIsRefusedAsAWrongSigFlag) {
  // SigFlag '1' but PkgSize = MSGHEAD_LEN + DataSize: the signature is missing.
  const std::string message = "41" + ReplyHead("0000000000004321", 60, '1') + Data(60, 'm');
  Fill(fromCentral_, Packet(kCentralHead, message));
  Sent sent;
  EXPECT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
            0);
  ASSERT_EQ(sent.packets.size(), 1u);
  const ParsedReply reply = ParseReply(sent.packets[0]);
  EXPECT_EQ(reply.type, "41");
  EXPECT_STREQ(reply.head.RETCODE, "E111");
  EXPECT_EQ(protocol::FieldText(reply.head.Note).substr(0, std::strlen("网关签名标志出错!")),
            "网关签名标志出错!");
  // The identifiers of the refused reply are carried over, so the client can match the answer to
  // its request.
  EXPECT_TRUE(protocol::FieldIs(reply.head.TransId, "0000000000004321"));
  EXPECT_TRUE(protocol::FieldIs(reply.head.ClientTransId, "C000000042"));
  // The packet has 128 + 60 = 188 bytes where a signed one would need 316. Both log lines must
  // appear, in this order.
  EXPECT_EQ(
      captured_.Take(),
      "数据长度不正确无法验证签名!\r\n"
      "TransId=0000000000004321;PkgSize!=MSGHEAD_LEN+DataSize+SIG_LEN;PkgSize=188,DataSize=60\r\n");
  EXPECT_TRUE(SigIndex().empty());
}

TEST_F(RelaySignTest, ReplyThatCannotBeCheckedIsStillAnsweredWithE111) {
  PutReply("0000000000001234", 10, '1', Keys().serverKey);
  Sent sent;
  // A null certificate leaves no key to check with. The reply is refused although its signature is
  // correct, and the client still gets an answer.
  EXPECT_EQ(VerifyServerReply(fromCentral_, toClient_, nullptr, sigLog_, Party(), sent.fn()), 0);
  ASSERT_EQ(sent.packets.size(), 1u);
  const ParsedReply reply = ParseReply(sent.packets[0]);
  EXPECT_EQ(reply.type, "41");
  EXPECT_STREQ(reply.head.RETCODE, "E111");
  EXPECT_STREQ(reply.head.TransId, "0000000000001234");
  EXPECT_EQ(captured_.Take(), "SSL_get_certificate failed\r\n");
}

TEST_F(RelaySignTest, ReplySignedByAnotherKeyIsRefused) {
  // The signature is valid in itself, and its key has a certificate from the same authority. It is
  // refused because only the key in the connected peer's certificate counts.
  PutReply("0000000000001234", 10, '1', Keys().siteKey);  // not the server's key
  Sent sent;
  EXPECT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
            0);
  ASSERT_EQ(sent.packets.size(), 1u);
  EXPECT_STREQ(ParseReply(sent.packets[0]).head.RETCODE, "E111");
}

TEST_F(RelaySignTest, UnsignedReplyGoesOnPlainlyAndIsNotSignatureLogged) {
  const std::string message = PutReply("0000000000001234", 30, '0', Keys().serverKey);
  Sent sent;
  // With SigFlag '0' no key is needed, so the null certificate that refuses a signed reply makes
  // no difference here.
  ASSERT_EQ(VerifyServerReply(fromCentral_, toClient_, nullptr, sigLog_, Party(), sent.fn()), 1);
  EXPECT_EQ(Contents(toClient_), Packet(TXB_LEN, message));
  EXPECT_FALSE(fs::exists(logDir_ / "20261218SigIndex.dat"));
}

TEST_F(RelaySignTest, CentralRequestToAServiceProgramIsRefusedWithoutAnswer) {
  struct Case {
    const char* name;
    std::string message;
    std::string log;
  };
  // This message says it is signed but ends after its data: 128 + 20 = 148 bytes, against the 148
  // + 128 = 276 that the first expected log line gives as TRUESIZE.
  std::string good = "40" + RequestHead("0000000000000777", kUserCode, 20, '1') + Data(20, 's');
  std::string tampered = good + Sign(Keys().serverKey, good);
  tampered[MSGHEAD_LEN + 3] = static_cast<char>(tampered[MSGHEAD_LEN + 3] ^ 0x10);
  const std::vector<Case> cases = {
      {"signature missing", good, "PkgSize=148,TRUESIZE=276\r\n签名标志出错:不验证签名!\r\n"},
      {"tampered", tampered, "验证签名出错!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(fromCentral_, Packet(kCentralHead, c.message));
    toClient_.Init();
    // This call takes no client callback, so a refusal shows only in the result, the empty output
    // and the log.
    EXPECT_EQ(VerifyServerRequest(fromCentral_, toClient_, ServerPeer(), sigLog_, Party()), 0);
    EXPECT_EQ(toClient_.GetSize(), 0);
    EXPECT_EQ(captured_.Take(), c.log);
  }
  EXPECT_TRUE(SigIndex().empty());
}

// --- Transaction log --------------------------------------------------------------------

TEST_F(RelaySignTest, TransactionLogHoldsTheSignedRequestAndTheVerifiedReply) {
  const std::string request = PutRequest("0000000000001234", 25, '1');
  ASSERT_EQ(SignClientRequest(fromClient_, toCentral_, Keys().siteKey, Party()), 1);
  const std::string reply = PutReply("0000000000001234", 40, '1', Keys().serverKey);
  Sent sent;
  ASSERT_EQ(VerifyServerReply(fromCentral_, toClient_, ServerPeer(), sigLog_, Party(), sent.fn()),
            1);

  const std::vector<std::string> records = TransRecords();
  // Each 202-byte record is made of the 126-byte head area, 14 bytes of time, 2 of type and 60 for
  // the reply's own fields.
  ASSERT_EQ(records.size(), 2u);
  // The request: its head as sent, the time, its type, blank reply fields.
  EXPECT_EQ(records[0].substr(0, 126), request.substr(2, 126));
  EXPECT_EQ(records[0].substr(126, 14), "20261218093005");
  EXPECT_EQ(records[0].substr(140, 2), "40");
  EXPECT_EQ(records[0].substr(142, 60), std::string(60, ' '));
  // The reply: its transaction fields, the session's user code, size and flag, code and note.
  EXPECT_EQ(records[1].substr(0, 60), reply.substr(2, 60));
  // A reply has no user field, so these eight bytes are blank, and the operator field after them
  // is filled from the session's party instead.
  EXPECT_EQ(records[1].substr(60, 8), std::string(8, ' '));
  EXPECT_EQ(records[1].substr(68, 8), kUserCode);
  EXPECT_EQ(records[1].substr(76, 9), "000000040");
  EXPECT_EQ(records[1][85], '1');
  EXPECT_EQ(records[1].substr(140, 2), "41");
  EXPECT_EQ(records[1].substr(142, 4), "0000");
  // Skips the two type bytes and the 74 head bytes before the note. In the record the note follows
  // the four-byte code at 142.
  EXPECT_EQ(records[1].substr(146, 52), reply.substr(2 + 74, 52));
}

// --- The operators' signing service -----------------------------------------------------

class CliSignTest : public RelaySignTest {
 protected:
  // The data length and the announced one are separate so that they can disagree. The unpacked
  // head is returned because DoCliSignData takes it as an argument besides the packet.
  protocol::RequestHead PutSignRequest(int dataLen, int declared) {
    const std::string head = RequestHead("0000000000000000", kUserCode, declared, '0');
    Fill(fromClient_, Packet(TXB_LEN, "E6" + head + Data(dataLen, 'd')));
    return protocol::UnpackRequestHead(reinterpret_cast<const unsigned char*>(head.data()));
  }
};

TEST_F(CliSignTest, RepliesWithTheSignatureOfTheData) {
  for (const int dataLen : {0, 77, kSpillData}) {
    SCOPED_TRACE(dataLen);
    const protocol::RequestHead head = PutSignRequest(dataLen, dataLen);
    Sent sent;
    ASSERT_EQ(DoCliSignData(fromClient_, toClient_, head, Keys().siteKey, sent.fn()), 1);
    ASSERT_EQ(sent.packets.size(), 1u);
    const std::string& packet = sent.packets[0];
    // This is 17 + 128 + 128: the reply's data are the signature alone, and the signed data are
    // not sent back.
    ASSERT_EQ(packet.size(), 273u);
    EXPECT_EQ(packet.substr(0, TXB_LEN), Header(TXB_LEN, 256));
    const ParsedReply reply = ParseReply(packet);
    EXPECT_EQ(reply.type, "E7");
    EXPECT_STREQ(reply.head.RETCODE, "0000");
    EXPECT_STREQ(reply.head.DataSize, "000000128");
    EXPECT_EQ(reply.head.SigFlag, '0');
    EXPECT_TRUE(protocol::FieldIs(reply.head.ClientTransId, "C000000042"));
    EXPECT_TRUE(protocol::FieldIs(reply.head.ServiceName, "FTP_A_BULLET"));
    EXPECT_TRUE(protocol::FieldIs(reply.head.Note, ""));
    // The signature covers the data only, without type and head, unlike the signature on a relayed
    // message. Empty data are signed too.
    EXPECT_EQ(
        Verify(Keys().siteKey.Public(), Data(dataLen, 'd'), packet.substr(TXB_LEN + MSGHEAD_LEN)),
        1);
  }
  EXPECT_EQ(captured_.Take(), "");
}

TEST_F(CliSignTest, FailuresAreAnsweredWithTheirCode) {
  struct Case {
    const char* name;
    int dataLen;
    int declared;
    bool emptyKey;
    bool blockWorkFile;
    const char* code;
    std::string note;
    std::string log;  // before the work file's name, when it has one
  };
  // The first two cases fail while signing and give E020; in the third, announcing a single byte
  // too many is enough for E111.
  const std::vector<Case> cases = {
      {"signing fails", 30, 30, true, false, "E020", "DoCliSignData:对数据签名失败",
       "DoCliSignData:对数据签名失败!\r\n"},
      {"work file cannot be made", kSpillData, kSpillData, false, true, "E020",
       "DoCliSignData:打开签名临时文件失败", "DoCliSignData: can not open file :"},
      {"DataSize beyond the packet", 30, 31, false, false, "E111", "无效的DataSize!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const protocol::RequestHead head = PutSignRequest(c.dataLen, c.declared);
    std::string work;
    // The work file's name derives from the spill file, so it is known only after the request has
    // been put into the buffer.
    if (c.blockWorkFile) {
      work = fromClient_.FilePath() + ".sig";
      fs::create_directory(work);
    }
    const crypto::PrivateKey none;
    Sent sent;
    // The result is 1 even though signing failed: the client has been answered, and the failure is
    // told by the return code in that answer.
    EXPECT_EQ(
        DoCliSignData(fromClient_, toClient_, head, c.emptyKey ? none : Keys().siteKey, sent.fn()),
        1);
    ASSERT_EQ(sent.packets.size(), 1u);
    const ParsedReply reply = ParseReply(sent.packets[0]);
    EXPECT_EQ(reply.type, "E7");
    EXPECT_STREQ(reply.head.RETCODE, c.code);
    EXPECT_EQ(protocol::FieldText(reply.head.Note).substr(0, c.note.size()), c.note);
    // The spill file's name differs from run to run, so the expected line is completed with it
    // here.
    EXPECT_EQ(captured_.Take(), c.log + (c.blockWorkFile ? work + "\r\n" : ""));
    if (c.blockWorkFile) fs::remove(work);
  }
}

}  // namespace
}  // namespace tevo::gateway
