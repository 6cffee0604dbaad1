// The single-server loop of a client session (service programs and the products of the
// login-service list).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "gateway/central/link_state.h"
#include "gateway/central/server_session_texts.h"
#include "gateway/service/dispatch_client.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/login_check.h"
#include "gateway/service/session_list.h"
#include "gateway/service/session_texts.h"
#include "gateway/service/session_thread.h"
#include "protocol/byte_stream.h"
#include "protocol/packet_reader.h"

namespace tevo::gateway {
namespace {

namespace text = session_texts;
// An idle session wakes at least this often, which is when a stop request, a due renewal or a
// stalled frame gets noticed.
constexpr int kSelectMs = 5000;

// Shared by the failed logins and the normal end. The SSL session goes before the socket it runs
// over.
void CloseSingle(GateSession& s) {
  s.single.ssl.reset();
  s.single.sock.Close();
  s.single.inProgress = false;
  s.single.stored = 0;
  s.single.in.Release();  // a half-received frame's temporary file goes with it
  s.sock.Close();
}

}  // namespace

// Needs s.logon and s.choice.currentServer set beforehand. Both results leave the sockets closed,
// and GateSessionThread runs EndRun either way.
int ServerRelayLoop(GateSession& s) {
  s.sock.SetKeepAlive(true);
  s.sock.SetNoDelay(true);  // a spilled reply goes out in pieces: no delayed-ACK wait
  const LoginReplySend send = [&s](const protocol::MsgType& type, const protocol::LoginReply& reply) {
    return SendLoginPacket(s, type, reply);
  };
  char msg[kConnectMsgLen] = {};
  // On failure msg carries the reason, which goes to the client while its socket is still open.
  if (CreateServerSsl(msg, s.single.ssl, s.logon->ctx(), s.single.sock, s.choice.currentServer,
                      s.logon->addrList()) != 1) {
    LogonReplyError(msg, send);
    WriteGateLog("%s", text::kCreateSslError);
    CloseSingle(s);
    return 0;
  }
  s.status.store(kStatusRunning);
  s.lastReset = std::time(nullptr);
  if (SessionLogon(*s.logon, s.single, send, s.UserFlag, s.loginTime) != 1) {
    WriteGateLog("%s", text::kCannotLogin);
    CloseSingle(s);
    return 0;
  }
  PublishLogin(s, s.UserFlag, s.loginTime);
  s.loggedIn = 1;
  // Set only after the logon, since from here one thread serves both sockets and must not block on
  // either.
  s.sock.SetNonBlocking(true);
  s.single.sock.SetNonBlocking(true);
  s.choice.connected = kConnLoggedOn;
  s.link.headRecv = 0;
  s.single.inProgress = false;
  // Stamped again so that the time spent logging on does not count towards the renewal interval.
  s.lastReset = std::time(nullptr);

  const FrameDispatch dispatch = [&s](protocol::DiriBuf&) {
    return DispatchCentralPacket(s, s.single, s.choice.currentServer);
  };
  for (;;) {
    // Renewal waits until neither direction is inside a packet. With ResetTime 600 and lastReset
    // 1000 it is due from 1600, and an idle loop may notice it up to 5 seconds later; ResetTime 0
    // turns it off.
    if (s.config != nullptr && s.config->ResetTime > 0 &&
        std::time(nullptr) - s.lastReset >= s.config->ResetTime && s.link.headRecv == 0 &&
        !s.single.inProgress) {
      FrameWatch watch;
      watch.stopAsked = [&s] { return s.status.load() == kStatusStopAsked; };
      watch.clientFd = s.sock.fd();
      if (SslReset(RelayLoopForm{}, s.single, s.logon->ctx(), dispatch, watch) != 1) break;
      s.lastReset = std::time(nullptr);
    }
    if (FrameStalled(s.single)) break;
    std::vector<int> fds{s.sock.fd(), s.single.sock.fd()};
    std::vector<int> ready;
    // Data the SSL session already holds is served before the next wait.
    const bool buffered = HasBufferedData(s.single);
    int r = platform::net::WaitAnyReadable(fds, buffered ? 0 : kSelectMs, ready);
    // The server socket may now be listed twice, which the flags below absorb. Setting r to 1
    // keeps a zero-length wait from being taken for an idle round.
    if (r >= 0 && buffered) {
      ready.push_back(s.single.sock.fd());
      r = 1;
    }
    if (r == 0) {
      if (s.status.load() == kStatusStopAsked) {
        WriteGateLog("%s", text::kEndThread);
        break;
      }
      continue;
    }
    // A failing wait would fail again at once: the loop ends rather than spin.
    if (r < 0) {
      WriteGateLog("%s", text::kSelectError);
      break;
    }
    TouchLastNetTime();
    // With traffic present, a stop is put off while a server frame is half received, and this
    // round still serves the ready sockets.
    if (s.status.load() == kStatusStopAsked) {
      if (!s.single.inProgress) {
        std::fputs(text::kStatusWait, stdout);
        WriteGateLog("%s", text::kEndThread);
        break;
      }
      std::fputs(text::kStatusNotWait, stdout);
    }
    bool clientReady = false, serverReady = false;
    for (int fd : ready) {
      clientReady = clientReady || fd == s.sock.fd();
      serverReady = serverReady || fd == s.single.sock.fd();
    }
    if (clientReady) {
      protocol::SocketStream stream(s.sock);
      if (protocol::ReadClientPacketTwin(stream, s.link, [&s](protocol::PacketLink&) {
            return DispatchClientPacket(s);
          }) != 1)
        break;
    }
    if (serverReady) {
      // The wait's word holds only when nothing has read since: a client packet handled
      // first may have.
      s.single.socketReady = !clientReady;
      // An incomplete frame is no failure: its received part stays in s.single and a later round
      // continues it.
      const int got = RecvFromHalvik(RelayLoopForm{}, s.single, false, dispatch);
      if (got != 1 && got != kRecvIncomplete) break;
    }
  }
  // Each break above leads here. The logoff needs the SSL session, so it comes before CloseSingle.
  ServerLogoff(s.single.ssl.get(), s.siteCode, s.UserId, session_text::kRelayLogoffText, s.kind);
  CloseSingle(s);
  return 1;
}

}  // namespace tevo::gateway
