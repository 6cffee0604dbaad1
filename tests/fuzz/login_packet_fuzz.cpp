// The login packet of a new connection, as the first bytes a client sends after the
// challenge: read and checked for an operator, the administrator and a service program,
// against tables holding one operator, one group and one service right.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "gateway/service/login_check.h"
#include "gateway/service/session_record.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace tevo::gateway;

template <std::size_t N>
void Set(char (&field)[N], const char* value) {
  std::snprintf(field, N, "%s", value);
}

GateTables& Tables() {
  static GateTables* tables = [] {
    auto* t = new GateTables;  // lives for the process, as the gateway's own tables do
    store::USER_TABLE u{};
    Set(u.OperatorId, "OPER01");
    Set(u.UserId, "GROUP01");
    Set(u.Password, "0123456789abcdef0123456789abcdef");
    t->records.users.AddHead(u);
    store::GROUPTABLE g{};
    Set(g.GroupId, "GROUP01");
    Set(g.Password, "0123456789abcdef0123456789abcdef");
    t->records.groups.AddHead(g);
    store::USERRIGHTTABLE r{};
    Set(r.OperatorId, "OPER01");
    Set(r.ServiceDomain, "SVCDOM          ");
    Set(r.ServiceName, "SVCNAME         ");
    Set(r.ServiceType, "**");
    r.RightKind = 'S';
    t->records.userRights.AddHead(r);
    return t;
  }();
  return *tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tevo::fuzz::ScratchDir();
  if (size < 1 || size > 65536) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  for (std::size_t sent = 1; sent < size;) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  GateSession s;
  s.sock = tevo::platform::net::Socket(fds[0]);
  static constexpr int kKinds[] = {kKindOperator, kKindAdministrator, kKindServiceProgram};
  s.kind = kKinds[data[0] % 3];
  s.tables = &Tables();
  Set(s.siteCode, "SITE0001");
  Set(s.adminPassword, "ADMINPW1");
  char err[kLoginErrorCap] = {};
  (void)CheckClientPassword(s, err);
  s.sock.Close();
  ::close(fds[1]);
  return 0;
}
