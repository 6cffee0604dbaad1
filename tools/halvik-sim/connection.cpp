#include "tools/halvik-sim/connection.h"

#include <chrono>
#include <thread>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/logon.h"
#include "tools/halvik-sim/tls_link.h"
#include "tools/halvik-sim/transids.h"
#include "tools/halvik-sim/wire.h"
#include "tools/halvik-sim/zip.h"

namespace tevo::tools::halvik {

namespace {

constexpr std::uint32_t kOversizeClaim = 0x7FFFFFF0u;
constexpr std::size_t kTruncatedLen = 20;

Outcome Dispatch(ConnContext& ctx, std::string_view msg) {
  std::string_view code = msg.substr(0, 2);
  if (code == "10" || code == "14") return HandleLogon(ctx, msg);
  if (code == "12" || code == "16") return HandleLogoff(ctx, msg);
  if (code == "20") return HandleReset(ctx, msg);
  if (code == "22") return HandleTransId(ctx, msg);
  if (!ReplyCodeFor(code).empty()) return HandleBusiness(ctx, msg);
  ctx.run.journal.Event(ctx.server.spec.id, "message code " + std::string(code) + " not served");
  return {};
}

void Pause(const SimRun& run, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!run.stop && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Sends one reply with the faults that apply to it; false when the connection must end.
bool Send(ConnContext& ctx, TlsLink& link, Outgoing out, std::string_view requestCode) {
  const std::string& sid = ctx.server.spec.id;
  FaultTable& faults = ctx.run.faults;
  std::string fault;
  std::string msg = std::move(out.message);
  if (out.sign) {
    Signature sig{};
    if (!SignData(ctx.server.key.get(), msg, sig)) {
      ctx.run.journal.Event(sid, "signing the reply failed, connection closed");
      return false;
    }
    if (faults.Take(sid, FaultKind::kBadSignature, requestCode)) {
      sig[5] ^= 0x5A;
      fault = "bad-signature";
    }
    msg.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  }
  if (faults.Take(sid, FaultKind::kTruncated, requestCode)) {
    msg.resize(kTruncatedLen);
    fault = "truncated";
  }
  Packed packed;
  if (faults.Take(sid, FaultKind::kBadZip, requestCode)) {
    PackData(msg, packed, '1');
    // Damage the middle of the stream and drop its end (and the checksum with it).
    if (packed.bytes.size() > 8) {
      for (std::size_t i = packed.bytes.size() / 2; i < packed.bytes.size() / 2 + 4; ++i)
        packed.bytes[i] = static_cast<char>(packed.bytes[i] ^ 0xA5);
      packed.bytes.resize(packed.bytes.size() - 4);
    }
    fault = "bad-zip";
  } else if (!PackData(msg, packed)) {
    ctx.run.journal.Event(sid, "compression failed, sent plain");
  }
  LinkHeader h{static_cast<std::uint32_t>(packed.bytes.size()), packed.zipFlag,
               static_cast<std::uint32_t>(msg.size())};
  if (faults.Take(sid, FaultKind::kOversize, requestCode)) {
    h.pkgSize = kOversizeClaim;
    fault = "oversize";
  }
  bool closeMid = false;
  if (faults.Take(sid, FaultKind::kCloseMidFrame, requestCode)) {
    closeMid = true;
    fault = "close-mid-frame";
  }
  ctx.run.journal.Frame({sid, ctx.conn, true, h.zipFlag, h.pkgSize, h.plainSize, msg, fault});
  std::string wire = EncodeHeader(h);
  wire += closeMid ? packed.bytes.substr(0, packed.bytes.size() / 2) : packed.bytes;
  if (!link.WriteAll(wire.data(), wire.size())) {
    ctx.run.journal.Event(sid, "write failed, connection closed");
    return false;
  }
  if (closeMid) {
    ctx.run.journal.Event(sid, "fault close-mid-frame: connection closed");
    return false;
  }
  return true;
}

// Reads one frame and expands it; 1 read, 0 peer closed, -1 error.
int ReadFrame(ConnContext& ctx, TlsLink& link, std::string& msg) {
  const std::string& sid = ctx.server.spec.id;
  unsigned char head[kLinkHeadLen];
  int r = link.ReadExact(head, sizeof head);
  if (r <= 0) return r;
  LinkHeader h = DecodeHeader(head);
  if (h.pkgSize > kMaxFrame) {
    ctx.run.journal.Event(sid, "frame of " + std::to_string(h.pkgSize) + " bytes refused");
    return -1;
  }
  std::string wire(h.pkgSize, '\0');
  if (h.pkgSize > 0 && link.ReadExact(wire.data(), wire.size()) != 1) {
    ctx.run.journal.Event(sid, "connection ended in the middle of a frame");
    return -1;
  }
  std::string why;
  if (!UnpackData(h.zipFlag, wire, h.plainSize, msg, why)) {
    ctx.run.journal.Frame({sid, ctx.conn, false, h.zipFlag, h.pkgSize, h.plainSize, "", "bad-zip"});
    ctx.run.journal.Event(sid, "frame refused: " + why);
    return -1;
  }
  ctx.run.journal.Frame({sid, ctx.conn, false, h.zipFlag, h.pkgSize, h.plainSize, msg, ""});
  return 1;
}

}  // namespace

void ServeConnection(SimRun& run, ServerRuntime& server, SSL_CTX* sslCtx, int fd, unsigned conn) {
  const std::string& sid = server.spec.id;
  TlsLink link(sslCtx, fd, run.stop);
  std::string why;
  if (!link.Handshake(why)) {
    run.journal.Event(sid, "c" + std::to_string(conn) + " handshake failed: " + why);
    return;
  }
  run.journal.Event(sid, "c" + std::to_string(conn) + " handshake ok, client " +
                             OwnerCode(link.Peer()));
  ConnContext ctx{run, server, conn, link.Peer(), {}};
  while (!run.stop) {
    std::string msg;
    int r = ReadFrame(ctx, link, msg);
    if (r == 0) {
      run.journal.Event(sid, "c" + std::to_string(conn) + " closed by the peer");
      return;
    }
    if (r < 0) break;
    std::string code = msg.substr(0, 2);
    if (run.faults.Take(sid, FaultKind::kSilent, code)) {
      run.journal.Event(sid, "fault silent: " + code + " not answered");
      continue;
    }
    Outcome o = Dispatch(ctx, msg);
    if (auto d = run.faults.Take(sid, FaultKind::kDelay, code)) Pause(run, d->ms);
    for (auto& reply : o.replies)
      if (!Send(ctx, link, std::move(reply), code)) return;
    if (o.close) break;
    if (o.reset) {
      if (run.faults.Take(sid, FaultKind::kResetRefuse, code)) {
        run.journal.Event(sid, "fault reset-refuse: connection closed");
        return;
      }
      if (!link.Renew(why)) {
        run.journal.Event(sid, "c" + std::to_string(conn) + " reset handshake failed: " + why);
        return;
      }
      ctx.peer = link.Peer();
      if (!CompareCode(OwnerCode(ctx.peer), ctx.session.siteCode) && ctx.session.loggedOn) {
        run.journal.Event(sid, "certificate changed across the reset, logged off");
        ctx.session = SessionState{};
      }
      run.journal.Event(sid, "c" + std::to_string(conn) + " ssl reset ok");
    }
  }
  run.journal.Event(sid, "c" + std::to_string(conn) + " connection closed");
}

}  // namespace tevo::tools::halvik
