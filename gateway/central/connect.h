#pragma once
// Outbound connections towards the central side: the server and address records of the
// address tables, the two-round connect over an address list (ping, dial-up, proxy) and
// the plain TCP connect with a time-out.

#include <cstddef>
#include <cstdint>

#include "gateway/common/message_buffer.h"
#include "gateway/common/ptr_list.h"
#include "platform/socket.h"

namespace tevo::gateway {

inline constexpr std::size_t kServerIdWidth = 10;   // "%-10s"
inline constexpr std::size_t kConnectMsgLen = kMsgBufLen;  // message buffer of ConnectToServer

// One central server of "serverinfo.conf" (element of the server list).
struct ServerInfo {
  char id[12];            // "%-10s", NUL-terminated
  std::int32_t mainFlag;  // 1 for the server named by MainServer
};

// One reachable address of one server ("gateaddr.conf").
struct ServerAddr {
  char ip[32];        // dotted IPv4 (a host name works only for direct connections)
  std::int32_t port;  // host order; the low 16 bits are used
  char serverId[12];  // the owning ServerInfo id, "%-10s"
};

// The lists share their records, which never change once listed: whoever picked one keeps
// it readable, however the list is refilled meanwhile.
using ServerList = SharedPtrList<ServerInfo>;
using AddrList = SharedPtrList<ServerAddr>;
using ServerInfoPtr = std::shared_ptr<const ServerInfo>;
using ServerAddrPtr = std::shared_ptr<const ServerAddr>;

// Connects to one address of the list: a random pick, a first round that pings each host
// once (dialling a dial-up line when needed) and connects only to hosts that answered, a
// second round that connects to the addresses never attempted. Directly or through the
// configured SOCKS proxy (NetType 3). msg is cleared and may receive
// a text for the user. 1 connected (the socket is stored in sock, blocking), 0 not.
int ConnectToServer(MsgBuf& msg, platform::net::Socket& sock, const AddrList& list);

// TCP connect to host (dotted address or name) and port, waiting at most `seconds` rounds
// of one second for the connect to complete (seconds <= 0: a blocking connect). 1
// connected (sock holds the blocking socket), 0 failed (sock left invalid; the socket
// error says why).
int ConnectWithTimeout(platform::net::Socket& sock, const char* host, int port, int seconds);

}  // namespace tevo::gateway
