// tevo-client fast-get: one file downloaded through the gateway's fast file-transfer port,
// as the gateway's own client does it: the fast logon, then block by block with the block
// size following the time each block takes, "6008" starting again from the beginning.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/ftp_records.h"
#include "protocol/maint_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"
#include "tools/tevo-client/commands.h"

namespace tevo::tools::client {
namespace {

constexpr int kFirstBlock = 8192;
constexpr int kMaxBlock = 16 * 1024 * 1024;
constexpr int kWaitMs = 10000;
constexpr std::size_t kPieceBytes = 1 << 20;  // a block reaches the file in pieces of this

class FastLink {
 public:
  // A receive waits at most kWaitMs for data (the socket's receive time-out), so each piece
  // takes one call and no readiness wait besides.
  explicit FastLink(int fd) : fd_(fd) {
    timeval limit{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
    waitSet_ = ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
  }
  ~FastLink() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Send(const std::string& body) {
    unsigned char head[protocol::TXB_LEN];
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(body.size())), head);
    std::string p(reinterpret_cast<char*>(head), sizeof head);
    p += body;
    for (std::size_t off = 0; off < p.size();) {
      const ssize_t r = ::send(fd_, p.data() + off, p.size() - off, MSG_NOSIGNAL);
      if (r <= 0) return false;
      off += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One packet's body; false on a close, an error or 10 s without data (timedOut()).
  bool Receive(std::string& body) {
    std::uint32_t size = 0;
    if (!Head(size)) return false;
    body.resize(size);
    return Exact(body.data(), body.size());
  }
  // The next packet's header: its body's length, the body left to Exact and Skip.
  bool Head(std::uint32_t& size) {
    unsigned char head[protocol::TXB_LEN];
    if (!Exact(head, sizeof head)) return false;
    const protocol::PacketHeader h = protocol::DecodePacketHeader(head);
    if (h.PkgSize > 0x7fffffffu - protocol::TXB_LEN) return false;
    size = h.PkgSize;
    return true;
  }
  bool Skip(std::size_t n) {
    char sink[4096];
    for (std::size_t piece; n > 0; n -= piece) {
      piece = std::min(n, sizeof sink);
      if (!Exact(sink, piece)) return false;
    }
    return true;
  }
  bool timedOut() const { return timedOut_; }
  bool Exact(void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      if (!waitSet_) {
        pollfd pf{fd_, POLLIN, 0};
        const int ready = ::poll(&pf, 1, kWaitMs);
        if (ready == 0) timedOut_ = true;
        if (ready <= 0) return false;
      }
      const ssize_t r = ::recv(fd_, p, n, 0);
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timedOut_ = true;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  int fd_;
  bool waitSet_ = false;
  bool timedOut_ = false;
};

std::string DownloadRequest(const std::string& remote, int offset, std::string& why) {
  protocol::RequestHead head{};
  protocol::SetField(head.TransId, "0000000000000000");
  protocol::SetField(head.ClientTransId, "0000000000");
  protocol::SetField(head.ServiceDomain, "HALVIK");
  protocol::SetField(head.ServiceName, "FASTER_FTP");
  protocol::SetField(head.ServiceType, "02");
  head.SigFlag = '0';
  protocol::FtpHeader ftp;
  ftp.offset = offset;
  ftp.blockSize = kFirstBlock;
  std::vector<unsigned char> data;
  if (!protocol::BuildFtpData(ftp, remote, "", {}, data, &why)) return {};
  protocol::SetDataSize(head.DataSize, static_cast<int>(data.size()));
  std::string body = "40" + std::string(protocol::kHeadLen, ' ');
  protocol::PackRequestHead(head, reinterpret_cast<unsigned char*>(body.data() + 2));
  body.append(data.begin(), data.end());
  return body;
}

void Progress(bool show, long long done, long long total) {
  if (!show || total <= 0) return;
  const int width = 40;
  const int fill = static_cast<int>(done * width / total);
  std::fprintf(stderr, "\r[%.*s%*s] %3lld%% %lld/%lld", fill, "########################################", width - fill,
               "", done * 100 / total, done, total);
  if (done >= total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// "fast-get failed: WHAT" on standard error; the exit status given.
int Fail(const std::string& what, int status) {
  std::fprintf(stderr, "tevo-client: fast-get failed: %s\n", what.c_str());
  return status;
}

}  // namespace

std::string CheckFastGet(const Options& o) {
  if (o.args.size() != 2) return "fast-get needs KEY LOCAL";
  if (o.fastPort <= 0) return "--fast-port takes a port from 1 to 65535";
  return "";
}

int CmdFastGet(const Options& o, const std::string& password) {
  const std::string& remote = o.args[0];
  const std::filesystem::path local = o.args[1];
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(o.fastPort));
  const std::string host = o.host.empty() ? "127.0.0.1" : o.host;
  if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    return Fail("cannot connect to " + host + ":" + std::to_string(o.fastPort), kExitConnection);
  }
  FastLink link(fd);
  // A link that broke or went silent: kExitTimeout for the silence.
  const auto linkFailed = [&link] { return link.timedOut() ? kExitTimeout : kExitConnection; };
  std::string body;
  const bool logonSent = link.Send("80" + protocol::MakeFastLogonRequest(o.user, password, o.product, {}));
  // The download request is built while the logon reply is on its way (a name that cannot
  // travel still fails after the logon).
  std::string unbuilt;  // why the request could not be built
  std::string request = logonSent ? DownloadRequest(remote, 0, unbuilt) : std::string();
  if (!logonSent || !link.Receive(body) || body.size() < 2 + static_cast<std::size_t>(protocol::kFastLogonBodyLen))
    return Fail("no logon reply", linkFailed());
  const protocol::FastLogonReply logon =
      protocol::ParseFastLogonReply(reinterpret_cast<const unsigned char*>(body.data()) + 2);
  if (logon.status != 'S' && logon.status != 's') return Fail("logon refused: " + logon.message, kExitConnection);

  const std::filesystem::path part = local.string() + ".part";
  std::FILE* out = std::fopen(part.c_str(), "w+b");
  if (out == nullptr) return Fail("cannot create " + part.string(), kExitRefused);
  // Pieces go to the file as they are, one write each, without passing a stream buffer.
  std::setvbuf(out, nullptr, _IONBF, 0);
  // Nothing half-written is left: the partial file goes.
  auto failedWith = [&](const std::string& why, int status) {
    std::fclose(out);
    std::error_code ec;
    std::filesystem::remove(part, ec);
    return Fail(why, status);
  };
  auto failed = [&](const std::string& why) { return failedWith(why, linkFailed()); };
  auto failedHere = [&](const std::string& why) { return failedWith(why, kExitRefused); };
  if (request.empty()) return failedHere(unbuilt);
  if (!link.Send(request)) return failed("cannot send the request");
  const bool show = !o.quiet && ::isatty(STDERR_FILENO);
  int block = kFirstBlock, announced = kFirstBlock;
  long long received = 0;
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    if (block != announced) {
      announced = block;
      if (!link.Send("83" + protocol::MakeBlockSizeMessage(block))) return failed("cannot send the block size");
    }
    // The reply's heads first; a block's bytes then go to the file as they arrive, in
    // pieces, so a block of any size needs no more memory than one piece.
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t size = 0;
    if (!link.Head(size) || size < static_cast<std::uint32_t>(protocol::MSGHEAD_LEN))
      return failed("the transfer broke off");
    const std::size_t heads = std::min<std::size_t>(size, protocol::MSGHEAD_LEN + protocol::kFtpHeaderLen);
    body.resize(heads);
    std::size_t rest = size - heads;
    if (!link.Exact(body.data(), heads)) return failed("the transfer broke off");
    const protocol::ReplyHead head =
        protocol::UnpackReplyHead(reinterpret_cast<const unsigned char*>(body.data()) + 2);
    const std::string code(head.RETCODE, 4);
    if (code != "0000" && !link.Skip(rest)) return failed("the transfer broke off");
    const auto adapt = [&] {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds <= 4.0 && block < kMaxBlock) block *= 2;
      else if (seconds > 8.0 && block >= 2048) block /= 2;
    };
    if (code == "6008") {
      adapt();
      std::fflush(out);
      if (::ftruncate(::fileno(out), 0) != 0 || std::fseek(out, 0, SEEK_SET) != 0) return failedHere("cannot rewind");
      received = 0;
      request = DownloadRequest(remote, 0, unbuilt);
      if (!link.Send(request)) return failed("cannot send the request");
      continue;
    }
    if (code != "0000") return failedHere("refused " + code + ": " + protocol::FieldText(head.Note).data());
    if (heads < static_cast<std::size_t>(protocol::MSGHEAD_LEN + protocol::kFtpHeaderLen))
      return failedHere("a block outside the file");
    const protocol::FtpHeader ftp =
        protocol::DecodeFtpHeader(reinterpret_cast<const unsigned char*>(body.data()) + protocol::MSGHEAD_LEN);
    const std::size_t names = static_cast<std::size_t>(ftp.nameLen1) + ftp.nameLen2;
    const long long len = ftp.blockSize, off = ftp.offset, total = ftp.fileSize;
    if (names > rest || len < 0 || off < 0 || off + len > total || static_cast<std::size_t>(len) > rest - names)
      return failedHere("a block outside the file");
    if (!link.Skip(names)) return failed("the transfer broke off");
    rest -= names;
    if (std::fseek(out, static_cast<long>(off), SEEK_SET) != 0) return failedHere("cannot write " + part.string());
    for (long long left = len; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(piece.size())));
      if (!link.Exact(piece.data(), n)) return failed("the transfer broke off");
      if (std::fwrite(piece.data(), 1, n, out) != n) return failedHere("cannot write " + part.string());
      left -= static_cast<long long>(n);
    }
    rest -= static_cast<std::size_t>(len);
    if (!link.Skip(rest)) return failed("the transfer broke off");
    adapt();
    received += len;
    Progress(show, received, total);
    if (off == total || received >= total) {
      if (off != total && !link.Receive(body)) return failed("no closing frame");
      break;
    }
  }
  if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) return failedHere("cannot write " + part.string());
  std::fclose(out);
  std::error_code ec;
  std::filesystem::rename(part, local, ec);
  if (ec) return Fail("cannot rename to " + local.string() + ": " + ec.message(), kExitRefused);
  if (o.output.json) Record().Add("file", local.string()).Add("bytes", std::to_string(received), true).Print(o.output);
  else if (!o.quiet) std::printf("%s: %lld bytes\n", local.c_str(), received);
  return kExitDone;
}

}  // namespace tevo::tools::client
