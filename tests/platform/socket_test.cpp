/*
 * Tests the socket layer over real loopback connections, with no outside network. Most cases open
 * a listener on a port the system picks, connect to it from the same thread and then check return
 * values together with the Winsock-style number from WSAGetLastError. That number is read right
 * after the failing call, before another call can replace it. Waits for an event that should come
 * have a limit of 30 seconds, so a fault shows up as a failed check.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace tevo::platform::net {
namespace {

// A listener on 127.0.0.1 with a port the system chose.
struct Listener {
  Socket socket = Socket::Tcp();
  std::uint16_t port = 0;
  // Port 0 lets the system choose, so the real number can be asked for only after Bind. If any
  // step fails, port stays 0, which a test can check.
  Listener() {
    if (socket.valid() && socket.SetReuseAddress(true) && socket.Bind("127.0.0.1", 0) && socket.Listen(8))
      port = socket.LocalPort();
  }
};

// A connected pair over loopback: client and the accepted server side.
struct Pair {
  Socket client;
  Socket server;
};

// Connecting before accepting works on one thread, because the system completes the connection in
// the listener's queue. Both ends are then compared: the port Accept reports must be the client's
// local port, and the client's peer port must be the listener's.
Pair Connected(Listener& listener) {
  Pair p;
  p.client = Socket::Tcp();
  EXPECT_TRUE(p.client.Connect("127.0.0.1", listener.port)) << WSAGetLastError();
  std::string ip;
  std::uint16_t port = 0;
  p.server = listener.socket.Accept(&ip, &port);
  EXPECT_TRUE(p.server.valid());
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, p.client.LocalPort());
  std::uint16_t serverPort = 0;
  EXPECT_TRUE(p.client.PeerAddress(ip, serverPort));
  EXPECT_EQ(serverPort, listener.port);
  return p;
}

// A port on 127.0.0.1 that nobody listens on: bound and closed again.
std::uint16_t ClosedPort() {
  // The socket closes when it goes out of scope, which leaves its port without a listener. 0 means
  // that Bind failed.
  Socket s = Socket::Tcp();
  if (!s.Bind("127.0.0.1", 0)) return 0;
  return s.LocalPort();
}

TEST(WsaFromErrno, MapsTheNumbersTheSystemCompares) {
  // Several system errors share one number: EPIPE and ECONNRESET both become 10054, so callers see
  // a lost connection in one form.
  struct Case {
    int err;
    int wsa;
  } cases[] = {
      {EWOULDBLOCK, 10035}, {EAGAIN, 10035},       {EINPROGRESS, 10036}, {ENOTSOCK, 10038},
      {EBADF, 10038},       {ECONNABORTED, 10053}, {ECONNRESET, 10054},  {EPIPE, 10054},
      {ENOTCONN, 10057},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
      {EADDRINUSE, 10048},  {EINVAL, 10022},
  };
  for (const Case& c : cases) EXPECT_EQ(WsaFromErrno(c.err), c.wsa) << std::strerror(c.err);
  // An error outside the table is moved up by 10000, so ENOENT, which is 2, gives 10002.
  EXPECT_EQ(WsaFromErrno(ENOENT), 10000 + ENOENT);
}

TEST(Socket, SendAndReceiveOverLoopback) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  Pair p = Connected(listener);
  // Recv returns the 5 bytes that are there and does not wait to fill the 16-byte buffer.
  ASSERT_EQ(p.client.Send("hello", 5), 5);
  ASSERT_EQ(WaitReadable(p.server.fd(), 30000), 1);
  char buf[16] = {};
  ASSERT_EQ(p.server.Recv(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  p.client.Close();
  EXPECT_EQ(WaitReadable(p.server.fd(), 30000), 1) << "a closed peer makes the socket readable";
  // 0 means the peer closed in an orderly way; errors give -1.
  EXPECT_EQ(p.server.Recv(buf, sizeof buf), 0);
}

TEST(Socket, NonBlockingRecvWithNothingToReadGivesWouldBlock) {
  Listener listener;
  Pair p = Connected(listener);
  ASSERT_TRUE(p.server.SetNonBlocking(true));
  char buf[4];
  // Cleared first, so the number checked below must have been set by this Recv.
  WSASetLastError(0);
  EXPECT_EQ(p.server.Recv(buf, sizeof buf), -1);
  EXPECT_EQ(WSAGetLastError(), kWsaWouldBlock);

  ASSERT_TRUE(p.server.SetNonBlocking(false));
  ASSERT_EQ(p.client.Send("x", 1), 1);
  EXPECT_EQ(p.server.Recv(buf, sizeof buf), 1) << "blocking again: waits for the byte";
}

TEST(Socket, SendAfterPeerResetFailsWithoutSignal) {
  Listener listener;
  Pair p = Connected(listener);
  // Lingering switched on with a time of 0 makes close drop the connection with a reset in place
  // of the normal goodbye.
  linger hard{1, 0};
  ASSERT_EQ(::setsockopt(p.server.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  p.server.Close();  // sends a reset
  // Waits until the reset has arrived. The sends below may then fail with ECONNRESET or EPIPE, and
  // both map to the one number checked.
  ASSERT_EQ(WaitReadable(p.client.fd(), 30000), 1);
  char buf[4096] = {};
  int rc = 0;
  for (int i = 0; i < 100 && rc >= 0; ++i) rc = p.client.Send(buf, sizeof buf);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(WSAGetLastError(), kWsaConnReset);  // the process is still alive: no SIGPIPE
}

TEST(Socket, ConnectToClosedPortIsRefused) {
  std::uint16_t port = ClosedPort();
  ASSERT_NE(port, 0);
  Socket blocking = Socket::Tcp();
  EXPECT_FALSE(blocking.Connect("127.0.0.1", port));
  EXPECT_EQ(WSAGetLastError(), kWsaRefused);

  Socket nonBlocking = Socket::Tcp();
  // A refusal on loopback can come at once or later, so both ways are accepted: 0 means still
  // under way, with the outcome in ConnectResult, and -1 means it has already failed.
  int started = nonBlocking.ConnectStart("127.0.0.1", port);
  if (started == 0) {
    ASSERT_EQ(WaitWritable(nonBlocking.fd(), 30000), 1);
    EXPECT_EQ(nonBlocking.ConnectResult(), kWsaRefused);
  } else {
    EXPECT_EQ(started, -1);
    EXPECT_EQ(WSAGetLastError(), kWsaRefused);
  }
}

TEST(Socket, NonBlockingConnectCompletes) {
  Listener listener;
  Socket client = Socket::Tcp();
  int started = client.ConnectStart("127.0.0.1", listener.port);
  // A positive result means connected at once, 0 means under way. Nobody has to accept for the
  // connection to complete, so Accept can come last.
  ASSERT_GE(started, 0);
  if (started == 0) {
    EXPECT_EQ(WSAGetLastError(), kWsaWouldBlock);
    ASSERT_EQ(WaitWritable(client.fd(), 30000), 1);
  }
  EXPECT_EQ(client.ConnectResult(), 0);
  Socket server = listener.socket.Accept();
  EXPECT_TRUE(server.valid());
}

TEST(Socket, BadAddressesAndDescriptors) {
  Socket s = Socket::Tcp();
  // Connect takes dotted addresses only and does not look up names. The short form "1.2.3", which
  // some system parsers accept, is refused as well.
  EXPECT_FALSE(s.Connect("localhost", 80));
  EXPECT_EQ(WSAGetLastError(), 10049);
  EXPECT_EQ(s.ConnectStart("1.2.3", 80), -1);

  // A Socket made without a descriptor holds none, and using it gives the same error as waiting on
  // -1.
  Socket none;
  char c;
  EXPECT_EQ(none.Recv(&c, 1), -1);
  EXPECT_EQ(WSAGetLastError(), kWsaNotSocket);
  EXPECT_EQ(WaitReadable(-1, 0), -1);
  EXPECT_EQ(WSAGetLastError(), kWsaNotSocket);
}

TEST(Socket, AcceptTakesTheListenersBlockingMode) {
  Listener listener;
  ASSERT_TRUE(listener.socket.SetNonBlocking(true));
  Socket none = listener.socket.Accept();
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(WSAGetLastError(), kWsaWouldBlock);

  Socket client = Socket::Tcp();
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.port));
  // A listener becomes readable when a connection is waiting, so the non-blocking Accept below
  // finds one.
  ASSERT_EQ(WaitReadable(listener.socket.fd(), 30000), 1);
  Socket server = listener.socket.Accept();
  ASSERT_TRUE(server.valid());
  char c;
  // On Linux an accepted socket does not inherit non-blocking mode by itself, so the layer has to
  // pass it on. Otherwise this call would wait without end, as the client sends nothing.
  EXPECT_EQ(server.Recv(&c, 1), -1);
  EXPECT_EQ(WSAGetLastError(), kWsaWouldBlock);
}

TEST(Socket, OptionsApply) {
  Socket s = Socket::Tcp();
  // Times are given in milliseconds, but the system options take whole seconds: 30000 becomes 30,
  // and 1500 is cut down to 1.
  ASSERT_TRUE(s.SetKeepAlive(true, 30000, 1500));
  int on = 0, idle = 0, interval = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(::getsockopt(s.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  ASSERT_EQ(::getsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
  ASSERT_EQ(::getsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(idle, 30);
  EXPECT_EQ(interval, 1);
  EXPECT_TRUE(s.SetKeepAlive(false));
  EXPECT_TRUE(s.SetNoDelay(true));
  EXPECT_TRUE(s.SetReuseAddress(true));
}

TEST(Socket, MoveHandsOverTheDescriptor) {
  Socket a = Socket::Tcp();
  int fd = a.fd();
  // After each move exactly one object owns the descriptor and the source is invalid, so it cannot
  // be closed twice.
  Socket b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.fd(), fd);
  Socket c;
  c = std::move(b);
  EXPECT_EQ(c.fd(), fd);
  // Release gives up the descriptor without closing it, so someone must take it over; d does that
  // here.
  int released = c.Release();
  EXPECT_FALSE(c.valid());
  Socket d(released);  // closes it
}

TEST(Wait, ReadinessOfManyDescriptors) {
  int a[2], b[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b), 0);
  Socket a0(a[0]), a1(a[1]), b0(b[0]), b1(b[1]);
  std::vector<int> ready;
  // Nothing has been sent, so the wait runs out after 10 ms, returns 0 and leaves the list empty.
  EXPECT_EQ(WaitAnyReadable({a0.fd(), b0.fd()}, 10, ready), 0);
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(WaitWritable(a0.fd(), 0), 1);
  EXPECT_EQ(WaitReadable(a0.fd(), 0), 0);

  // The byte may be sent before or during the wait; either way only b0 becomes ready, and the
  // return value is the number of ready descriptors.
  std::thread writer([&] { b1.Send("z", 1); });
  EXPECT_EQ(WaitAnyReadable({a0.fd(), b0.fd()}, 30000, ready), 1);
  writer.join();
  EXPECT_EQ(ready, std::vector<int>{b0.fd()});
  // One bad descriptor makes the whole call fail, even next to a valid one.
  EXPECT_EQ(WaitAnyReadable({a0.fd(), -1}, 0, ready), -1);
}

TEST(Ipv4, DottedAddressesOnly) {
  struct Case {
    const char* text;
    bool dotted;
  } cases[] = {
      {"127.0.0.1", true},  {"0.0.0.0", true},      {"255.255.255.255", true}, {"10.20.30.40", true},
      {"256.1.1.1", false}, {"1.2.3", false},       {"1.2.3.4.5", false},      {"1.2.3.", false},
      {".1.2.3", false},    {"01.2.3.4", false},    {"1.2.3.4 ", false},       {"a.b.c.d", false},
      {"", false},          {"1..2.3", false},      {"1234.1.1.1", false},     {"localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDottedIpv4(c.text), c.dotted) << c.text;
}

TEST(Ipv4, Resolve) {
  std::string out;
  EXPECT_TRUE(ResolveIpv4("10.1.2.3", out));
  EXPECT_EQ(out, "10.1.2.3");
  EXPECT_TRUE(ResolveIpv4("localhost", out));
  // Any 127.x.x.x address will do, since the system's own setup decides what localhost means.
  EXPECT_EQ(out.rfind("127.", 0), 0u) << out;
  EXPECT_FALSE(ResolveIpv4("", out));
  // The length of 10 keeps the zero byte inside the string: 5 letters, the zero, 4 letters. Passed
  // on as a C string, it would be cut to "local".
  EXPECT_FALSE(ResolveIpv4(std::string("local\0host", 10), out));
}

}  // namespace
}  // namespace tevo::platform::net
