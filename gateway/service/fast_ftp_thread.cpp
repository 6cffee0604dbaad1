/*
 * Runs fast file-transfer sessions, each on its own thread. StartFastFtpSession turns an accepted
 * connection into a listed session and hands it, with its login place, to FastFtpThread, which
 * connects to a fast server, runs Relay and tears everything down. Relay waits on both sockets at
 * once and passes data across until a step fails or s.status asks for a stop. The place is given
 * up at the first whole client packet or on the way out, whichever comes first.
 */
#include "gateway/service/fast_ftp_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gateway/central/connect.h"
#include "gateway/central/fast_channel.h"
#include "gateway/central/fast_texts.h"
#include "gateway/central/link_state.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/crash_report.h"
#include "gateway/service/gate_globals.h"
#include "gateway/service/session_list.h"
#include "gateway/service/session_texts.h"
#include "protocol/byte_stream.h"
#include "protocol/maint_records.h"
#include "protocol/packet_header.h"
#include "protocol/packet_reader.h"
#include "protocol/packet_sender.h"
#include "protocol/reframe.h"

namespace tevo::gateway {
namespace net = platform::net;
namespace text = fast_text;
namespace {

constexpr int kSelectMs = 5000;
// The body length set in the packet header, MSGHEAD_LEN, has to equal the two type characters plus
// the logon body: 2 + 126 = 128, and 17 more for the header gives 145.
constexpr int kRefusalPacketLen = protocol::TXB_LEN + 2 + protocol::kFastLogonBodyLen;  // 145

template <std::size_t N>
void Put(char (&field)[N], const char* s) {
  std::memset(field, 0, N);
  if (s != nullptr) std::memcpy(field, s, strnlen(s, N - 1));
}

void Stamp(GateSession& s) {
  char stamp[kTimeStampLen + 1];
  MakeTimeStamp(stamp);
  StampListedActivity(s, stamp);
}

// The relay loop; returns when the session is to end. Until the client's first whole packet
// the connection holds its place and the wait is bounded by the first packet's deadline.
void Relay(GateSession& s, LoginPlaces::Place& place) {
  net::Socket& fast = s.single.sock;
  protocol::SocketStream client(s.sock);
  protocol::PacketLink& link = s.link;
  RelayArea work;
  // Called with a whole client packet. The place is freed before the relay is tried, and again on
  // later packets, so Release must bear being repeated.
  const protocol::PacketHandler toServer = [&fast, &place](protocol::PacketLink& l) {
    place.Release();
    return protocol::ReframeClientToCentral(l) == 1 && FastFtpSend(fast, l.toCentral) == 1 ? 1 : 0;
  };
  // A fixed point in time, so a client that trickles in bytes cannot push it back; the steady
  // clock keeps changes of the system time out of it.
  const auto firstBy = std::chrono::steady_clock::now() + std::chrono::seconds(kFastFirstPacketSeconds);
  for (;;) {
    int waitMs = kSelectMs;
    if (place.held()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(firstBy - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        WriteGateLog(session_texts::kFirstPacketTimeout, kFastFirstPacketSeconds, s.peerIp, s.peerPort);
        return;
      }
      // Shortens the wait so the deadline is noticed on time: with 3200 ms left it waits 3200 and
      // not 5000. Once the place is released the full wait applies again.
      waitMs = static_cast<int>(std::min<std::int64_t>(waitMs, left.count()));
    }
    std::vector<int> ready;
    const int r = net::WaitAnyReadable({s.sock.fd(), fast.fd()}, waitMs, ready);
    // Silence is no error. The timeout is there so that an idle session sees a stop request within
    // about five seconds.
    if (r == 0) {
      if (s.status.load() == kStatusStopAsked) {
        WriteGateLog("%s", text::kEndOnTimeout);
        return;
      }
      continue;
    }
    if (r < 0) continue;
    TouchLastNetTime();
    if (s.status.load() == kStatusStopAsked) {
      // A frame from the fast server is relayed whole in one step, so none is ever half through here.
      std::printf("%s", text::kStatusWait);
      std::fflush(stdout);
      WriteGateLog("%s", text::kEndOnReadable);
      return;
    }
    // Both sockets can be ready after one wait, so each is served in turn, and a failure on either
    // side ends the relay for both.
    for (int fd : ready) {
      if (fd == s.sock.fd()) {
        Stamp(s);
        if (protocol::ReadClientPacketTwin(client, link, toServer) != 1) return;
      } else {
        Stamp(s);
        bool whole = false;
        // whole is set when link.fromCentral holds a frame that still has to be reframed and sent
        // here; otherwise nothing is left to do for this read.
        if (FastFtpRelayToClient(fast, s.sock, link.fromCentral, work, whole) != 1) return;
        if (whole && (protocol::ReframeCentralToClient(link) != 1 || protocol::SendClientPacket(client, link) != 1))
          return;
      }
    }
  }
}

}  // namespace

int SendFastFtpLogonError(GateSession& s, const char* text) {
  WriteGateLog(text::kLogonErrorLog, text);
  const std::string reply = protocol::MakeFastLogonRefusal(text);
  unsigned char packet[kRefusalPacketLen];
  protocol::EncodePacketHeader(protocol::ClearHeader(protocol::MSGHEAD_LEN), packet);
  packet[protocol::TXB_LEN] = 'E';
  packet[protocol::TXB_LEN + 1] = '1';
  // The reply must be exactly kFastLogonBodyLen bytes: packet has no room for more, and it is not
  // cleared first, so fewer would send undefined bytes.
  std::memcpy(packet + protocol::TXB_LEN + 2, reply.data(), reply.size());
  if (s.link.toClient.SetSize(kRefusalPacketLen) == kRefusalPacketLen &&
      s.link.toClient.MemcpyToDiri(0, packet, kRefusalPacketLen) == kRefusalPacketLen) {
    protocol::SocketStream client(s.sock);
    protocol::SendClientPacket(client, s.link);
  }
  return 0;
}

// Session and place are taken by value, so this thread alone owns them. Both ways out release the
// place, close the two sockets and only then call EndSession; s refers into the record and must
// not be used after that.
void FastFtpThread(GateSessionPtr sp, LoginPlaces::Place place) {
  ThreadCrashStack crashStack;
  GateSession& s = *sp;
  s.sock.SetKeepAlive(true);
  char msg[kConnectMsgLen] = {};
  const AddrList* addrs = s.tables != nullptr ? &s.tables->fastFtpAddrs : nullptr;
  if (addrs == nullptr || ConnectToServer(msg, s.single.sock, *addrs) != 1) {
    // msg was zeroed above, so without tables the refusal carries an empty text.
    SendFastFtpLogonError(s, msg);
    WriteGateLog("%s", text::kCreateConnectionFailed);
    place.Release();
    s.single.sock.Close();
    s.sock.Close();
    EndSession(std::move(sp));
    return;
  }
  Put(s.UserId, text::kFastUserCode);
  s.status.store(kStatusRunning);
  // Set only after the connection is made. From here Relay does its waiting in WaitAnyReadable,
  // and a read that blocked would keep it from seeing a stop request.
  s.sock.SetNonBlocking(true);
  s.single.sock.SetNonBlocking(true);
  s.single.inProgress = false;
  s.link.headRecv = 0;
  Relay(s, place);
  place.Release();
  s.single.sock.Close();
  s.sock.Close();
  EndSession(std::move(sp));
}

int StartFastFtpSession(AcceptedConnection&& conn) {
  auto s = std::make_unique<GateSession>();
  s->sock = std::move(conn.sock);
  s->kind = conn.kind;
  s->status.store(conn.status);
  s->link.clearLink = true;
  Put(s->peerIp, conn.peerIp);
  Put(s->peerPort, conn.peerPort);
  Put(s->connectTime, conn.connectTime);
  Put(s->siteCode, conn.siteCode);
  s->config = conn.config;
  s->tables = conn.tables;
  // The list gets a bare pointer while s keeps ownership. A session that could not be added is not
  // in the list, so it is closed here without EndSession.
  if (AddSession(s.get()) < 0) {
    conn.place.Release();
    s->sock.Close();
    return kShutDownGateway;
  }
  // Shared holders make the lambda copyable although the session pointer can only be moved, and
  // they leave this function able to reach the session if the thread does not start.
  auto holder = std::make_shared<GateSessionPtr>(std::move(s));
  auto place = std::make_shared<LoginPlaces::Place>(std::move(conn.place));
  if (!Globals().fastFtpThreads.Start([holder, place] { FastFtpThread(std::move(*holder), std::move(*place)); })) {
    // The lambda has not run, so holder still owns the session. It is already listed, so it must
    // leave through EndSession, after its address has been logged.
    place->Release();
    GateSession& dropped = **holder;
    WriteGateLog(session_texts::kThreadNotStarted, dropped.peerIp, dropped.peerPort);
    dropped.sock.Close();
    EndSession(std::move(*holder));
    return kConnectionDropped;
  }
  return kHandedOver;
}

void JoinFastFtpThreads() { Globals().fastFtpThreads.JoinAll(); }

}  // namespace tevo::gateway
