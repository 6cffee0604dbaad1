#include "gateway/central/fast_channel.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gateway/central/compression.h"
#include "gateway/central/fast_texts.h"
#include "gateway/central/link_state.h"
#include "gateway/central/message_exchange.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "platform/sync.h"
#include "protocol/ftp_records.h"
#include "protocol/maint_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "protocol/packet_sender.h"
#include "protocol/scratch_area.h"
#include "protocol/texts.h"

namespace tevo::gateway {
namespace net = platform::net;
namespace text = fast_text;
using protocol::DiriBuf;
using platform::LogText;

namespace {

constexpr int kHead = protocol::kCentralHeadLen;
constexpr int kMsgStart = kHead + 2;                     // the message head after the code
constexpr int kDataStart = kHead + protocol::MSGHEAD_LEN;  // data after code and head

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frame bytes [pos, pos + n) into out; false when the frame is shorter.
bool Read(const DiriBuf& frame, int pos, void* out, int n) {
  return frame.GetSize() >= pos + n && frame.DiriToMemcpy(out, pos, n) == n;
}

// A whole receive of `want` bytes at `dst` with the would-block retries of its part of the
// frame. 1, or 0 (logged).
int RecvPart(net::Socket& sock, unsigned char* dst, int want, bool header) {
  int got = 0;
  int retries = 0;
  while (got < want) {
    net::WSASetLastError(0);
    const int r = RecvWithTimeout(sock, dst + got, want - got);
    if (r < 0) {
      LogText(text::kRecvError, net::WSAGetLastError());
      return 0;
    }
    got += r;
    if (got >= want) break;
    if (r > 0) continue;  // part came: go on with the rest
    const int err = net::WSAGetLastError();
    if (err != net::kWsaWouldBlock) {
      if (header) LogText("%s", text::kHeadOtherError);
      else LogText(text::kDataOtherError, err);
      return 0;
    }
    LogText("%s", header ? text::kHeadWouldBlock : text::kDataWouldBlock);
    if (++retries >= (header ? kFastHeadRetries : kFastDataRetries)) {
      LogText("%s", header ? text::kHeadRetriesOver : text::kDataRetriesOver);
      return 0;
    }
    net::WaitReadable(sock.fd(), kFastRetryWaitMs);
  }
  return 1;
}

int SendAll(net::Socket& sock, const unsigned char* data, int n) {
  for (int sent = 0; sent < n;) {
    const int r = sock.Send(data + sent, n - sent);
    if (r > 0) {
      sent += r;
      continue;
    }
    const int err = net::WSAGetLastError();
    if (r < 0 && err == net::kWsaWouldBlock) {
      net::WaitWritable(sock.fd(), 10);
      continue;
    }
    LogText(text::kSendError, err);
    return 0;
  }
  return 1;
}

// Builds and sends the "40" download request for the offset. 1 built (a failed send
// shows at the next receive), -1 the name cannot travel or no memory.
int SendDownloadRequest(FastClient& c, int offset, const std::string& remote, MsgBuf& msg) {
  std::string utf16;
  std::string why;
  if (!protocol::EncodeFtpName(remote, utf16, &why)) {
    std::snprintf(msg, kConnectMsgLen, text::kBadName, remote.c_str());
    return -1;
  }
  protocol::RequestHead head{};
  protocol::SetField(head.TransId, "0000000000000000");
  protocol::SetField(head.ClientTransId, "0000000000");
  protocol::SetField(head.ServiceDomain, "HALVIK");
  protocol::SetField(head.ServiceName, text::kFastService);
  protocol::SetField(head.ServiceType, text::kDownloadType);
  protocol::SetDataSize(head.DataSize, protocol::kFtpHeaderLen + static_cast<int>(utf16.size()));
  head.SigFlag = '0';
  protocol::FtpHeader ftp;
  ftp.offset = offset;
  ftp.blockSize = kFastFirstBlock;
  std::vector<unsigned char> data(protocol::kHeadLen);
  protocol::PackRequestHead(head, data.data());
  std::vector<unsigned char> ftpData;
  if (!protocol::BuildFtpData(ftp, remote, "", {}, ftpData, &why)) return -1;
  data.insert(data.end(), ftpData.begin(), ftpData.end());
  if (MakeCentralFrame(c.out, "40", data.data(), static_cast<int>(data.size())) != 1) return -1;
  FastFtpSend(c.sock, c.out);
  return 1;
}

int SendBlockSize(FastClient& c, int blockSize) {
  const std::string body = protocol::MakeBlockSizeMessage(blockSize);
  if (MakeCentralFrame(c.out, "83", body.data(), static_cast<int>(body.size())) != 1) return 0;
  return FastFtpSend(c.sock, c.out);
}

// Writes frame bytes [pos, pos + n) at the file's current position, in 2 MiB pieces.
bool WriteOut(const DiriBuf& frame, int pos, int n, std::FILE* f) {
  if (n == 0) return true;
  if (const unsigned char* mem = frame.GetData()) return std::fwrite(mem + pos, 1, n, f) == static_cast<std::size_t>(n);
  protocol::ScratchArea work = protocol::AllocScratch();
  if (!work) return false;
  for (int done = 0; done < n;) {
    const int piece = std::min(protocol::kScratchSize, n - done);
    if (frame.DiriToMemcpy(work.get(), pos + done, piece) != piece) return false;
    if (std::fwrite(work.get(), 1, piece, f) != static_cast<std::size_t>(piece)) return false;
    done += piece;
  }
  return true;
}

// The rest of a frame whose header has come: its data into frame behind the header,
// then expanded. 1, or 0 (logged).
int RecvFrameRest(net::Socket& sock, const unsigned char* head, DiriBuf& frame) {
  const protocol::PacketHeader h = protocol::DecodeCentralHeader(head);
  const int total = protocol::PacketTotal(kHead, h.PkgSize);
  if (total < 0 || frame.SetSize(total) != total || frame.MemcpyToDiri(0, head, kHead) != kHead) return 0;
  if (unsigned char* mem = frame.GetData()) {
    if (RecvPart(sock, mem + kHead, total - kHead, false) != 1) return 0;
  } else {
    protocol::ScratchArea work = protocol::AllocScratch();
    if (!work) return 0;
    for (int pos = kHead; pos < total;) {
      const int piece = std::min(protocol::kScratchSize, total - pos);
      if (RecvPart(sock, work.get(), piece, false) != 1) return 0;
      if (frame.MemcpyToDiri(pos, work.get(), piece) != piece) return 0;
      pos += piece;
    }
  }
  return TransFromHalvik(frame) == 1 ? 1 : 0;
}


// Sends bytes to the client whole, waiting (at most 10 ms at a time) while its socket is
// full. 1, or 0 (logged).
int SendClientBytes(net::Socket& client, const unsigned char* data, int n) {
  protocol::SocketStream stream(client);
  return protocol::WriteBytes(stream, data, n);
}

// Moves n data bytes from the fast server to the client as they arrive, through the work
// area: each receive takes what is there (up to 2 MiB) and it goes out before the next.
// The waits and texts are those of a frame's data. False when either side failed (logged).
bool RelayData(net::Socket& fast, net::Socket& client, long long n, unsigned char* work) {
  int retries = 0;  // would-blocks in a row
  while (n > 0) {
    const int want = static_cast<int>(std::min<long long>(n, protocol::kScratchSize));
    const int r = fast.Recv(work, want);
    if (r > 0) {
      TouchLastNetTime();
      if (SendClientBytes(client, work, r) != 1) return false;
      n -= r;
      retries = 0;
      continue;
    }
    const int err = net::WSAGetLastError();
    if (r < 0 && err != net::kWsaWouldBlock) {
      LogText(text::kDataOtherError, err);
      return false;
    }
    if (r < 0 && ++retries >= kFastDataRetries) {
      LogText("%s", text::kDataRetriesOver);
      return false;
    }
    // Closed, or nothing for 10 s.
    if (r == 0 || net::WaitReadable(fast.fd(), kFastWaitSeconds * 1000) <= 0) {
      LogText(text::kRecvError, net::WSAGetLastError());
      return false;
    }
  }
  return true;
}

}  // namespace

std::atomic<int>& FastBlockSize() {
  static std::atomic<int> size{kFastFirstBlock};
  return size;
}

void AdaptBlockSize(double seconds) {
  const int now = FastBlockSize().load();
  if (now < kFastMaxBlock && seconds <= 4.0) FastBlockSize().store(std::min(now * 2, kFastMaxBlock));
  else if (seconds > 8.0 && now >= kFastMinHalving) FastBlockSize().store(now / 2);
}

FastClient::~FastClient() {
  explicit_bzero(gatePassword, sizeof gatePassword);
  out.Release();
  in.Release();
}

int RecvWithTimeout(net::Socket& sock, void* buf, int n) {
  TouchLastNetTime();
  if (!sock.valid()) return -1;
  auto* p = static_cast<unsigned char*>(buf);
  int got = 0;
  while (got < n) {
    if (net::WaitReadable(sock.fd(), kFastWaitSeconds * 1000) <= 0) return -1;
    const int r = sock.Recv(p + got, n - got);
    if (r < 0) return got;
    if (r == 0) return -1;
    got += r;
  }
  return n;
}

int FastFtpSend(net::Socket& sock, DiriBuf& frame) {
  TouchLastNetTime();
  unsigned char head[kHead];
  if (!Read(frame, 0, head, kHead)) return 0;
  if (protocol::DecodeCentralHeader(head).ZipFlag == kZipNone && TransToHalvik(frame) != 1) return 0;
  const int dataLen = FrameDataLength(frame);
  const int total = dataLen < 0 ? -1 : protocol::PacketTotal(kHead, static_cast<std::uint32_t>(dataLen));
  if (total < 0 || frame.GetSize() < total) return 0;
  if (const unsigned char* mem = frame.GetData()) return SendAll(sock, mem, total);
  protocol::ScratchArea work = protocol::AllocScratch();
  if (!work) return 0;
  for (int pos = 0; pos < total;) {
    const int piece = std::min(protocol::kScratchSize, total - pos);
    if (frame.DiriToMemcpy(work.get(), pos, piece) != piece) return 0;
    if (SendAll(sock, work.get(), piece) != 1) return 0;
    pos += piece;
  }
  return 1;
}

int FastFtpRecv(net::Socket& sock, DiriBuf& frame) {
  platform::SetLastError(0);
  unsigned char head[kHead];
  if (RecvPart(sock, head, kHead, true) != 1) return 0;
  return RecvFrameRest(sock, head, frame);
}

int FastFtpRelayToClient(net::Socket& fast, net::Socket& client, DiriBuf& frame, RelayArea& work, bool& whole) {
  whole = false;
  platform::SetLastError(0);
  unsigned char head[kHead];
  if (RecvPart(fast, head, kHead, true) != 1) return 0;
  const protocol::PacketHeader h = protocol::DecodeCentralHeader(head);
  // A compressed frame is expanded whole before the client gets it.
  if (h.ZipFlag == kZipStream || h.ZipFlag == kZipGzip) {
    whole = true;
    return RecvFrameRest(fast, head, frame);
  }
  if (protocol::PacketTotal(protocol::TXB_LEN, h.PkgSize) < 0) return 0;
  if (!work) work = protocol::AllocScratch();
  if (!work) return 0;
  // The client packet's header (PkgTag blank), then the data as it arrives.
  protocol::PacketHeader out = h;
  out.PkgTag.fill(' ');
  protocol::EncodePacketHeader(out, work.get());
  if (SendClientBytes(client, work.get(), protocol::TXB_LEN) != 1) return 0;
  return RelayData(fast, client, static_cast<long long>(h.PkgSize), work.get()) ? 1 : 0;
}


int FasterFtpLogon(FastClient& c, const char* product, std::vector<FastVersionKey>& keys) {
  char msg[kConnectMsgLen] = {};
  if (c.addrs == nullptr || ConnectToServer(msg, c.sock, *c.addrs) != 1) {
    LogText(text::kLogonConnectFailed, msg);
    return -1;
  }
  std::vector<std::string> names;
  for (const FastVersionKey& k : keys) names.push_back(k.name);
  const std::string body = protocol::MakeFastLogonRequest(c.siteCode, c.gatePassword, product, names);
  if (MakeCentralFrame(c.out, "80", body.data(), static_cast<int>(body.size())) != 1 ||
      FastFtpSend(c.sock, c.out) != 1) {
    LogText("%s", text::kLogonSendFailed);
    return -1;
  }
  if (FastFtpRecv(c.sock, c.in) != 1) {
    LogText("%s", text::kLogonRecvFailed);
    return -1;
  }
  unsigned char reply[protocol::kFastLogonBodyLen];
  if (!Read(c.in, kMsgStart, reply, sizeof reply)) {
    LogText("%s", text::kLogonCopyFailed);
    return -1;
  }
  const protocol::FastLogonReply r = protocol::ParseFastLogonReply(reply);
  if (r.status != 'S' && r.status != 's') {
    LogText(text::kLogonRefused, r.message.c_str());
    return -1;
  }
  const int entries = std::min(std::max(r.count, 0) / protocol::kFastEntryLen, protocol::kFastMaxEntries);
  for (int i = 0; i < entries; ++i) {
    unsigned char raw[protocol::kFastEntryLen];
    if (!Read(c.in, kDataStart + i * protocol::kFastEntryLen, raw, sizeof raw)) break;
    const protocol::FastVersionEntry e = protocol::ParseFastVersionEntry(raw);
    for (FastVersionKey& k : keys) {
      if (e.name.compare(0, k.name.size(), k.name) != 0) continue;
      k.value = e.value;
      if (e.value.empty()) LogText(text::kVersionMissing, k.name.c_str());
      break;
    }
  }
  return 1;
}

int FastFtpDownload(MsgBuf& msg, FastClient& c, const std::string& remote, const std::string& local) {
  msg[0] = '\0';
  File file(std::fopen(platform::NativePathString(local).c_str(), "w+b"));
  if (!file) {
    std::snprintf(msg, kConnectMsgLen, text::kOpenFileFailed, local.c_str());
    return -1;
  }
  if (SendDownloadRequest(c, 0, remote, msg) != 1) return -1;
  int announced = FastBlockSize().load();
  long long received = 0;
  for (;;) {
    if (FastBlockSize().load() != announced) {
      announced = FastBlockSize().load();
      SendBlockSize(c, announced);
    }
    const auto start = std::chrono::steady_clock::now();
    if (FastFtpRecv(c.sock, c.in) != 1) return -1;
    unsigned char headWire[protocol::kHeadLen];
    if (!Read(c.in, kMsgStart, headWire, sizeof headWire)) {
      LogText("%s", text::kReplyCopyFailed);
      return -1;
    }
    const protocol::ReplyHead head = protocol::UnpackReplyHead(headWire);
    if (std::strncmp(head.RETCODE, text::kOkCode, 4) != 0) {
      std::string note(head.Note, strnlen(head.Note, sizeof head.Note));
      while (!note.empty() && note.back() == ' ') note.pop_back();
      std::snprintf(msg, kConnectMsgLen, text::kNoteLine, note.c_str());
      if (std::strncmp(head.RETCODE, text::kRestartCode, 4) != 0) return -1;
      // Start again from the beginning.
      std::fflush(file.get());
      if (::ftruncate(::fileno(file.get()), 0) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
      AdaptBlockSize(SecondsSince(start));
      if (SendDownloadRequest(c, 0, remote, msg) != 1) return -1;
      received = 0;
      continue;
    }
    unsigned char ftpWire[protocol::kFtpHeaderLen];
    if (!Read(c.in, kDataStart, ftpWire, sizeof ftpWire)) {
      LogText("%s", text::kReplyCopyFailed);
      return -1;
    }
    const protocol::FtpHeader ftp = protocol::DecodeFtpHeader(ftpWire);
    const int blockAt = kDataStart + protocol::kFtpHeaderLen + ftp.nameLen1 + ftp.nameLen2;
    // A block outside the file it announces, or beyond the frame, is refused.
    if (ftp.fileSize < 0 || ftp.offset < 0 || ftp.blockSize < 0 ||
        static_cast<long long>(ftp.offset) + ftp.blockSize > ftp.fileSize ||
        blockAt + ftp.blockSize > c.in.GetSize()) {
      LogText("%s", text::kReplyCopyFailed);
      return -1;
    }
    AdaptBlockSize(SecondsSince(start));
    if (std::fseek(file.get(), ftp.offset, SEEK_SET) != 0 || !WriteOut(c.in, blockAt, ftp.blockSize, file.get())) {
      std::snprintf(msg, kConnectMsgLen, text::kOpenFileFailed, local.c_str());
      return -1;
    }
    received += ftp.blockSize;
    if (ftp.offset == ftp.fileSize) return std::fflush(file.get()) == 0 ? 0 : -1;
    if (received >= ftp.fileSize) {
      if (std::fflush(file.get()) != 0) return -1;
      file.reset();
      return FastFtpRecv(c.sock, c.in) == 1 ? 0 : -1;
    }
  }
}

}  // namespace tevo::gateway
