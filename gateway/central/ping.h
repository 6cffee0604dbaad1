#pragma once
// Reachability by ICMP echo, and the deletion of a host route around it on dial-up
// lines. Echoes go over an unprivileged ping socket (SOCK_DGRAM/IPPROTO_ICMP, allowed by
// net.ipv4.ping_group_range) or, failing that, a raw socket (root).

#include <string>
#include <vector>

namespace tevo::gateway {

inline constexpr int kPingTimeoutMs = 3000;
inline constexpr int kPingTtl = 255;

// 1 when an ICMP echo socket of either kind can be opened, else 0 (logged).
int InitIcmp();

// One echo to host (dotted address or name): 1 a reply came back within 3 seconds, 0 not.
// netType 1 (dial-up) deletes the host route to the address before, and after a reply.
int PingHost(const char* host, int netType);

// The route utility's command line that deletes the host route to addr, run directly
// (no shell): "ip route del ADDR/32", or "route del ADDR" where only route(8) exists.
// Empty when addr is not a dotted IPv4 address or no utility is installed.
std::vector<std::string> HostRouteDeleteCommand(const std::string& addr);

// Runs that command (logging "system ..."). 1 ran and succeeded, 0 refused, not run or
// failed (no route to delete is a failure of the utility, which callers ignore).
int DeleteHostRoute(const char* addr);

}  // namespace tevo::gateway
