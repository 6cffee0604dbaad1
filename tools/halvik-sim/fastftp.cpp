#include "tools/halvik-sim/fastftp.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/files.h"
#include "tools/halvik-sim/framing.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/plain_link.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"
#include "tools/halvik-sim/zip.h"

namespace tevo::tools::halvik {

namespace {

constexpr const char* kArea = "FASTER_FTP";
constexpr std::uint32_t kFirstBlock = 8192;
constexpr const char* kRestartCode = "6008";  // the client starts the download again
constexpr std::uint32_t kMinBlock = 1024;
constexpr std::uint32_t kMaxBlock = 16u * 1024u * 1024u;
constexpr std::uint32_t kPiece = 1024u * 1024u;  // read and sent at a time within a large block
// "80" request fields (message offsets).
constexpr std::size_t kSite = 2, kPassword = 18, kProduct = 58, kKeyBytes = 74, kKeyLen = 16;
// Logon reply fields (message offsets).
constexpr std::size_t kStatus = 65, kCount = 66, kMessage = 75;

std::string FastLogonReply(char status, std::string_view message, std::string_view entries) {
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, "81");
  m[34] = '\0';
  m[kStatus] = status;
  char n[16];
  // The field holds the length of the list in bytes, not the number of entries: two entries of 32
  // bytes give "000000064".
  std::snprintf(n, sizeof n, "%09zu", entries.size());
  PutField(m, kCount, 9, n);
  PutField(m, kMessage, 53, message);
  return m + std::string(entries);
}

Outcome Logon(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  auto refuse = [&](const char* text, const std::string& why) {
    ctx.run.journal.Event(sid, "fast logon refused: " + why);
    o.replies.push_back({FastLogonReply('F', text, ""), false});
    return o;
  };
  // The list must be whole keys of 16 bytes: three keys need "000000048" and exactly that many
  // bytes after the head. An empty list is accepted and yields no versions.
  long long keyBytes = DigitsValue(Field(msg, kKeyBytes, 9));
  if (msg.size() < kMsgHeadLen || keyBytes < 0 || keyBytes % kKeyLen != 0 ||
      msg.size() != kMsgHeadLen + static_cast<std::size_t>(keyBytes))
    return refuse(texts::kLogonBadSiteData, "key list does not match its length");
  std::string why;
  auto site = LoadSite(ctx.run.cfg.dir, Field(msg, kSite, 8), why);
  if (!site) return refuse(texts::kLogonUnknownSite, why);
  // A site that has no stored digest is let in without comparing the password.
  if (!site->passwordSha256.empty() &&
      PasswordDigest(Field(msg, kPassword, 8)) != site->passwordSha256)
    return refuse(texts::kLogonBadPassword, "wrong gateway password");
  // The file is read again at each logon, so a changed version in [fastftp] takes effect without
  // restarting the simulator.
  IniFile ini;
  ini.Load(layout::Ini(ctx.run.cfg.dir));
  std::string entries;
  for (std::size_t off = kMsgHeadLen; off + kKeyLen <= msg.size(); off += kKeyLen) {
    std::string key = TrimmedField(msg, off, kKeyLen);
    auto version = ini.Get("fastftp", key);
    // Keys without a version are left out, so the answer can be shorter than the question; each
    // entry therefore repeats its key.
    if (!version) continue;
    // One entry is 32 bytes, the key in the first 16 and the version in the last 16.
    std::string e(32, ' ');
    PutField(e, 0, 16, key);
    PutField(e, 16, 16, *version);
    entries += e;
  }
  // Reached only after every check; a refused logon leaves an earlier session of this connection
  // untouched.
  ctx.session = SessionState{true, false, Trim(site->code), Trim(site->code), ""};
  ctx.run.journal.Event(sid, "fast logon site=" + site->code + " product=" +
                                 TrimmedField(msg, kProduct, 8) + " versions=" +
                                 std::to_string(entries.size() / 32));
  o.replies.push_back({FastLogonReply('S', "", entries), false});
  return o;
}

// Answers "83" messages that arrived meanwhile; false when the connection must end.
bool TakeBlockSize(ConnContext& ctx, Link& link, std::uint32_t& block) {
  // Reads only while something is pending, so a silent client does not hold up the download.
  while (link.Pending()) {
    std::string m;
    if (ReadFrame(ctx, link, m) != 1) return false;
    long long v = DigitsValue(Field(m, 58, 9));
    // DigitsValue is negative for a field that is not a number, and the lower limit rejects that
    // too. Anything else that arrives here is dropped without a reply.
    if (m.substr(0, 2) == "83" && v >= kMinBlock && v <= kMaxBlock) {
      block = static_cast<std::uint32_t>(v);
      ctx.run.journal.Event(ctx.server.serverConf.id, "fast block size " + std::to_string(block));
    } else {
      ctx.run.journal.Event(ctx.server.serverConf.id, "fast message ignored during a download");
    }
  }
  return true;
}

// Reads n bytes of the file from offset; false when they are not all there.
bool ReadAt(std::ifstream& in, std::uint64_t offset, char* out, std::size_t n) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  return n == 0 || static_cast<bool>(in.read(out, static_cast<std::streamsize>(n)));
}

// Sends one block's reply: head (code, head, transfer header, name), then n bytes of the
// file from offset. A large block that goes plain and no fault damages is read and sent
// in pieces, so the peer has its first bytes before the last are read; the same bytes go
// out as when the whole reply is built first, which every other block is (for
// compression, or for SendMessage's faults). 1 sent, 0 the connection must end, -1 the
// file could not be read and nothing was sent.
int SendBlock(ConnContext& ctx, Link& link, std::ifstream& in, std::string head,
              std::uint64_t offset, std::uint32_t n) {
  const std::size_t size = head.size() + n;
  auto slice = [&](std::size_t at, char* out) {
    std::size_t got = 0;
    if (at < head.size()) {
      got = std::min(kSampleSlice, head.size() - at);
      std::memcpy(out, head.data() + at, got);
    }
    const std::uint64_t from = offset + (at + got - head.size());
    return ReadAt(in, from, out + got, kSampleSlice - got);
  };
  if (n <= kPiece || FrameFaultSet(ctx, "40") || !GoesPlain(size, ctx.run.zipLevel.load(), slice)) {
    const std::size_t at = head.size();
    head.resize(size);
    if (!ReadAt(in, offset, head.data() + at, n)) return -1;
    return SendMessage(ctx, link, {std::move(head), false}, "40") ? 1 : 0;
  }
  // The first piece is read before anything is sent, so that an unreadable file is
  // still refused with a reply.
  std::string piece(kPiece, '\0');
  if (!ReadAt(in, offset, piece.data(), kPiece)) return -1;
  if (!SendPlainFrameHead(ctx, link, head, static_cast<std::uint32_t>(size))) return 0;
  const std::string& sid = ctx.server.serverConf.id;
  for (std::uint32_t done = 0; done < n;) {
    const std::uint32_t k = std::min<std::uint32_t>(kPiece, n - done);
    if (done > 0 && !ReadAt(in, offset + done, piece.data(), k)) {
      ctx.run.journal.Event(sid, "fast download: read failed inside a block, connection closed");
      return 0;
    }
    if (!link.WriteAll(piece.data(), k)) {
      ctx.run.journal.Event(sid, "write failed, connection closed");
      return 0;
    }
    done += k;
  }
  return 1;
}

// "40" FASTER_FTP "02": the whole file in blocks, then a closing frame at its end.
bool Download(ConnContext& ctx, Link& link, std::string_view msg, std::uint32_t& block) {
  const std::string& sid = ctx.server.serverConf.id;
  auto refuse = [&](const char* code, const char* note, const std::string& why) {
    ctx.run.journal.Event(sid, "fast download refused " + std::string(code) + ": " + why);
    Outgoing r;
    r.message = MakeReply("41", msg, code, note, "");
    return SendMessage(ctx, link, std::move(r), "40");
  };
  if (!ctx.session.loggedOn) return refuse(texts::kNotLoggedOn, texts::kNotLoggedOnNote, "no logon");
  long long dataSize = DigitsValue(Field(msg, req::kDataSize, 9));
  if (dataSize < 14 || msg.size() != kMsgHeadLen + static_cast<std::size_t>(dataSize))
    return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "DataSize");
  std::string_view data = msg.substr(kMsgHeadLen);
  auto name1 = static_cast<std::uint8_t>(data[0]);
  if (kFtpHeadLen + name1 > data.size())
    return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "name beyond the data");
  std::string_view name = data.substr(kFtpHeadLen, name1);
  std::filesystem::path file = LocateAreaFile(ctx, kArea, name, false);
  if (file.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, "remote name");
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(file, ec))
    return refuse(texts::kNoFile, texts::kNoFileNote, file.string());
  if (ctx.run.faults.Take(sid, FaultKind::kRestart, "40")) {
    ctx.run.journal.Event(sid, "fault restart: download answered with " + std::string(kRestartCode));
    Outgoing r;
    r.message = MakeReply("41", msg, kRestartCode, "", "");
    return SendMessage(ctx, link, std::move(r), "40");
  }
  auto total = static_cast<std::uint32_t>(std::filesystem::file_size(file, ec));
  ctx.run.journal.Event(sid, "fast download " + file.string() + " (" + std::to_string(total) +
                                 " bytes)");
  std::uint32_t offset = 0;
  do {
    if (!TakeBlockSize(ctx, link, block)) return false;
    std::uint32_t n = total - offset < block ? total - offset : block;
    // A block as long as the name field would read as the end of the file.
    if (n == name1 && n > 1) --n;
    const std::string ftp = EncodeFtpHead(name1, 0, total, offset, n) + std::string(name);
    std::string head = MakeReplyHead("41", msg, texts::kOk, "", ftp.size() + n);
    head += ftp;
    const int sent = SendBlock(ctx, link, in, std::move(head), offset, n);
    if (sent < 0) return refuse(texts::kFileFailed, texts::kFileFailedNote, "read");
    if (sent == 0) return false;
    offset += n;
  } while (offset < total);
  if (total == 0) return true;  // that one frame was already at the end
  std::string end = EncodeFtpHead(name1, 0, total, total, 0) + std::string(name);
  return SendMessage(ctx, link, {MakeReply("41", msg, texts::kOk, "", end), false}, "40");
}

}  // namespace

void ServeFastConnection(SimRun& run, ServerRuntime& server, int fd, unsigned conn) {
  PlainLink link(fd, run.stop);
  // The peer certificate is null because a plain link has none; the session starts out empty.
  ConnContext ctx{run, server, conn, nullptr, {}};
  std::uint32_t block = kFirstBlock;
  const std::string& sid = server.serverConf.id;
  while (!run.stop) {
    std::string msg;
    int r = ReadFrame(ctx, link, msg);
    if (r <= 0) break;
    std::string code = msg.substr(0, 2);
    if (run.faults.Take(sid, FaultKind::kSilent, code)) continue;
    if (code == "80") {
      Outcome o = Logon(ctx, msg);
      bool ok = true;
      // Once a send has failed, the remaining replies are skipped and the connection ends.
      for (auto& reply : o.replies) ok = ok && SendMessage(ctx, link, std::move(reply), code);
      if (!ok) break;
    } else if (code == "40" && TrimmedField(msg, req::kName, 16) == kArea &&
               Field(msg, req::kType, 2) == "02") {
      // Only type "02" of the fast area is served; any other "40" is journalled below and gets no
      // reply.
      if (!Download(ctx, link, msg, block)) break;
    } else if (code == "83") {
      // Handles an "83" that arrives between downloads, with the same field and limits as
      // TakeBlockSize.
      long long v = DigitsValue(Field(msg, 58, 9));
      if (v >= kMinBlock && v <= kMaxBlock) block = static_cast<std::uint32_t>(v);
    } else {
      run.journal.Event(sid, "fast message " + code + " not served");
    }
  }
  run.journal.Event(sid, "fast c" + std::to_string(conn) + " closed");
}

}  // namespace tevo::tools::halvik
