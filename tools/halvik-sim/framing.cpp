#include "tools/halvik-sim/framing.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "tools/halvik-sim/wire.h"
#include "tools/halvik-sim/zip.h"

namespace tevo::tools::halvik {

namespace {
constexpr std::uint32_t kOversizeClaim = 0x7FFFFFF0u;
constexpr std::size_t kTruncatedLen = 20;
constexpr std::size_t kInPlaceBytes = 65536;
}  // namespace

bool SendMessage(ConnContext& ctx, Link& link, Outgoing out, std::string_view requestCode) {
  const std::string& sid = ctx.server.serverConf.id;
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
  } else if (!PackData(msg, packed, 0, ctx.run.zipLevel.load())) {
    ctx.run.journal.Event(sid, "compression failed, sent plain");
  }
  // Plain data goes from the message itself: a large block is not copied again.
  const std::string_view payload = packed.asIs ? std::string_view(msg) : std::string_view(packed.bytes);
  LinkHeader h{static_cast<std::uint32_t>(payload.size()), packed.zipFlag,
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
  std::optional<Fault> trickle = faults.Take(sid, FaultKind::kTrickle, requestCode);
  if (trickle) fault = "trickle";
  const bool keyUpdate = faults.Take(sid, FaultKind::kKeyUpdate, requestCode).has_value();
  if (keyUpdate) fault = "key-update";
  ctx.run.journal.Frame({sid, ctx.conn, true, h.zipFlag, h.pkgSize, h.plainSize, msg, fault});
  std::string wire = EncodeHeader(h);
  const std::string_view body = closeMid ? payload.substr(0, payload.size() / 2) : payload;
  // Small frames go in one write (no header segment left waiting for an acknowledgement);
  // large ones as the header and the body in place.
  const bool inPlace = body.size() >= kInPlaceBytes && !trickle && !keyUpdate;
  if (!inPlace) wire += body;
  bool written = true;
  if (trickle) {
    // Small pieces, each its own write, so the peer gets the frame in many segments.
    auto piece = static_cast<std::size_t>(trickle->bytes);
    for (std::size_t off = 0; written && off < wire.size(); off += piece) {
      written = link.WriteAll(wire.data() + off, std::min(piece, wire.size() - off));
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(trickle->ms);
      while (written && !ctx.run.stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else if (keyUpdate) {
    // Half the frame, then post-handshake messages only, then the rest.
    const std::size_t half = wire.size() / 2;
    written = link.WriteAll(wire.data(), half) && link.SendPostHandshake() &&
              link.WriteAll(wire.data() + half, wire.size() - half);
  } else {
    written = link.WriteAll(wire.data(), wire.size()) && (!inPlace || link.WriteAll(body.data(), body.size()));
  }
  if (!written) {
    ctx.run.journal.Event(sid, "write failed, connection closed");
    return false;
  }
  if (closeMid) {
    ctx.run.journal.Event(sid, "fault close-mid-frame: connection closed");
    return false;
  }
  return true;
}

bool FrameFaultSet(ConnContext& ctx, std::string_view requestCode) {
  const std::string& sid = ctx.server.serverConf.id;
  for (FaultKind k : {FaultKind::kTruncated, FaultKind::kBadZip, FaultKind::kOversize,
                      FaultKind::kCloseMidFrame, FaultKind::kTrickle, FaultKind::kKeyUpdate})
    if (ctx.run.faults.Has(sid, k, requestCode)) return true;
  return false;
}

bool SendPlainFrameHead(ConnContext& ctx, Link& link, std::string_view head, std::uint32_t size) {
  const std::string& sid = ctx.server.serverConf.id;
  LinkHeader h{size, '0', size};
  ctx.run.journal.Frame({sid, ctx.conn, true, h.zipFlag, h.pkgSize, h.plainSize, head, ""});
  const std::string wire = EncodeHeader(h) + std::string(head);
  if (!link.WriteAll(wire.data(), wire.size())) {
    ctx.run.journal.Event(sid, "write failed, connection closed");
    return false;
  }
  return true;
}

int ReadFrame(ConnContext& ctx, Link& link, std::string& msg) {
  const std::string& sid = ctx.server.serverConf.id;
  unsigned char head[kLinkHeadLen];
  int r = link.ReadExact(head, sizeof head);
  if (r <= 0) return r;
  LinkHeader h = DecodeHeader(head);
  // Checked before the buffer is allocated, since the size comes from the peer.
  if (h.pkgSize > kMaxFrame) {
    ctx.run.journal.Event(sid, "frame of " + std::to_string(h.pkgSize) + " bytes refused");
    return -1;
  }
  std::string wire(h.pkgSize, '\0');
  // Once a header has arrived, a close by the peer counts as an error and not as the normal end
  // that 0 reports.
  if (h.pkgSize > 0 && link.ReadExact(wire.data(), wire.size()) != 1) {
    ctx.run.journal.Event(sid, "connection ended in the middle of a frame");
    return -1;
  }
  std::string why;
  if (!UnpackData(h.zipFlag, wire, h.plainSize, msg, why)) {
    // The frame is logged with an empty message, because nothing usable was expanded.
    ctx.run.journal.Frame({sid, ctx.conn, false, h.zipFlag, h.pkgSize, h.plainSize, "", "bad-zip"});
    ctx.run.journal.Event(sid, "frame refused: " + why);
    return -1;
  }
  ctx.run.journal.Frame({sid, ctx.conn, false, h.zipFlag, h.pkgSize, h.plainSize, msg, ""});
  return 1;
}

}  // namespace tevo::tools::halvik
