/*
 * Runs one TLS connection from handshake to close on a single thread. ServeConnection reads a
 * frame, lets Dispatch choose the handler, sends the replies and then closes or renews the TLS
 * session if the handler asked for it. The session in ctx carries the logon from one message to
 * the next. Requests queued in the connection's Mailbox are sent from this same loop, so the link
 * has one writer. Injected faults are looked up at fixed points on that path, and their place
 * decides what has already happened when they strike.
 */
#include "tools/halvik-sim/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/framing.h"
#include "tools/halvik-sim/logon.h"
#include "tools/halvik-sim/service_push.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/tls_link.h"
#include "tools/halvik-sim/transids.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

// Service replies are tested before business requests, so for a service program a code that fits
// both goes to HandleServiceReply. An unknown code is journalled and gets an empty Outcome, hence
// no reply.
Outcome Dispatch(ConnContext& ctx, std::string_view msg) {
  std::string_view code = msg.substr(0, 2);
  if (code == "10" || code == "14") return HandleLogon(ctx, msg);
  if (code == "12" || code == "16") return HandleLogoff(ctx, msg);
  if (code == "20") return HandleReset(ctx, msg);
  if (code == "22") return HandleTransId(ctx, msg);
  if (ctx.session.service && IsServiceReply(code)) return HandleServiceReply(ctx, msg);
  if (!ReplyCodeFor(code).empty()) return HandleBusiness(ctx, msg);
  ctx.run.journal.Event(ctx.server.serverConf.id, "message code " + std::string(code) + " not served");
  return {};
}

// Sleeps in steps of 20 ms, so a long delay still ends soon after run.stop is set.
void Pause(const SimRun& run, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!run.stop && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Messages that a "fail" fault can answer: "22" and the business requests.
bool CanFail(std::string_view code) { return code == "22" || !ReplyCodeFor(code).empty(); }

// The reply that a "fail" fault puts in place of the service's answer.
Outcome FailReply(std::string_view msg, const Fault& f) {
  // A "22" has a reply layout of its own, while the business codes share MakeReply. Both replies
  // go out unsigned, even if the request was signed.
  Outcome o;
  if (msg.substr(0, 2) == "22")
    o.replies.push_back({TransIdReply(Field(msg, 2, 8), f.retCode, "", ' ', 0, f.message), false});
  else
    o.replies.push_back({MakeReply(ReplyCodeFor(msg.substr(0, 2)), msg, f.retCode, f.message, ""), false});
  return o;
}

// An unsolicited "61" of the central side: TransId sixteen '0', no data.
std::string Notice() {
  // MakeReply needs a request to answer, so a "60" head is made up here that no peer ever sent.
  std::string request(kMsgHeadLen, ' ');
  PutField(request, 0, 2, "60");
  PutField(request, req::kTransId, 16, std::string(16, '0'));
  PutField(request, req::kClientTransId, 10, std::string(10, '0'));
  PutField(request, req::kDomain, 16, "HALVIK");
  PutField(request, req::kName, 16, "HALVIK_NOTICE");
  PutField(request, req::kType, 2, "00");
  return MakeReply("61", request, texts::kOk, texts::kNoticeText, "");
}

// Registers a connection's mailbox for its lifetime.
struct MailboxEntry {
  // The box is shared: a thread that took it from the map can go on using it after the destructor
  // has removed the entry.
  MailboxEntry(ServerRuntime& s, unsigned c) : server(s), conn(c), box(std::make_shared<Mailbox>()) {
    std::lock_guard lock(server.mailboxesMutex);
    server.mailboxes[conn] = box;
  }
  ~MailboxEntry() {
    std::lock_guard lock(server.mailboxesMutex);
    server.mailboxes.erase(conn);
  }
  MailboxEntry(const MailboxEntry&) = delete;
  MailboxEntry& operator=(const MailboxEntry&) = delete;
  void Update(const SessionState& s) {
    // Called after each handled message, so that whoever looks for a service program sees the
    // current logon and not an earlier one. A session that is not logged on never counts as a
    // service.
    std::lock_guard lock(box->mutex);
    box->service = s.loggedOn && s.service;
    box->siteCode = s.siteCode;
    box->userCode = s.userCode;
  }
  ServerRuntime& server;
  unsigned conn;
  std::shared_ptr<Mailbox> box;
};

// Sends the requests queued for this connection; false when the connection must end.
bool SendPushed(ConnContext& ctx, Link& link, Mailbox& box) {
  while (true) {
    std::string msg;
    {
      // The lock covers only the removal from the queue, not the sending, so a slow peer does not
      // hold up a thread that wants to add a request.
      std::lock_guard lock(box.mutex);
      if (box.requests.empty()) return true;
      msg = std::move(box.requests.front());
      box.requests.pop_front();
    }
    // The flag must be read before msg is moved into the outgoing message.
    bool sign = msg[req::kSigFlag] == '1';
    if (!SendMessage(ctx, link, {std::move(msg), sign}, "push")) return false;
  }
}

}  // namespace

void ServeConnection(SimRun& run, ServerRuntime& server, SSL_CTX* sslCtx, int fd, unsigned conn) {
  const std::string& sid = server.serverConf.id;
  TlsLink link(sslCtx, fd, run.stop);
  // Asked before the handshake, because this fault is about a server that accepts the connection
  // and then says nothing.
  if (run.faults.Take(sid, FaultKind::kStallHandshake, "")) {
    // Hold the connection without a word until the peer gives up or the run ends.
    run.journal.Event(sid, "fault stall-handshake: c" + std::to_string(conn) + " held");
    char buf[512];
    while (!run.stop) {
      pollfd p{fd, POLLIN, 0};
      // The wait is limited to 200 ms so that run.stop is noticed even when the peer sends
      // nothing.
      if (::poll(&p, 1, 200) <= 0) continue;
      if (::recv(fd, buf, sizeof buf, 0) <= 0) break;  // what it sends is dropped unread
    }
    run.journal.Event(sid, "c" + std::to_string(conn) + " released");
    return;
  }
  std::string why;
  if (!link.Handshake(why)) {
    run.journal.Event(sid, "c" + std::to_string(conn) + " handshake failed: " + why);
    return;
  }
  run.journal.Event(sid, "c" + std::to_string(conn) + " handshake ok, client " +
                             OwnerCode(link.Peer()));
  ConnContext ctx{run, server, conn, link.Peer(), {}};
  MailboxEntry entry(server, conn);
  while (!run.stop) {
    // Requests for a service program go out while the peer is quiet.
    bool pushFailed = false;
    // Each time the wait finds nothing to read, the mailbox is emptied. The loop ends when a frame
    // is waiting, a push fails or the run stops.
    while (!run.stop && !pushFailed && !link.WaitReadable(100))
      pushFailed = !SendPushed(ctx, link, *entry.box);
    if (pushFailed || run.stop) break;
    std::string msg;
    int r = ReadFrame(ctx, link, msg);
    // Zero means an orderly end by the peer, a negative value a failed read, and a positive one a
    // frame in msg.
    if (r == 0) {
      run.journal.Event(sid, "c" + std::to_string(conn) + " closed by the peer");
      return;
    }
    if (r < 0) break;
    std::string code = msg.substr(0, 2);
    // Taken before Dispatch, so the handler does not run and the session stays as it was.
    if (run.faults.Take(sid, FaultKind::kSilent, code)) {
      run.journal.Event(sid, "fault silent: " + code + " not answered");
      continue;
    }
    std::optional<Fault> fail;
    // The fault is asked for only when FailReply has an answer to give; a reply from a service
    // program is not a request and is left out. When it strikes, Dispatch is skipped, so the
    // request has no effect.
    if (CanFail(code) && !(ctx.session.service && IsServiceReply(code)))
      fail = run.faults.Take(sid, FaultKind::kFail, code);
    Outcome o;
    if (fail) {
      run.journal.Event(sid, "fault fail: " + code + " answered with " + fail->retCode);
      o = FailReply(msg, *fail);
    } else {
      o = Dispatch(ctx, msg);
    }
    entry.Update(ctx.session);
    // The handler has already run, so only the answer is late; a logon, for example, is in force
    // during the pause.
    if (auto d = run.faults.Take(sid, FaultKind::kDelay, code)) Pause(run, d->ms);
    if (o.reset && run.faults.Take(sid, FaultKind::kResetInterleave, code)) {
      // A message of the central side that arrives while the peer waits for "21".
      run.journal.Event(sid, "fault reset-interleave: a notice before 21");
      if (!SendPushed(ctx, link, *entry.box) || !SendMessage(ctx, link, {Notice(), false}, code))
        return;
    }
    // All replies leave over the present TLS session; a reset answer must be out before Renew
    // starts the next handshake.
    for (auto& reply : o.replies)
      if (!SendMessage(ctx, link, std::move(reply), code)) return;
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
      // The new handshake may bring another certificate, and HandleBusiness verifies signatures
      // with the key of ctx.peer, so it is fetched again.
      ctx.peer = link.Peer();
      // A logon does not pass to a certificate of another site: the whole session is cleared and
      // the peer must log on again.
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
