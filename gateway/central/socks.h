#pragma once
// The CONNECT exchange through a SOCKS proxy: version 4 with an empty user id, and
// version 5 (RFC 1928) offering no authentication and the user name/password method of
// RFC 1929. The target must be a dotted IPv4 address (the requests carry 4 bytes).

#include "gateway/common/gate_config.h"
#include "platform/socket.h"

namespace tevo::gateway {

// Connect time-outs to the proxy, in seconds.
inline constexpr int kSocks4ConnectSeconds = 30;
inline constexpr int kSocks5ConnectSeconds = 35;

// Opens a tunnel to host:port through the proxy of `proxy` (ProxyType 1 or 2). 1 tunnel
// open (sock holds the blocking socket), 0 failed (sock invalid).
int ConnectBySocks4(platform::net::Socket& sock, const char* host, int port,
                    const ProxyConfig* proxy);

// The same through a SOCKS5 proxy (ProxyType 3), with ProxyUser / ProxyPass when the proxy
// asks for them.
int ConnectBySocks5(platform::net::Socket& sock, const char* host, int port,
                    const ProxyConfig* proxy);

}  // namespace tevo::gateway
