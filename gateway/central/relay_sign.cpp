#include "gateway/central/relay_sign.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "gateway/central/sign_texts.h"
#include "platform/crypto/asip.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/sign.h"
#include "platform/fileutil.h"
#include "platform/logsink.h"
#include "protocol/packet_buffer.h"
#include "protocol/packet_header.h"
#include "protocol/reply_builder.h"
#include "protocol/reply_codes.h"
#include "protocol/scratch_area.h"
#include "protocol/texts.h"

namespace tevo::gateway {
namespace {

using platform::LogText;
using protocol::DiriBuf;
using protocol::kCentralHeadLen;
using protocol::MSGHEAD_LEN;
using protocol::MsgType;
using protocol::PacketHeader;
using protocol::ScratchArea;
using protocol::SIG_LEN;
using protocol::TXB_LEN;

constexpr int kHeadAt = protocol::kMsgTypeLen;  // the head follows the message type
constexpr int kCliSignReplyLen = TXB_LEN + MSGHEAD_LEN + SIG_LEN;  // 273

using HeadSpan = std::span<const char, store::kMsgHeadLen>;

// The message type and head at the start of a packet's or frame's message.
struct MessageStart {
  int pkgSize = 0;  // PkgSize of the packet header
  unsigned char bytes[MSGHEAD_LEN] = {};

  MsgType type() const { return MsgType::At(bytes); }
  HeadSpan head() const {
    return HeadSpan(reinterpret_cast<const char*>(bytes + kHeadAt), store::kMsgHeadLen);
  }
  std::string_view typeText() const { return {reinterpret_cast<const char*>(bytes), 2}; }
};

// Reads the header of the packet in buf (headLen 17 or 9) and its first MSGHEAD_LEN
// message bytes. False (logged) when the buffer does not hold what its header says or the
// message is shorter than a head.
bool ReadMessageStart(const DiriBuf& buf, int headLen, MessageStart& m) {
  PacketHeader header;
  if (protocol::ReadHeaderOf(buf, headLen, header) < 0) return false;
  m.pkgSize = static_cast<int>(header.PkgSize);  // ReadHeaderOf checked it fits
  if (m.pkgSize < MSGHEAD_LEN) {
    LogText(sign_text::kBadPkgSize, m.pkgSize);
    return false;
  }
  return buf.DiriToMemcpy(m.bytes, headLen, MSGHEAD_LEN) == MSGHEAD_LEN;
}

// The work area of a message that lives in a temporary file; null (logged with
// noMemoryLine) when it cannot be had. Messages in memory need none.
bool NeedArea(const DiriBuf& buf, ScratchArea& area, const char* noMemoryLine) {
  if (buf.GetData() != nullptr || area) return true;
  area = protocol::AllocScratch();
  if (!area) LogText("%s", noMemoryLine);
  return static_cast<bool>(area);
}

enum class WorkResult { kOk, kCannotOpen, kReadFailed };

// The ".sig" work file of a message in a temporary file: a copy of its first bytes, made
// for the file signing calls and deleted when the object goes.
class WorkFile {
 public:
  explicit WorkFile(const DiriBuf& buf) {
    char name[1024];
    std::snprintf(name, sizeof name, sign_text::kWorkFileFormat, buf.FilePath().c_str(),
                  sign_text::kWorkFileSuffix);
    path_ = name;
  }
  ~WorkFile() {
    if (created_) ::unlink(path_.c_str());
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  const std::string& path() const { return path_; }

  // Copies n bytes at pos of buf into the file through area.
  WorkResult Fill(const DiriBuf& buf, int pos, int n, const ScratchArea& area) {
    platform::fileutil::UniqueFd fd(
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return WorkResult::kCannotOpen;
    created_ = true;
    for (int done = 0; done < n;) {
      const int piece = std::min(n - done, protocol::kScratchSize);
      if (buf.DiriToMemcpy(area.get(), pos + done, piece) != piece) return WorkResult::kReadFailed;
      if (!platform::fileutil::WriteAll(fd.get(),
                                        std::string_view(reinterpret_cast<const char*>(area.get()),
                                                         static_cast<std::size_t>(piece))))
        return WorkResult::kCannotOpen;
      done += piece;
    }
    return ::close(fd.release()) == 0 ? WorkResult::kOk : WorkResult::kCannotOpen;
  }

 private:
  std::string path_;
  bool created_ = false;
};

// How an ASIP call on a range of a buffer went: kFailed is the call's own failure (no
// signature made, or the signature does not verify).
enum class RangeResult { kOk, kCannotOpen, kReadFailed, kFailed };

// Runs an ASIP call on the n bytes at pos of buf: onMemory(bytes) when buf holds them in
// memory, otherwise onFile(path) on a work file filled from its temporary file (area must
// be set then). A range outside the buffer is kReadFailed.
template <typename OnMemory, typename OnFile>
RangeResult OnRange(const DiriBuf& buf, int pos, int n, const ScratchArea& area, std::string* workName,
                    OnMemory onMemory, OnFile onFile) {
  if (const unsigned char* mem = buf.GetData()) {
    if (pos < 0 || n < 0 || pos > buf.GetSize() - n) return RangeResult::kReadFailed;
    return onMemory(mem + pos) == 1 ? RangeResult::kOk : RangeResult::kFailed;
  }
  WorkFile work(buf);
  if (workName) *workName = work.path();
  switch (work.Fill(buf, pos, n, area)) {
    case WorkResult::kOk:
      break;
    case WorkResult::kCannotOpen:
      return RangeResult::kCannotOpen;
    case WorkResult::kReadFailed:
      return RangeResult::kReadFailed;
  }
  return onFile(work.path().c_str()) == 1 ? RangeResult::kOk : RangeResult::kFailed;
}

// Signs n bytes at pos of buf into sig.
RangeResult SignRange(const DiriBuf& buf, int pos, int n, const crypto::PrivateKey& key,
                      const ScratchArea& area, unsigned char (&sig)[SIG_LEN], std::string* workName) {
  int sigLen = SIG_LEN;
  return OnRange(
      buf, pos, n, area, workName,
      [&](const unsigned char* bytes) { return crypto::ASIP_Sign(crypto::kAlgSign, key, bytes, n, sig, &sigLen); },
      [&](const char* path) { return crypto::ASIP_SignFile(crypto::kAlgSign, key, path, sig, &sigLen); });
}

// Checks sig against n bytes at pos of buf; kOk only for a signature that verifies.
RangeResult VerifyRange(const DiriBuf& buf, int pos, int n, const crypto::PublicKey& key,
                        const unsigned char (&sig)[SIG_LEN], const ScratchArea& area, std::string* workName) {
  return OnRange(
      buf, pos, n, area, workName,
      [&](const unsigned char* bytes) { return crypto::ASIP_Verify(crypto::kAlgVerify, key, bytes, n, sig, SIG_LEN); },
      [&](const char* path) { return crypto::ASIP_VerifyFile(crypto::kAlgVerify, key, path, sig, SIG_LEN); });
}

// Header of a clear frame or packet whose two lengths are n.
PacketHeader Lengths(int n) { return protocol::ClearHeader(static_cast<std::uint32_t>(n)); }

// The message of `in` (after its inHead-byte header, pkgSize bytes) copied behind a new
// header of outHead bytes with both lengths pkgSize.
int Reframe(const DiriBuf& in, int inHead, DiriBuf& out, int outHead, int pkgSize,
            ScratchArea& area) {
  const int total = protocol::PacketTotal(outHead, static_cast<std::uint32_t>(pkgSize));
  if (total < 0 || out.SetSize(total) != total) return 0;
  if (!protocol::WriteHeaderTo(out, outHead, Lengths(pkgSize))) return 0;
  return protocol::CopyRange(in, inHead, out, outHead, pkgSize, area);
}

// The message into the session's transaction log (when it keeps one), as a reply or a
// request.
void LogTransaction(const RelayParty& party, const MessageStart& m, bool replyHead) {
  if (party.transLog == nullptr) return;
  if (replyHead)
    party.transLog->LogReply(m.head(), m.typeText(), party.userCode);
  else
    party.transLog->LogRequest(m.head(), m.typeText());
}

// Which head a message carries, and the two fields the signing needs from it.
struct SignedFields {
  std::string transId;
  int dataSize = -1;
  char sigFlag = '0';
};

SignedFields FieldsOf(const MessageStart& m, bool replyHead) {
  const auto fields = [](const auto& h) {
    return SignedFields{std::string(protocol::FieldText(h.TransId)), protocol::DataSizeOf(h.DataSize), h.SigFlag};
  };
  const unsigned char* head = m.bytes + kHeadAt;
  return replyHead ? fields(protocol::UnpackReplyHead(head)) : fields(protocol::UnpackRequestHead(head));
}

// SignClientRequest (request head) and SigReplyData (reply head).
int SignForCentral(const DiriBuf& in, DiriBuf& out, const crypto::PrivateKey& key,
                   const RelayParty& party, bool replyHead, const char* noMemoryLine) {
  MessageStart m;
  if (!ReadMessageStart(in, TXB_LEN, m)) return 0;
  if (!replyHead) {
    const protocol::RequestHead h = protocol::UnpackRequestHead(m.bytes + kHeadAt);
    if (!protocol::FieldIs(h.OperatorId, party.userCode)) {
      const std::string claimed(protocol::FieldText(h.OperatorId));
      const std::string own(party.userCode);
      LogText(sign_text::kBadOperator, claimed.c_str(), own.c_str());
      return 0;
    }
  }
  LogTransaction(party, m, replyHead);
  ScratchArea area;
  const SignedFields f = FieldsOf(m, replyHead);
  if (f.sigFlag != '1') {
    if (!NeedArea(in, area, noMemoryLine)) return 0;
    return Reframe(in, TXB_LEN, out, kCentralHeadLen, m.pkgSize, area);
  }
  // The signature goes right after the data, so the message must be exactly head and data.
  if (f.dataSize < 0 || f.dataSize != m.pkgSize - MSGHEAD_LEN) {
    LogText(sign_text::kSignSizeWrong, f.transId.c_str(), m.pkgSize, f.dataSize);
    return 0;
  }
  if (!NeedArea(in, area, noMemoryLine)) return 0;
  unsigned char sig[SIG_LEN];
  std::string workName;
  switch (SignRange(in, TXB_LEN, m.pkgSize, key, area, sig, &workName)) {
    case RangeResult::kOk:
      break;
    case RangeResult::kCannotOpen:
      LogText(sign_text::kCannotOpenFile, workName.c_str());
      return 0;
    case RangeResult::kReadFailed:
    case RangeResult::kFailed:
      LogText("%s", sign_text::kSignFailed);
      return 0;
  }
  const int signedSize = m.pkgSize + SIG_LEN;
  const int total = protocol::PacketTotal(kCentralHeadLen, static_cast<std::uint32_t>(signedSize));
  if (total < 0 || out.SetSize(total) != total) return 0;
  if (!protocol::WriteHeaderTo(out, kCentralHeadLen, Lengths(signedSize))) return 0;
  if (!protocol::CopyRange(in, TXB_LEN, out, kCentralHeadLen, m.pkgSize, area)) return 0;
  return out.MemcpyToDiri(kCentralHeadLen + m.pkgSize, sig, SIG_LEN) == SIG_LEN ? 1 : 0;
}

// The error reply of a refused central reply: type "41", the reply's transaction fields
// and the session's user code, no data.
void SendRefusal(const MessageStart& m, DiriBuf& toClient, const RelayParty& party,
                 protocol::Reply reply, const ClientSend& send) {
  const protocol::ReplyHead rh = protocol::UnpackReplyHead(m.bytes + kHeadAt);
  protocol::RequestHead head{};
  std::memcpy(head.TransId, rh.TransId, sizeof head.TransId);
  std::memcpy(head.ClientTransId, rh.ClientTransId, sizeof head.ClientTransId);
  std::memcpy(head.ServiceDomain, rh.ServiceDomain, sizeof head.ServiceDomain);
  std::memcpy(head.ServiceName, rh.ServiceName, sizeof head.ServiceName);
  std::memcpy(head.ServiceType, rh.ServiceType, sizeof head.ServiceType);
  protocol::SetField(head.OperatorId, party.userCode);
  protocol::SetDataSize(head.DataSize, 0);
  if (protocol::BuildReply(toClient, protocol::msgtype::kReply41, head, reply) && send)
    send(toClient);
}

// VerifyServerReply (reply head, refusals answered) and VerifyServerRequest (request
// head, refusals only logged).
int VerifyFromCentral(const DiriBuf& in, DiriBuf& out, const X509* peerCert, SigLog& sigLog,
                      const RelayParty& party, bool replyHead, const ClientSend& send) {
  MessageStart m;
  if (!ReadMessageStart(in, kCentralHeadLen, m)) return 0;
  LogTransaction(party, m, replyHead);
  // A reply that cannot be checked or passed on is still answered: the client is told
  // that its verification failed rather than left waiting.
  const auto unanswered = [&] {
    if (replyHead) SendRefusal(m, out, party, protocol::Reply::kVerifyFailed, send);
    return 0;
  };
  ScratchArea area;
  const SignedFields f = FieldsOf(m, replyHead);
  if (f.sigFlag != '1') {
    if (!NeedArea(in, area, protocol::text::kLogNoMemory)) return unanswered();
    return Reframe(in, kCentralHeadLen, out, TXB_LEN, m.pkgSize, area) == 1 ? 1 : unanswered();
  }
  if (peerCert == nullptr) {
    LogText("%s", sign_text::kNoPeerCertificate);
    return unanswered();
  }
  crypto::CertInfo own;
  const crypto::CertInfo* cached = party.certCache != nullptr ? party.certCache->InfoOf(peerCert) : nullptr;
  if (cached == nullptr && (party.certCache != nullptr || crypto::ASIP_GetCertInfoEx(peerCert, &own) != 1)) {
    LogText("%s", sign_text::kPeerCertInfoFailed);
    return unanswered();
  }
  const crypto::CertInfo& info = cached != nullptr ? *cached : own;
  const int signedLen = MSGHEAD_LEN + f.dataSize;
  if (f.dataSize < 0 || m.pkgSize - SIG_LEN != signedLen) {
    if (replyHead) {
      LogText("%s", sign_text::kReplyLengthWrong);
      LogText(sign_text::kReplyLengthDetail, f.transId.c_str(), m.pkgSize, f.dataSize);
      SendRefusal(m, out, party, protocol::Reply::kGateSigFlagWrong, send);
    } else {
      LogText(sign_text::kRequestLengthWrong, m.pkgSize, f.dataSize + MSGHEAD_LEN + SIG_LEN);
      LogText("%s", sign_text::kRequestSigFlagWrong);
    }
    return 0;
  }
  if (!NeedArea(in, area, protocol::text::kLogNoMemory)) return unanswered();
  unsigned char sig[SIG_LEN];
  if (in.DiriToMemcpy(sig, kCentralHeadLen + signedLen, SIG_LEN) != SIG_LEN) return unanswered();

  SigLogEntry entry;
  entry.message = &in;
  entry.pos = kCentralHeadLen;
  entry.len = signedLen;
  entry.signature = sig;
  entry.transId = std::string_view(m.head().data(), kSigIndexTransIdLen);
  entry.certIndex = info.serialIndex;
  bool workFailed = false;
  std::string workName;
  const int valid = sigLog.VerifyAndAppend(entry, [&] {
    const RangeResult r =
        VerifyRange(in, kCentralHeadLen, signedLen, info.publicKey, sig, area, &workName);
    workFailed = r == RangeResult::kCannotOpen;
    return r == RangeResult::kOk ? 1 : 0;
  });
  if (workFailed) {
    LogText(sign_text::kCannotOpenFile, workName.c_str());
    return unanswered();
  }
  if (valid == 1) return Reframe(in, kCentralHeadLen, out, TXB_LEN, m.pkgSize, area) == 1 ? 1 : unanswered();
  if (replyHead) {
    SendRefusal(m, out, party, protocol::Reply::kVerifyFailed, send);
    LogText("%s", sign_text::kReplyVerifyFailed);
  } else {
    LogText("%s", sign_text::kRequestVerifyFailed);
  }
  return 0;
}

// The "E7" reply of DoCliSignData with the signature as its data.
int BuildCliSignReply(DiriBuf& out, const protocol::RequestHead& request,
                      const unsigned char (&sig)[SIG_LEN]) {
  protocol::ReplyHead head =
      protocol::MakeReplyHead(request, protocol::ReplyOf(protocol::Reply::kSuccess).code, "");
  protocol::SetDataSize(head.DataSize, SIG_LEN);
  head.SigFlag = '0';
  unsigned char packet[kCliSignReplyLen] = {};
  protocol::EncodePacketHeader(Lengths(MSGHEAD_LEN + SIG_LEN), packet);
  const MsgType type = protocol::msgtype::kLocalReply;
  packet[TXB_LEN] = static_cast<unsigned char>(type.code[0]);
  packet[TXB_LEN + 1] = static_cast<unsigned char>(type.code[1]);
  protocol::PackReplyHead(head, packet + TXB_LEN + kHeadAt);
  std::memcpy(packet + TXB_LEN + MSGHEAD_LEN, sig, SIG_LEN);
  if (out.SetSize(kCliSignReplyLen) != kCliSignReplyLen) return 0;
  return out.MemcpyToDiri(0, packet, kCliSignReplyLen) == kCliSignReplyLen ? 1 : 0;
}

}  // namespace

int SignClientRequest(const DiriBuf& fromClient, DiriBuf& toCentral, const crypto::PrivateKey& key,
                      const RelayParty& party) {
  return SignForCentral(fromClient, toCentral, key, party, false, sign_text::kNoMemorySignRequest);
}

int SigReplyData(const DiriBuf& fromClient, DiriBuf& toCentral, const crypto::PrivateKey& key,
                 const RelayParty& party) {
  return SignForCentral(fromClient, toCentral, key, party, true, sign_text::kNoMemorySigReply);
}

int VerifyServerReply(const DiriBuf& fromCentral, DiriBuf& toClient, const X509* peerCert,
                      SigLog& sigLog, const RelayParty& party, const ClientSend& send) {
  return VerifyFromCentral(fromCentral, toClient, peerCert, sigLog, party, true, send);
}

int VerifyServerRequest(const DiriBuf& fromCentral, DiriBuf& toClient, const X509* peerCert,
                        SigLog& sigLog, const RelayParty& party) {
  return VerifyFromCentral(fromCentral, toClient, peerCert, sigLog, party, false, ClientSend());
}

int DoCliSignData(const DiriBuf& fromClient, DiriBuf& toClient, const protocol::RequestHead& head,
                  const crypto::PrivateKey& key, const ClientSend& send) {
  using protocol::Reply;
  const auto answer = [&](Reply reply) {
    if (!protocol::BuildReply(toClient, protocol::msgtype::kLocalReply, head, reply)) return 0;
    return send ? send(toClient) : 0;
  };
  const int dataSize = protocol::DataSizeOf(head.DataSize);
  constexpr int kDataAt = TXB_LEN + MSGHEAD_LEN;  // 145
  PacketHeader header;
  const int total = protocol::ReadHeaderOf(fromClient, TXB_LEN, header);
  if (total < 0) return 0;
  if (dataSize < 0 || dataSize > total - kDataAt) return answer(Reply::kBadDataSize);

  ScratchArea area;
  if (!NeedArea(fromClient, area, sign_text::kCliSignNoMemory)) return answer(Reply::kSignNoMemory);
  unsigned char sig[SIG_LEN];
  std::string workName;
  switch (SignRange(fromClient, kDataAt, dataSize, key, area, sig, &workName)) {
    case RangeResult::kOk:
      break;
    case RangeResult::kCannotOpen:
      LogText(sign_text::kCliSignCannotOpen, workName.c_str());
      return answer(Reply::kSignOpenTempFailed);
    case RangeResult::kReadFailed:
      return answer(Reply::kSignReadTempFailed);
    case RangeResult::kFailed:
      LogText("%s", sign_text::kCliSignFailed);
      return answer(Reply::kSignFailed);
  }
  if (!BuildCliSignReply(toClient, head, sig)) return 0;
  return send ? send(toClient) : 0;
}

}  // namespace tevo::gateway
