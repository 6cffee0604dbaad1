/*
 * Checks the SOCKS4 and SOCKS5 client handshakes, alone and through ConnectToServer, against two
 * kinds of proxy. Dante runs as a child process to show that the client works with a real server,
 * including its refusals and password check; those tests are skipped where it is not installed.
 * FakeProxy plays a scripted exchange on one connection, which allows exact request bytes to be
 * compared and replies to be sent that a real server would rarely give. In both cases a granted
 * connect must leave a usable tunnel, a refused one an invalid socket, and each outcome its own
 * log line.
 */
#include "gateway/central/socks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/central/connect.h"
#include "gateway/central/link_texts.h"
#include "tests/gateway/central/link_test_support.h"

// POSIX leaves this declaration to the program; posix_spawn below passes it on as the child's
// environment.
extern char** environ;

namespace tevo::gateway {
namespace {

namespace net = platform::net;
using testing::AddAddress;
using testing::Listener;
using testing::LogCapture;
using testing::RefusingPort;

constexpr char kDanted[] = "/usr/sbin/danted";
// The name's 9 and the password's 12 characters are counted in the scripted SOCKS5 exchange, and
// the hash below belongs to this password, so these have to change together.
constexpr char kProxyUser[] = "tevoproxy";
constexpr char kProxyPass[] = "Pr0xy-Secret";
// SHA-512 crypt of kProxyPass, for the proxy's own password file.
constexpr char kProxyPassHash[] =
    "$6$tevosalt$cZTiu0yTVthLNmJOsS/Ari9W8McDhikrj.pHo5MFliGlGV9UbK/HxvTU3rIuhYrQYGnWg/tZoK/"
    "TCB3n0//r60";

// In these tests types 1 and 2 select SOCKS4 and 3 selects SOCKS5. The fields are fixed arrays, so
// snprintf cuts text that is too long and keeps the terminator.
ProxyConfig Proxy(int type, int port, const char* user = "", const char* pass = "") {
  ProxyConfig p{};
  p.ProxyType = type;
  std::snprintf(p.ProxyHost, sizeof p.ProxyHost, "127.0.0.1");
  p.ProxyPort = port;
  std::snprintf(p.ProxyUser, sizeof p.ProxyUser, "%s", user);
  std::snprintf(p.ProxyPass, sizeof p.ProxyPass, "%s", pass);
  return p;
}

// Bytes sent through an open tunnel arrive whole at the target, and its answer comes back.
void ExpectTunnel(net::Socket& tunnel, Listener& target) {
  // The target accepts only now, after the client's connect has returned: its listening socket
  // queues the connection until then. A failing ASSERT leaves just this helper, and the calling
  // test goes on.
  ASSERT_EQ(net::WaitReadable(target.socket().fd(), 5000), 1);
  net::Socket peer = target.socket().Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_EQ(tunnel.Send("ping", 4), 4);
  char got[4] = {};
  ASSERT_EQ(net::WaitReadable(peer.fd(), 5000), 1);
  ASSERT_EQ(peer.Recv(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "ping");
  ASSERT_EQ(peer.Send("pong", 4), 4);
  ASSERT_EQ(net::WaitReadable(tunnel.fd(), 5000), 1);
  ASSERT_EQ(tunnel.Recv(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "pong");
}

// A child process, killed and reaped when the object goes.
class Child {
 public:
  // args only borrows the strings of argv, which live until the call returns, and the list must
  // end in a null pointer. argv[0] has to be a full path, because posix_spawn does not search
  // PATH. True means that the process was started, not that it is ready.
  bool Start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return ::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) == 0;
  }
  bool Alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG makes this a poll: 0 while the child runs, its pid once it has ended. The pid is
    // then forgotten, because it has been reaped and the system may reuse it; the destructor would
    // otherwise signal some other process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Blocks until the child has gone, so it no longer holds its port or files when the test
      // ends.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Dante's SOCKS server on a free loopback port, in the foreground, with a generated
// configuration: connects to 127.0.0.0/8 pass except to the blocked port.
class Dante {
 public:
  // userPass: the username method against the proxy's own password file (the server
  // runs in a private mount namespace that sees a password file of the test's); needs root.
  bool Start(const std::filesystem::path& dir, int blockedPort, bool userPass) {
    {
      // Binding port 0 makes the system choose a free port. The scope closes the probe before the
      // server starts, since the server must bind the same port.
      net::Socket probe = net::Socket::Tcp();
      probe.Bind("127.0.0.1", 0);
      port_ = probe.LocalPort();
    }
    const auto conf = dir / "danted.conf";
    std::ofstream out(conf);
    out << "logoutput: " << (dir / "danted.log").string() << "\n"
        << "internal: 127.0.0.1 port = " << port_ << "\n"
        << "external: 127.0.0.1\n"
        << "clientmethod: none\n"
        << "socksmethod: " << (userPass ? "username" : "none") << "\n";
    // Only root can switch users, so the settings are left out for anyone else.
    if (::geteuid() == 0) out << "user.privileged: root\nuser.unprivileged: nobody\n";
    // Dante applies the first rule that matches. The block must come before the general pass,
    // which also covers the blocked port and would otherwise let it through.
    out << "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
        << "socks block {\n from: 0.0.0.0/0 to: 127.0.0.0/8 port = " << blockedPort << "\n}\n"
        << "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n command: connect\n}\n";
    // Flushes the configuration before the child reads it.
    out.close();

    std::vector<std::string> argv;
    if (userPass) {
      const auto passwd = dir / "passwd";
      const auto shadow = dir / "shadow";
      // This file hides the system's own inside the namespace, so it has to list root and nobody,
      // which the configuration names, as well as the proxy's user. Each temporary stream closes
      // at the end of its statement, before the child starts.
      std::ofstream(passwd) << "root:x:0:0::/root:/bin/sh\n"
                            << "nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
                            << kProxyUser << ":x:60001:65534::/nonexistent:/usr/sbin/nologin\n";
      std::ofstream(shadow) << "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n"
                            << kProxyUser << ":" << kProxyPassHash << ":19000:0:99999:7:::\n";
      // Private propagation keeps the two bind mounts from showing outside the namespace. unshare
      // and the shell's exec both replace the running program without a new process, so the pid
      // held by child_ becomes the server's own and the SIGTERM of ~Child reaches it.
      argv = {"/usr/bin/unshare",
              "-m",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              "mount --bind " + passwd.string() + " /etc/passwd && mount --bind " +
                  shadow.string() + " /etc/shadow && exec " + kDanted + " -f " + conf.string()};
    } else {
      argv = {kDanted, "-f", conf.string()};
    }
    if (!child_.Start(argv)) return false;
    // Ready when the port takes connections.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Also ends when the child dies early, for instance when the namespace or a mount is denied,
    // so the caller gets its false without waiting the full 10 seconds.
    while (std::chrono::steady_clock::now() < end && child_.Alive()) {
      net::Socket s;
      if (ConnectWithTimeout(s, "127.0.0.1", port_, 1)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // then look again
    }
    return false;
  }
  int port() const { return port_; }

 private:
  Child child_;
  int port_ = 0;
};

class SocksTest : public ::testing::Test, public testing::LinkTestBase {};

class DanteTest : public SocksTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running as well.
    if (::access(kDanted, X_OK) != 0) GTEST_SKIP() << "dante-server (danted) is not installed";
  }
  // The link's settings: the Internet through a proxy of proxyType at 127.0.0.1:port, every
  // address answering pings.
  static void UseProxy(int proxyType, int port) {
    // The callbacks are kept by the installed environment and run after this function has
    // returned, so they capture the type and port by value. The proxy gets no user or password,
    // which fits a server started without the username method.
    LinkEnv env;
    env.readConfig = [proxyType](GateConfig& c) {
      c = GateConfig{};
      c.NetType = 3;
      c.ProxyType = proxyType;
      return 1;
    };
    env.readProxy = [proxyType, port](ProxyConfig& p) {
      p = Proxy(proxyType, port);
      return 1;
    };
    env.ping = [](const char*, int) { return 1; };
    InstallLinkEnv(std::move(env));
  }
  RefusingPort blocked_;
};

TEST_F(DanteTest, Socks4TunnelAndRefusal) {
  Dante dante;
  ASSERT_TRUE(dante.Start(dir(), blocked_.port(), false));
  Listener target;
  ProxyConfig proxy = Proxy(1, dante.port());
  net::Socket tunnel;
  // A return of 1 means that the proxy has already reached the target, so the tunnel can carry
  // data at once.
  ASSERT_EQ(ConnectBySocks4(tunnel, "127.0.0.1", target.port(), &proxy), 1);
  ExpectTunnel(tunnel, target);
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks4ProxyUp));

  // ProxyType 2 is SOCKS4 as well; a target the proxy's rules block is refused.
  proxy.ProxyType = 2;
  net::Socket refused;
  EXPECT_EQ(ConnectBySocks4(refused, "127.0.0.1", blocked_.port(), &proxy), 0);
  EXPECT_FALSE(refused.valid());
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks4Refused));
}

TEST_F(DanteTest, Socks5WithoutAuthentication) {
  Dante dante;
  ASSERT_TRUE(dante.Start(dir(), blocked_.port(), false));
  Listener target;
  // Credentials are configured although this server asks for none: the client offers both methods,
  // and the server's choice decides whether they are sent.
  ProxyConfig proxy = Proxy(3, dante.port(), kProxyUser, kProxyPass);
  net::Socket tunnel;
  ASSERT_EQ(ConnectBySocks5(tunnel, "127.0.0.1", target.port(), &proxy), 1);
  ExpectTunnel(tunnel, target);
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks5Ok));

  net::Socket refused;
  EXPECT_EQ(ConnectBySocks5(refused, "127.0.0.1", blocked_.port(), &proxy), 0);
  EXPECT_FALSE(refused.valid());
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks5TargetFailed));
}

TEST_F(DanteTest, Socks5WithUserAndPassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "the proxy's own password file needs root";
  Dante dante;
  if (!dante.Start(dir(), blocked_.port(), true))
    GTEST_SKIP() << "no private mount namespace for the proxy's password file";
  Listener target;
  ProxyConfig proxy = Proxy(3, dante.port(), kProxyUser, kProxyPass);
  net::Socket tunnel;
  ASSERT_EQ(ConnectBySocks5(tunnel, "127.0.0.1", target.port(), &proxy), 1);
  ExpectTunnel(tunnel, target);

  // Only the password differs from the call that just succeeded, on the same proxy and an open
  // target, so the refusal can come from nothing else.
  ProxyConfig wrong = Proxy(3, dante.port(), kProxyUser, "not-the-password");
  net::Socket refused;
  EXPECT_EQ(ConnectBySocks5(refused, "127.0.0.1", target.port(), &wrong), 0);
  EXPECT_FALSE(refused.valid());
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks5AuthFailed));
}

TEST_F(DanteTest, ConnectToServerGoesThroughTheConfiguredProxy) {
  Dante dante;
  ASSERT_TRUE(dante.Start(dir(), blocked_.port(), false));
  Listener target;
  // From here on the proxy is reached through the installed settings and not through an argument,
  // so this covers the choice of connect function as well.
  UseProxy(3, dante.port());
  AddrList list;
  AddAddress(list, "127.0.0.1", target.port());
  char msg[kConnectMsgLen];
  net::Socket sock;
  ASSERT_EQ(ConnectToServer(msg, sock, list), 1);
  ExpectTunnel(sock, target);
}

TEST_F(DanteTest, AddressRefusedByTheProxyCountsAsAFailedConnect) {
  Dante dante;
  ASSERT_TRUE(dante.Start(dir(), blocked_.port(), false));
  UseProxy(1, dante.port());
  // Both addresses are refused by the proxy (reply 91): each is tried once, then the call
  // gives up with the user's text.
  AddrList list;
  AddAddress(list, "127.0.0.1", blocked_.port());
  AddAddress(list, "127.0.0.2", blocked_.port());
  char msg[kConnectMsgLen];
  net::Socket sock;
  EXPECT_EQ(ConnectToServer(msg, sock, list), 0);
  EXPECT_FALSE(sock.valid());
  int attempts = 0, refusals = 0;
  for (const std::string& line : LogCapture::lines()) {
    // rfind with position 0 is a starts-with test, and each comparison adds 0 or 1. Two attempts
    // and two refusals show that a refusal moves on to the next address and that none is tried
    // twice.
    attempts += line.rfind("connecting to host=", 0) == 0;
    refusals += line == link_text::kSocks4Refused;
  }
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(refusals, 2);
  // The expected text stops before the last number of the address, so either of the two may be the
  // one named.
  EXPECT_EQ(std::string(msg).rfind("连接登记公司地址: 127.0.0.", 0), 0u) << msg;
}

// A one-connection fake proxy running a script on the accepted socket.
class FakeProxy {
 public:
  // The script runs on the proxy's thread and may write to the test's variables by reference.
  // Those must be declared before the FakeProxy, so that they outlive it, and read only after
  // Join().
  explicit FakeProxy(std::function<void(net::Socket&)> script)
      : thread_([this, script = std::move(script)] {
          // The accepted socket lives as long as this lambda, so a script that returns early is
          // seen by the client as the proxy closing the connection.
          if (net::WaitReadable(listener_.socket().fd(), 10000) != 1) return;
          net::Socket peer = listener_.socket().Accept();
          if (peer.valid()) script(peer);
        }) {}
  ~FakeProxy() { Join(); }
  int port() const { return listener_.port(); }
  // Waits for the script to finish (an accept that never came is unblocked first).
  void Join() {
    if (!thread_.joinable()) return;
    // If the script already has its connection, this extra one just waits in the listener's queue
    // and is never served. A second call returns above, so the destructor may follow an explicit
    // Join().
    net::Socket poke;
    ConnectWithTimeout(poke, "127.0.0.1", listener_.port(), 1);
    thread_.join();
  }

 private:
  // Must stay declared before thread_: the thread uses the listener at once, and members are built
  // in this order. It also means that the port takes connections as soon as the constructor
  // returns.
  Listener listener_;
  std::thread thread_;
};

// Reads exactly n bytes within 5 seconds; what came.
std::string ReadN(net::Socket& s, int n) {
  // n may be at most 600, the size of buf, since the first Recv can ask for all of it. No more
  // than n bytes are taken, so whatever follows stays in the socket for the next read. A closed
  // connection or a silent peer gives a shorter string, which the caller's comparison then
  // reports.
  std::string out;
  char buf[600];
  while (static_cast<int>(out.size()) < n && net::WaitReadable(s.fd(), 5000) == 1) {
    const int k = s.Recv(buf, n - static_cast<int>(out.size()));
    if (k <= 0) break;
    out.append(buf, static_cast<std::size_t>(k));
  }
  return out;
}

// Builds the string byte by byte, so zeros are kept where a C string would end. The int list
// allows values such as 0xff, which a list of signed chars would reject as narrowing.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(SocksTest, Socks4SendsTheConnectRequestAndRefusesCode91) {
  std::string request;
  FakeProxy proxy([&](net::Socket& s) {
    request = ReadN(s, 9);
    const std::string reply = Bytes({0, 91, 0, 0, 0, 0, 0, 0});
    s.Send(reply.data(), 8);
  });
  ProxyConfig cfg = Proxy(1, proxy.port());
  net::Socket sock;
  EXPECT_EQ(ConnectBySocks4(sock, "10.1.2.3", 0x1f90, &cfg), 0);
  proxy.Join();
  EXPECT_FALSE(sock.valid());
  // Version 4, command 1 (connect), port 0x1f90 with its high byte first, the four address bytes,
  // and the zero that ends an empty user name.
  EXPECT_EQ(request, Bytes({4, 1, 0x1f, 0x90, 10, 1, 2, 3, 0}));
  EXPECT_TRUE(LogCapture::Has(link_text::kSocks4Refused));
}

// One scripted exchange. methodReply steers the script: {5, 2} leads to the password step, {5, 0}
// straight to the connect request, and anything else ends it, so the later replies are left empty
// there.
struct Socks5Case {
  const char* name;
  std::string methodReply;
  std::string authReply;     // sent after reading the auth request (method 2)
  std::string connectReply;  // sent after reading the connect request
  int result;
  const char* logLine;
};

TEST_F(SocksTest, Socks5Exchanges) {
  // Version 5, status 0 for granted, a reserved byte, address type 1 with four bytes, and the
  // port: 10 bytes in all.
  const std::string granted = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34});
  // A bound address given as a name: the whole reply is read, nothing is left over.
  const std::string grantedByName = Bytes({5, 0, 0, 3, 5}) + "proxy" + Bytes({0x12, 0x34});
  const std::vector<Socks5Case> cases = {
      {"no authentication", Bytes({5, 0}), "", granted, 1, link_text::kSocks5Ok},
      {"user and password", Bytes({5, 2}), Bytes({1, 0}), granted, 1, link_text::kSocks5Ok},
      {"bound address by name", Bytes({5, 0}), "", grantedByName, 1, link_text::kSocks5Ok},
      {"no acceptable method", Bytes({5, 0xff}), "", "", 0, link_text::kSocks5Refused},
      {"not version 5", Bytes({4, 0}), "", "", 0, link_text::kSocks5Refused},
      {"wrong password", Bytes({5, 2}), Bytes({1, 1}), "", 0, link_text::kSocks5AuthFailed},
      {"target refused", Bytes({5, 0}), "", Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), 0,
       link_text::kSocks5TargetFailed},
      {"proxy closes instead of answering", Bytes({5, 0}), "", "", 0,
       link_text::kSocks5TargetFailed},
  };
  for (const Socks5Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::string greeting, auth, request, after;
    // Plays the proxy's side in protocol order, reading each request in full before answering, and
    // returns where the client is expected to give up.
    FakeProxy proxy([&](net::Socket& s) {
      greeting = ReadN(s, 4);
      s.Send(c.methodReply.data(), static_cast<int>(c.methodReply.size()));
      if (c.methodReply == Bytes({5, 2})) {
        // Version and two length bytes, then 9 bytes of name and 12 of password: 24 in all.
        auth = ReadN(s, 3 + 9 + 12);
        s.Send(c.authReply.data(), static_cast<int>(c.authReply.size()));
        if (c.authReply != Bytes({1, 0})) return;
      } else if (c.methodReply != Bytes({5, 0})) {
        return;
      }
      request = ReadN(s, 10);
      s.Send(c.connectReply.data(), static_cast<int>(c.connectReply.size()));
      // Sent right behind the reply to catch a client that reads the wrong length. The reply with
      // a name has 12 bytes; if just 10 were read, the client's next five bytes would be 0x12,
      // 0x34 and "HEL".
      if (c.result == 1) {
        s.Send("HELLO", 5);
        after = ReadN(s, 3);
      }
    });
    int result = -1;
    std::string hello;
    bool closed = false;
    {
      ProxyConfig cfg = Proxy(3, proxy.port(), kProxyUser, kProxyPass);
      net::Socket sock;
      result = ConnectBySocks5(sock, "10.1.2.3", 0x1f90, &cfg);
      if (result == 1) {
        hello = ReadN(sock, 5);
        sock.Send("end", 3);
      }
      // Has to be noted here, because sock ends with this block.
      closed = !sock.valid();
      proxy.Join();  // the script has finished: what it saw can be read
    }
    EXPECT_EQ(result, c.result);
    // Version 5 and two methods on offer, 0 for none and 2 for user and password. The client makes
    // this offer in all cases, before it knows the proxy's choice.
    EXPECT_EQ(greeting, Bytes({5, 2, 0, 2}));
    if (c.methodReply == Bytes({5, 2})) {
      EXPECT_EQ(auth, Bytes({1, 9}) + kProxyUser + Bytes({12}) + kProxyPass);
    } else {
      EXPECT_EQ(auth, "");  // method 0: no user/password exchange
    }
    if (c.result == 1) {
      // Version 5, command 1, a reserved byte, address type 1 with the four bytes, then the port
      // with its high byte first.
      EXPECT_EQ(request, Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x1f, 0x90}));
      EXPECT_EQ(hello, "HELLO");
      EXPECT_EQ(after, "end");
    } else {
      EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(LogCapture::Has(c.logLine));
  }
}

TEST_F(SocksTest, RequestsThatCannotBeMadeFailBeforeTheProxy) {
  // Nothing listens on this port, so a call that got past its own checks would fail too. The log
  // lines are what tell the causes apart.
  RefusingPort closed;
  net::Socket sock;
  ProxyConfig socks5 = Proxy(3, closed.port());
  ProxyConfig socks4 = Proxy(1, closed.port());
  // Wrong proxy type for the function.
  EXPECT_EQ(ConnectBySocks4(sock, "127.0.0.1", 1, &socks5), 0);
  EXPECT_EQ(ConnectBySocks5(sock, "127.0.0.1", 1, &socks4), 0);
  EXPECT_TRUE(LogCapture::Has(link_text::kBadProxyType));
  EXPECT_EQ(ConnectBySocks4(sock, "127.0.0.1", 1, nullptr), 0);
  // The request carries 4 address bytes: a name cannot be sent.
  EXPECT_EQ(ConnectBySocks5(sock, "halvik.example", 1, &socks5), 0);
  // Neither SOCKS5 call above may have reached the point of connecting to the proxy.
  EXPECT_FALSE(LogCapture::Has(link_text::kConnectingSocks5));
  // The proxy itself refuses the connection.
  EXPECT_EQ(ConnectBySocks4(sock, "127.0.0.1", 1, &socks4), 0);
  char line[256];
  // The log text is a format, so the expected line is built with the proxy's address and port, not
  // the target's, and the error code for a refused connection.
  std::snprintf(line, sizeof line, link_text::kProxyConnectFailed, "127.0.0.1", closed.port(),
                net::kWsaRefused);
  EXPECT_TRUE(LogCapture::Has(line));
}

}  // namespace
}  // namespace tevo::gateway
