#pragma once
// The fast file channel to a fast file server of the main central server: plain TCP
// carrying central-link frames (9-byte header, compressed when large). Its send and
// receive serve both the relay of fast-port clients and the gateway's own client, which
// logs on with a product id and version keys and downloads files block by block with a
// block size that follows the measured time per block.

#include <atomic>
#include <string>
#include <vector>

#include "gateway/central/connect.h"
#include "platform/socket.h"
#include "protocol/diri_buf.h"
#include "protocol/scratch_area.h"

namespace tevo::gateway {

inline constexpr int kFastFirstBlock = 8192;            // asked by every download request
inline constexpr int kFastMaxBlock = 16 * 1024 * 1024;  // FastBlockSize grows to at most this
inline constexpr int kFastMinHalving = 2048;            // halved only while at least this
inline constexpr int kFastWaitSeconds = 10;             // longest wait for data
inline constexpr int kFastHeadRetries = 100;            // would-block retries of a header
inline constexpr int kFastDataRetries = 10000;          // and of the data
inline constexpr int kFastRetryWaitMs = 100;

// FastBlockSize: one value for the process, kept between downloads (only the maintenance
// thread downloads).
std::atomic<int>& FastBlockSize();
// Doubles FastBlockSize after a reply of at most 4 s (below 16 MiB), halves it after one of
// more than 8 s (while at least 2048), else keeps it.
void AdaptBlockSize(double seconds);

// Reads exactly n bytes, waiting at most 10 s for each piece: n; the count received so
// far (possibly 0) when a receive fails; -1 on a time-out, a wait error or a close.
int RecvWithTimeout(platform::net::Socket& sock, void* buf, int n);

// Sends the whole frame, compressing it first when it is large and not yet compressed
// (a frame a client compressed itself goes as it is). 1 sent, 0 failed (logged).
int FastFtpSend(platform::net::Socket& sock, protocol::DiriBuf& frame);
// Receives one whole frame and expands it. 1, or 0 (logged).
int FastFtpRecv(platform::net::Socket& sock, protocol::DiriBuf& frame);

// The relay's work area, made at its first use and kept for the session.
using RelayArea = protocol::ScratchArea;

// Relays one frame from the fast server to the client (both sockets non-blocking) while it
// arrives, as a client packet: the 17-byte header with PkgTag blank, then the data; no frame
// is ever held whole. A compressed frame is the exception: it is received whole into frame
// and expanded, whole is set, and the caller re-frames and sends it. 1, or 0 (logged).
int FastFtpRelayToClient(platform::net::Socket& fast, platform::net::Socket& client, protocol::DiriBuf& frame,
                         RelayArea& work, bool& whole);

// The gateway's own session on the fast channel (one UpdateConfigFiles call).
struct FastClient {
  platform::net::Socket sock;     // the fast-channel socket
  protocol::DiriBuf out;          // frame to the fast server
  protocol::DiriBuf in;           // frame from it
  char siteCode[9] = {};
  char gatePassword[9] = {};
  const AddrList* addrs = nullptr;  // the "FastFtp" list

  FastClient() = default;
  ~FastClient();
  FastClient(const FastClient&) = delete;
  FastClient& operator=(const FastClient&) = delete;
};

// A version key of the logon: its name and the value the central side sent ("" if none).
struct FastVersionKey {
  std::string name;
  std::string value;
};

// Connects, logs on with the product id and the keys' names and fills in each key's value.
// 1 logged on; -1 failed (logged).
int FasterFtpLogon(FastClient& c, const char* product, std::vector<FastVersionKey>& keys);

// Downloads the remote file into local (created anew) on a logged-on session. 0 the file is
// complete; -1 failed, with the central side's reason in msg (kConnectMsgLen bytes) when it
// gave one. A failed download leaves a partial file for the caller to delete.
int FastFtpDownload(MsgBuf& msg, FastClient& c, const std::string& remote, const std::string& local);

}  // namespace tevo::gateway
